/*
 * Serves reads from memory or from a disk file behind one interface, each object keeping its own
 * position. The disk variant passes that position to read_at on every call, so a seek only stores
 * a number. read_whole_file is built on open_disk_file and treats a short read as a failure.
 */
#include "common/input_file.h"

#include <cerrno>
#include <cstring>

#include "common/system.h"

namespace common {

size_t MemoryInputFile::read(void* buffer, size_t count) {
    // The position may lie past the end after a seek; without this test the subtraction below
    // would wrap to a huge count. With 10 bytes, position 8 and count 5, 2 bytes are delivered.
    if (position_ >= bytes_.size()) return 0;
    const size_t available = static_cast<size_t>(bytes_.size() - position_);
    const size_t n = count < available ? count : available;
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
}

namespace {

// Owns the descriptor from construction on and closes it once, which is why copying is deleted.
class DiskInputFile final : public InputFile {
  public:
    DiskInputFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~DiskInputFile() override {
        std::string ignored;
        close_descriptor(fd_, ignored);
    }
    DiskInputFile(const DiskInputFile&) = delete;
    DiskInputFile& operator=(const DiskInputFile&) = delete;

    size_t read(void* buffer, size_t count) override {
        // A read error shows up only as a short count, and the position moves by what actually
        // arrived.
        const size_t done = read_at(fd_, position_, buffer, count);
        position_ += done;
        return done;
    }
    bool seek(uint64_t position) override {
        position_ = position;
        return true;
    }
    uint64_t position() const override { return position_; }
    uint64_t size() const override { return size_; }

  private:
    int fd_;
    uint64_t size_;
    uint64_t position_ = 0;
};

}  // namespace

std::unique_ptr<InputFile> open_disk_file(const std::string& path, std::string* reason) {
    uint64_t size = 0;
    std::string why;
    const int fd = open_regular_input(path, size, why);
    if (fd < 0) {
        if (reason) *reason = why;
        return nullptr;
    }
    return std::make_unique<DiskInputFile>(fd, size);
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string* reason) {
    auto file = open_disk_file(path, reason);
    if (!file) return false;
    // The size was taken when the file was opened. If the file has shrunk since, the read comes up
    // short and the call fails, with bytes still at the full length.
    bytes.resize(static_cast<size_t>(file->size()));
    if (file->read(bytes.data(), bytes.size()) == bytes.size()) return true;
    // read gives a count and no error number, so a short read is reported as a general I/O error.
    if (reason) *reason = reason_text(EIO);
    return false;
}

}  // namespace common

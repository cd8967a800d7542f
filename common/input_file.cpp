#include "common/input_file.h"

#include <cstring>

#include "common/platform.h"

namespace common {

size_t MemoryInputFile::read(void* buffer, size_t count) {
    if (position_ >= bytes_.size()) return 0;
    const size_t available = static_cast<size_t>(bytes_.size() - position_);
    const size_t n = count < available ? count : available;
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
}

namespace {

class DiskInputFile final : public InputFile {
  public:
    DiskInputFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~DiskInputFile() override { close_file(fd_); }
    DiskInputFile(const DiskInputFile&) = delete;
    DiskInputFile& operator=(const DiskInputFile&) = delete;

    size_t read(void* buffer, size_t count) override {
        auto* out = static_cast<uint8_t*>(buffer);
        size_t done = 0;
        while (done < count) {
            const std::ptrdiff_t n = read_at(fd_, out + done, count - done, position_);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
            position_ += static_cast<uint64_t>(n);
        }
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

std::unique_ptr<InputFile> open_disk_file(const std::string& path) {
    uint64_t size = 0;
    const int fd = open_regular_input(path, size);
    if (fd < 0) return nullptr;
    return std::make_unique<DiskInputFile>(fd, size);
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes) {
    auto file = open_disk_file(path);
    if (!file) return false;
    bytes.resize(static_cast<size_t>(file->size()));
    return file->read(bytes.data(), bytes.size()) == bytes.size();
}

}  // namespace common

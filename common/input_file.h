// Where the converter reads its source files from: a file on disk, or bytes in
// memory (tests, fuzz targets, files served out of a CD image). Reads stop at
// the end of the data and return how many bytes they delivered.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace common {

class InputFile {
  public:
    virtual ~InputFile() = default;
    virtual size_t read(void* buffer, size_t count) = 0;
    // Seeking past the end is allowed; the next read then delivers nothing.
    virtual bool seek(uint64_t position) = 0;
    virtual uint64_t position() const = 0;
    virtual uint64_t size() const = 0;
};

class MemoryInputFile final : public InputFile {
  public:
    explicit MemoryInputFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    size_t read(void* buffer, size_t count) override;
    bool seek(uint64_t position) override {
        position_ = position;
        return true;
    }
    uint64_t position() const override { return position_; }
    uint64_t size() const override { return bytes_.size(); }

  private:
    std::vector<uint8_t> bytes_;
    uint64_t position_ = 0;
};

// Opens a regular file for reading as raw bytes, never waiting on it; nullptr
// when it cannot be opened or is not a regular file (a directory, a device, a
// named pipe), and then the system's reason in *reason when given.
std::unique_ptr<InputFile> open_disk_file(const std::string& path, std::string* reason = nullptr);

// Reads a whole regular file; false (and the reason) when it cannot be opened
// or read.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& bytes, std::string* reason = nullptr);

}  // namespace common

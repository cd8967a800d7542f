// Where the tools write their files: a checked output file, or memory for tests
// and fuzz targets. Written front to back; position() is the number of bytes
// written so far.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/le.h"

namespace common {

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual void write(std::span<const uint8_t> data) = 0;
    virtual uint64_t position() const = 0;

    void write(const ByteWriter& record) { write(record.data()); }
};

class MemorySink final : public ByteSink {
  public:
    void write(std::span<const uint8_t> data) override { bytes.insert(bytes.end(), data.begin(), data.end()); }
    uint64_t position() const override { return bytes.size(); }

    std::vector<uint8_t> bytes;
};

// A file created (or truncated) for writing. Every failure of the creation, a
// write or the close is fatal: "Error : cannot create NAME." or
// "Error : cannot write NAME.". Writes are buffered; a file dropped without
// close() (while a fatal error unwinds) keeps what was written before.
class OutputFile final : public ByteSink {
  public:
    static std::unique_ptr<OutputFile> create(const std::string& name);
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::span<const uint8_t> data) override;
    uint64_t position() const override { return written_; }
    void close();

  private:
    OutputFile(std::string name, int fd);
    void flush_buffer();
    [[noreturn]] void write_failed();

    std::string name_;
    int fd_;
    uint64_t written_ = 0;
    std::vector<uint8_t> buffer_;
};

}  // namespace common

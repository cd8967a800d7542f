// Where the tools write their files: a checked output file, or memory for tests
// and fuzz targets. Written front to back; position() is the number of bytes
// written so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/le.h"
#include "common/system.h"

namespace common {

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual void write(std::span<const uint8_t> data) = 0;
    virtual uint64_t position() const = 0;

    void write(const ByteWriter& record) { write(record.data()); }
};

// Encodes a fixed-size record with its put() and writes it in one piece. The
// bytes put() produced must be exactly the record's kSize: a put() that leaves
// out or adds a field is a fault of the program, never a file that goes out.
template <typename Record>
void write_record(ByteSink& out, const Record& record) {
    ByteWriter bytes(Record::kSize);
    put(bytes, record);
    if (bytes.size() != static_cast<size_t>(Record::kSize)) {
        throw std::logic_error("a record's encoder wrote " + std::to_string(bytes.size()) + " bytes instead of " +
                               std::to_string(Record::kSize));
    }
    out.write(bytes);
}

class MemorySink final : public ByteSink {
  public:
    void write(std::span<const uint8_t> data) override { bytes.insert(bytes.end(), data.begin(), data.end()); }
    uint64_t position() const override { return bytes.size(); }

    std::vector<uint8_t> bytes;
};

// How an output file reaches its name.
enum class OutputMode {
    // Created (or truncated) in place; a file dropped without close() (while a
    // fatal error unwinds) keeps what was written before.
    kInPlace,
    // A regular file is written as a temporary file beside it and renamed over
    // it by close(); a file dropped without close(), a failed write or a signal
    // removes the temporary file and leaves the old one as it was. Outputs that
    // are not regular files are written directly.
    kReplace,
};

// A file for writing. Every failure of the creation, a write or the close is
// fatal: "Error : cannot create NAME: REASON." or "Error : cannot write NAME:
// REASON.", with the system's reason. Writes are buffered.
class OutputFile final : public ByteSink {
  public:
    static std::unique_ptr<OutputFile> create(const std::string& name, OutputMode mode = OutputMode::kInPlace);
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::span<const uint8_t> data) override;
    uint64_t position() const override { return written_; }
    void close();

  private:
    OutputFile(std::string name, OutputTarget target);
    void flush_buffer();
    [[noreturn]] void write_failed(const std::string& reason);

    std::string name_;
    OutputTarget target_;
    uint64_t written_ = 0;
    std::vector<uint8_t> buffer_;
};

}  // namespace common

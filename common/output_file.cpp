/*
 * Buffers an output file's bytes and carries them to its final name. create picks the target,
 * write collects small pieces and passes large ones straight on, and close flushes and, for a
 * temporary file, renames it into place. An empty temporary_path marks a direct output, and a
 * descriptor of -1 means no more writing. Failures end in write_failed, which releases the target
 * before it throws.
 */
#include "common/byte_sink.h"
#include "common/error.h"

namespace common {

namespace {
constexpr size_t kBufferSize = 1 << 16;
constexpr const char* kClosedAfterError = "the file was closed after an earlier error";
}  // namespace

std::unique_ptr<OutputFile> OutputFile::create(const std::string& name, OutputMode mode) {
    OutputTarget target = mode == OutputMode::kReplace ? open_output_replacing(name) : open_output_directly(name);
    if (target.fd < 0) fail(format("Error : cannot create %s: %s.\n", name.c_str(), target.reason.c_str()));
    return std::unique_ptr<OutputFile>(new OutputFile(name, std::move(target)));
}

OutputFile::OutputFile(std::string name, OutputTarget target) : name_(std::move(name)), target_(std::move(target)) {
    buffer_.reserve(kBufferSize);
}

OutputFile::~OutputFile() {
    if (target_.fd < 0) return;
    // Reached only when a fatal error unwinds past an open file. A file
    // written in place keeps what the run wrote so far, as far as the disk
    // takes it; a temporary file goes, and the old output stays.
    if (target_.temporary_path.empty()) {
        // A destructor running during unwinding must not throw, so this calls write_all directly
        // instead of flush_buffer, and its failure is dropped.
        std::string ignored;
        write_all(target_.fd, buffer_.data(), buffer_.size(), ignored);
        close_descriptor(target_.fd, ignored);
        target_.fd = -1;
    } else {
        discard_temporary(target_);
    }
}

void OutputFile::write(std::span<const uint8_t> data) {
    if (target_.fd < 0) write_failed(kClosedAfterError);
    // Flushing before the new data is taken keeps the bytes in order and the buffer within its
    // reserve: with 60000 bytes held, 10000 more would pass 65536, so the 60000 go out first.
    if (buffer_.size() + data.size() > kBufferSize) flush_buffer();
    // A block this large finds the buffer empty, since any held byte would have forced the flush
    // above, so it can skip the copy.
    if (data.size() >= kBufferSize) {
        std::string reason;
        if (!write_all(target_.fd, data.data(), data.size(), reason)) write_failed(reason);
    } else {
        buffer_.insert(buffer_.end(), data.begin(), data.end());
    }
    // Counts accepted bytes, including those still in the buffer.
    written_ += data.size();
}

void OutputFile::flush_buffer() {
    std::string reason;
    if (!write_all(target_.fd, buffer_.data(), buffer_.size(), reason)) write_failed(reason);
    buffer_.clear();
}

void OutputFile::write_failed(const std::string& reason) {
    buffer_.clear();
    if (target_.temporary_path.empty()) {
        std::string ignored;
        if (target_.fd >= 0) close_descriptor(target_.fd, ignored);
        target_.fd = -1;
    } else {
        discard_temporary(target_);
    }
    fail(format("Error : cannot write %s: %s.\n", name_.c_str(), reason.c_str()));
}

void OutputFile::close() {
    if (target_.fd < 0) write_failed(kClosedAfterError);
    flush_buffer();
    std::string reason;
    if (target_.temporary_path.empty()) {
        const int fd = target_.fd;
        // Cleared before the close, so that write_failed does not close the same descriptor number
        // a second time.
        target_.fd = -1;
        if (!close_descriptor(fd, reason)) write_failed(reason);
    } else if (!replace_with_temporary(target_, reason)) {
        write_failed(reason);
    }
}

}  // namespace common

#include "common/byte_sink.h"
#include "common/error.h"
#include "common/platform.h"

namespace common {

namespace {
constexpr size_t kBufferSize = 1 << 16;
}

std::unique_ptr<OutputFile> OutputFile::create(const std::string& name) {
    const int fd = create_output(name);
    if (fd < 0) fail(format("Error : cannot create %s.\n", name.c_str()));
    return std::unique_ptr<OutputFile>(new OutputFile(name, fd));
}

OutputFile::OutputFile(std::string name, int fd) : name_(std::move(name)), fd_(fd) {
    buffer_.reserve(kBufferSize);
}

OutputFile::~OutputFile() {
    if (fd_ < 0) return;
    // Reached only when a fatal error unwinds past an open file: keep what the
    // run wrote so far, as far as the disk takes it.
    size_t done = 0;
    while (done < buffer_.size()) {
        const std::ptrdiff_t n = write_some(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close_file(fd_);
}

void OutputFile::write(std::span<const uint8_t> data) {
    if (fd_ < 0) write_failed();
    if (buffer_.size() + data.size() > kBufferSize) flush_buffer();
    if (data.size() >= kBufferSize) {
        size_t done = 0;
        while (done < data.size()) {
            const std::ptrdiff_t n = write_some(fd_, data.data() + done, data.size() - done);
            if (n <= 0) write_failed();
            done += static_cast<size_t>(n);
        }
    } else {
        buffer_.insert(buffer_.end(), data.begin(), data.end());
    }
    written_ += data.size();
}

void OutputFile::flush_buffer() {
    size_t done = 0;
    while (done < buffer_.size()) {
        const std::ptrdiff_t n = write_some(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n <= 0) write_failed();
        done += static_cast<size_t>(n);
    }
    buffer_.clear();
}

void OutputFile::write_failed() {
    buffer_.clear();
    if (fd_ >= 0) close_file(fd_);
    fd_ = -1;
    fail(format("Error : cannot write %s.\n", name_.c_str()));
}

void OutputFile::close() {
    if (fd_ < 0) write_failed();
    flush_buffer();
    const int fd = fd_;
    fd_ = -1;
    if (!close_file(fd)) fail(format("Error : cannot write %s.\n", name_.c_str()));
}

}  // namespace common

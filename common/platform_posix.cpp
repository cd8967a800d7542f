/*
 * Wraps POSIX calls behind the common interface, with failures given as -1, false or an empty
 * optional. Files are opened with O_CLOEXEC, so a program started by exec does not inherit them.
 * Reads and writes retry when a signal interrupts them, but may still move fewer bytes than asked,
 * so callers must loop.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/platform.h"

namespace common {

int open_regular_input(const std::string& path, uint64_t& size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    // Checks the opened descriptor, not the path, so the type and size belong to the very file
    // that will be read, even if the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    size = static_cast<uint64_t>(info.st_size);
    return fd;
}

int create_output(const std::string& path) {
    // The umask takes bits away from 0666: with 022 a new file gets 0644.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

std::ptrdiff_t read_at(int fd, void* buffer, size_t count, uint64_t position) {
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, count, static_cast<off_t>(position));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

std::ptrdiff_t write_some(int fd, const void* data, size_t count) {
    for (;;) {
        const ssize_t n = ::write(fd, data, count);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

bool close_file(int fd) {
    // Not retried when interrupted: the descriptor may already be released and its number reused.
    return ::close(fd) == 0;
}

std::filesystem::path path_from_text(const std::string& text) {
    return std::filesystem::path(text);
}

std::string path_text(const std::filesystem::path& path) {
    return path.string();
}

std::optional<std::string> environment_value(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    // A variable set to nothing yields an empty string, distinct from an unset one.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void set_environment(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

long process_id() {
    return static_cast<long>(::getpid());
}

}  // namespace common

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/system.h"

namespace common {

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Bounds follow_links when links form a cycle.
constexpr int kMaxLinkHops = 40;

// The temporary files not yet renamed into place. A signal handler can reach
// nothing but static storage, so this one table lives outside the run's state;
// it is changed only while the cleanup signals are held (SignalsHeld).
struct PendingFile {
    volatile sig_atomic_t used;
    char path[PATH_MAX];
};
constexpr int kMaxPendingFiles = 8;
PendingFile pending_files[kMaxPendingFiles];

// Calls just unlink and raise, which are async-signal-safe; taking a lock or allocating memory
// here could deadlock.
extern "C" void remove_pending_files(int signal_number) {
    for (PendingFile& file : pending_files) {
        if (file.used) ::unlink(file.path);
    }
    // The handler was reset to the default on entry: the signal ends the
    // process as soon as the handler returns.
    ::raise(signal_number);
}

// Holds the cleanup signals for the life of the object, so that a temporary
// file and its entry in pending_files come and go together.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : kCleanupSignals)
            sigaddset(&set, s);
        // The old mask is saved rather than assumed empty, so holders can nest: when
        // open_output_replacing calls discard_temporary, the inner destructor leaves the signals
        // blocked for the outer one.
        sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous_;
};

// A path too long for the slot, or a file that finds all eight slots taken, is not recorded; it
// still works as a temporary, but a signal leaves it on disk.
void add_pending(const std::string& path) {
    if (path.size() >= PATH_MAX) return;
    for (PendingFile& file : pending_files) {
        if (!file.used) {
            // The extra byte copies the terminating zero, which unlink and the comparison in
            // drop_pending rely on.
            std::memcpy(file.path, path.c_str(), path.size() + 1);
            file.used = 1;
            return;
        }
    }
}

void drop_pending(const std::string& path) {
    for (PendingFile& file : pending_files) {
        if (file.used && path == file.path) {
            file.used = 0;
            return;
        }
    }
}

// "a/b" gives "a", "b" gives "." and "/b" gives "/", so the result is never empty for these and
// can be joined with a name.
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether `path` lies in /proc, whose links (/proc/self/fd/1, what
// /dev/stdout leads to) stand for open descriptors: their text ("pipe:[N]",
// a path that may be gone) is no path to write beside.
bool in_process_file_system(const std::string& path) {
#ifdef __linux__
    struct statfs info {};
    return ::statfs(folder_of(path).c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
#else
    (void)path;
    return false;
#endif
}

// The file a chain of symbolic links ends at (or would be created as, when
// the last link dangles); `path` itself when it is not a link. The chain is
// not followed into /proc.
std::string follow_links(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        if (in_process_file_system(current)) return current;
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size() - 1);
        if (n <= 0) return current;
        const std::string link(target.data(), static_cast<size_t>(n));
        current = link[0] == '/' ? link : folder_of(current) + "/" + link;
    }
    return current;
}

OutputTarget failed_output(int error_number) {
    OutputTarget target;
    target.reason = reason_text(error_number);
    return target;
}

std::string output_reason(int error_number, const std::string& path) {
    struct stat info {};
    // A non-blocking open for writing fails with ENXIO when a FIFO has no reader, and the system's
    // own wording for that code would not tell the user so.
    if (error_number == ENXIO && ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
        return "a named pipe that no process reads";
    }
    return reason_text(error_number);
}

bool clear_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

mode_t default_file_mode() {
    // The mask can be read only by setting it, so the next call puts it back. A mask of 022 gives
    // 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void prepare_process() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is fd itself, as the ones below it are open.
        const int null_fd = ::open("/dev/null", O_RDWR);
        if (null_fd >= 0 && null_fd != fd) {
            ::dup2(null_fd, fd);
            ::close(null_fd);
        }
    }
    // A write past the file size limit fails with EFBIG instead, and takes
    // the error path that removes the temporary files.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    for (int s : kCleanupSignals) {
        struct sigaction current {};
        if (::sigaction(s, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction cleanup {};
        cleanup.sa_handler = remove_pending_files;
        sigemptyset(&cleanup.sa_mask);
        cleanup.sa_flags = SA_RESETHAND;
        ::sigaction(s, &cleanup, nullptr);
    }
}

std::string reason_text(int error_number) {
    return std::strerror(error_number);
}

int open_regular_input(const std::string& path, uint64_t& size, std::string& reason) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. The type is then checked on
    // the descriptor, so it describes the very file that was opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reason = reason_text(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        reason = reason_text(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = S_ISDIR(info.st_mode) ? reason_text(EISDIR) : "not a regular file";
        ::close(fd);
        return -1;
    }
    clear_nonblocking(fd);
    size = static_cast<uint64_t>(info.st_size);
    return fd;
}

// pread leaves the file offset alone. A result below count means end of file or a read error; the
// two are not told apart.
size_t read_at(int fd, uint64_t position, void* buffer, size_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool write_all(int fd, const uint8_t* data, size_t count, std::string& reason) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, data + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno and would loop forever if retried, so it is reported as
        // EIO.
        if (n <= 0) {
            reason = reason_text(n < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool close_descriptor(int fd, std::string& reason) {
    if (::close(fd) == 0) return true;
    reason = reason_text(errno);
    return false;
}

OutputTarget open_output_directly(const std::string& path) {
    OutputTarget target;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        target.reason = output_reason(errno, path);
        return target;
    }
    // Writes to a pipe or a terminal wait for the reader, as usual.
    clear_nonblocking(fd);
    target.fd = fd;
    // temporary_path stays empty, which makes discard_temporary close the descriptor and delete
    // nothing.
    target.final_path = path;
    return target;
}

OutputTarget open_output_replacing(const std::string& path) {
    // The system follows the links to the final target: a loop of links
    // (ELOOP), a path through a file or a folder that may not be searched is
    // refused with its reason; what is not a regular file is written directly.
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) return failed_output(errno);
    if (exists && !S_ISREG(info.st_mode)) return open_output_directly(path);
    const std::string final_path = follow_links(path);
    // A file reached through a descriptor's link is written where it is, as
    // the shell's > would write it.
    if (in_process_file_system(final_path)) return open_output_directly(path);

    // Replacing keeps the rules of creating or truncating the file: an
    // existing output that may not be opened for writing stays as it is.
    int existing_fd = -1;
    if (exists) {
        existing_fd = ::open(final_path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (existing_fd < 0) return failed_output(errno);
    }
    OutputTarget target;
    std::string name = folder_of(final_path) + "/." + base_of(final_path) + ".XXXXXX";
    SignalsHeld held;
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        int error_number = errno;
        // No new file may be created in the folder, but the output itself
        // may be written: it is written in place, without the protection of
        // the temporary file.
        if (existing_fd >= 0 && (error_number == EACCES || error_number == EPERM)) {
            if (::ftruncate(existing_fd, 0) == 0 && clear_nonblocking(existing_fd)) {
                target.fd = existing_fd;
                target.final_path = final_path;
                return target;
            }
            error_number = errno;
        }
        if (existing_fd >= 0) ::close(existing_fd);
        return failed_output(error_number);
    }
    if (existing_fd >= 0) ::close(existing_fd);
    add_pending(name);
    target.fd = fd;
    target.temporary_path = name;
    target.final_path = final_path;
    target.replaces_file = exists;
    const mode_t mode = exists ? (info.st_mode & 07777) : default_file_mode();
    if (::fchmod(fd, mode) != 0) {
        target.reason = reason_text(errno);
        discard_temporary(target);
    }
    return target;
}

bool replace_with_temporary(OutputTarget& target, std::string& reason) {
    const int fd = target.fd;
    target.fd = -1;
    // fsync may not apply to every file system; only a real failure counts.
    const bool synced = !target.replaces_file || ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    int error_number = errno;
    const bool closed = ::close(fd) == 0;
    if (synced && !closed) error_number = errno;
    SignalsHeld held;
    if (synced && closed && ::rename(target.temporary_path.c_str(), target.final_path.c_str()) == 0) {
        drop_pending(target.temporary_path);
        target.temporary_path.clear();
        return true;
    }
    if (synced && closed) error_number = errno;
    reason = reason_text(error_number);
    ::unlink(target.temporary_path.c_str());
    drop_pending(target.temporary_path);
    target.temporary_path.clear();
    return false;
}

void discard_temporary(OutputTarget& target) {
    if (target.fd >= 0) ::close(target.fd);
    target.fd = -1;
    // Empty after replace_with_temporary too, so discarding then does nothing.
    if (target.temporary_path.empty()) return;
    SignalsHeld held;
    ::unlink(target.temporary_path.c_str());
    drop_pending(target.temporary_path);
    target.temporary_path.clear();
}

std::filesystem::path path_from_text(const std::string& text) {
    return std::filesystem::path(text);
}

std::string path_text(const std::filesystem::path& path) {
    return path.string();
}

std::optional<std::string> environment_value(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// nullopt removes the variable, while an empty string sets it to empty; environment_value makes
// the same distinction, so its result can be passed back to restore a variable.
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

std::vector<std::string> matching_files(const std::string& name) {
    return {name};
}

// A terminal takes the UTF-8 bytes as they are.
ConsoleWrite write_console(int, std::string_view) {
    return ConsoleWrite::kNotConsole;
}

// A console window that closes with the program is a Windows matter.
bool console_is_own() {
    return false;
}

std::optional<std::string> program_folder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !program.is_absolute()) return std::nullopt;
    return program.parent_path().string();
}

}  // namespace common

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>

#include "common/error.h"
#include "common/system.h"

namespace common {

namespace fs = std::filesystem;

namespace {

// UTF-8 to UTF-16; nullopt when the text is not valid UTF-8.
std::optional<std::wstring> wide_text(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int length =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(),
                          length);
    return wide;
}

std::string utf8_text(const wchar_t* text, size_t size) {
    if (size == 0) return std::string();
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string narrow(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), narrow.data(), length, nullptr, nullptr);
    return narrow;
}

// The reason for a failed system call, worded as on the other systems where
// there is a counterpart, else as Windows words it.
std::string windows_reason(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return reason_text(ENOENT);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return reason_text(EACCES);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return reason_text(ENOSPC);
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return reason_text(EEXIST);
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
            return reason_text(EINVAL);
        case ERROR_NO_DATA:
        case ERROR_BROKEN_PIPE:
            return reason_text(EPIPE);
        case ERROR_WRITE_PROTECT:
            return reason_text(EROFS);
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return reason_text(ENOMEM);
        default:
            break;
    }
    wchar_t* text = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = length > 0 ? utf8_text(text, length) : "system error " + std::to_string(error);
    if (text != nullptr) ::LocalFree(text);
    // The messages end with a full stop and a line end; the caller adds its own.
    while (!reason.empty() &&
           (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return reason;
}

std::string last_reason() {
    return windows_reason(::GetLastError());
}

HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// One call moves at most this much, so the count always fits a DWORD.
constexpr size_t kMaxTransfer = size_t{1} << 30;

// A descriptor over a handle in binary mode: the C library never translates
// its bytes. The handle is closed when that fails.
int descriptor_of(HANDLE handle, int flags, std::string& reason) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        reason = reason_text(EMFILE);
        ::CloseHandle(handle);
    }
    return fd;
}

bool is_directory(const std::wstring& name) {
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The temporary files not yet renamed into place. The console control handler
// runs on a thread of its own, so the table is shared under a lock; it lives
// outside the run's state because the handler can reach nothing else.
struct PendingFiles {
    std::mutex lock;
    std::vector<std::wstring> names;
};

PendingFiles& pending_files() {
    static PendingFiles files;
    return files;
}

void drop_pending(const std::wstring& name) {
    std::lock_guard<std::mutex> held(pending_files().lock);
    auto& names = pending_files().names;
    for (auto it = names.begin(); it != names.end(); ++it) {
        if (*it == name) {
            names.erase(it);
            return;
        }
    }
}

// Ctrl+C, Ctrl+Break, closing the console, logging off or shutting down:
// the temporary files go, then the default handler ends the process. The lock
// stays held, so no rename completes after the files were removed.
BOOL WINAPI remove_pending_files(DWORD) {
    pending_files().lock.lock();
    for (const std::wstring& name : pending_files().names)
        ::DeleteFileW(name.c_str());
    pending_files().names.clear();
    return FALSE;
}

std::wstring temporary_name_for(const fs::path& final_path) {
    static long counter = 0;
    const fs::path folder = final_path.parent_path();
    const std::wstring base = final_path.filename().native();
    const std::wstring name =
        L"." + base + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." + std::to_wstring(++counter) + L".tmp";
    return (folder.empty() ? fs::path(name) : folder / name).native();
}

}  // namespace

void prepare_process() {
    // A standard handle the program was started without stays without: the
    // C library's descriptors 0 to 2 are never reused for files on Windows.
    ::SetConsoleCtrlHandler(remove_pending_files, TRUE);
}

std::string reason_text(int error_number) {
    return std::strerror(error_number);
}

// Handles are opened without inheritance (no security attributes), the
// counterpart of O_CLOEXEC, and never block: a pipe, a console or a device
// such as NUL is refused for input.
int open_regular_input(const std::string& path, uint64_t& size, std::string& reason) {
    const auto name = wide_text(path);
    if (!name || name->empty()) {
        reason = reason_text(ENOENT);
        return -1;
    }
    if (is_directory(*name)) {
        reason = reason_text(EISDIR);
        return -1;
    }
    const HANDLE handle =
        ::CreateFileW(name->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        reason = last_reason();
        return -1;
    }
    LARGE_INTEGER file_size{};
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        reason = "not a regular file";
        ::CloseHandle(handle);
        return -1;
    }
    if (!::GetFileSizeEx(handle, &file_size) || file_size.QuadPart < 0) {
        reason = last_reason();
        ::CloseHandle(handle);
        return -1;
    }
    size = static_cast<uint64_t>(file_size.QuadPart);
    return descriptor_of(handle, _O_RDONLY, reason);
}

size_t read_at(int fd, uint64_t position, void* buffer, size_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        const uint64_t at_position = position + done;
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(at_position);
        at.OffsetHigh = static_cast<DWORD>(at_position >> 32);
        DWORD n = 0;
        const size_t rest = count - done;
        const DWORD wanted = static_cast<DWORD>(rest < kMaxTransfer ? rest : kMaxTransfer);
        if (!::ReadFile(handle_of(fd), out + done, wanted, &n, &at) || n == 0) break;
        done += n;
    }
    return done;
}

bool write_all(int fd, const uint8_t* data, size_t count, std::string& reason) {
    size_t done = 0;
    while (done < count) {
        DWORD n = 0;
        const size_t rest = count - done;
        const DWORD wanted = static_cast<DWORD>(rest < kMaxTransfer ? rest : kMaxTransfer);
        if (!::WriteFile(handle_of(fd), data + done, wanted, &n, nullptr)) {
            reason = last_reason();
            return false;
        }
        if (n == 0) {
            reason = reason_text(EIO);
            return false;
        }
        done += n;
    }
    return true;
}

bool close_descriptor(int fd, std::string& reason) {
    if (::_close(fd) == 0) return true;
    reason = reason_text(errno);
    return false;
}

// A named pipe without a server, or one busy, fails at once instead of waiting.
OutputTarget open_output_directly(const std::string& path) {
    OutputTarget target;
    const auto name = wide_text(path);
    if (!name || name->empty()) {
        target.reason = reason_text(ENOENT);
        return target;
    }
    if (is_directory(*name)) {
        target.reason = reason_text(EISDIR);
        return target;
    }
    const HANDLE handle = ::CreateFileW(name->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        target.reason = last_reason();
        return target;
    }
    target.fd = descriptor_of(handle, _O_WRONLY, target.reason);
    if (target.fd >= 0) target.final_path = path;
    return target;
}

// The file replaced keeps nothing of its own but its name: the new file gets
// the folder's default permissions.
OutputTarget open_output_replacing(const std::string& path) {
    const auto name = wide_text(path);
    if (!name || name->empty() || is_directory(*name)) return open_output_directly(path);
    // Anything that exists and is not a disk file (NUL, CON, a pipe) is
    // written directly.
    const HANDLE existing = ::CreateFileW(name->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool exists = false;
    if (existing != INVALID_HANDLE_VALUE) {
        const DWORD type = ::GetFileType(existing);
        ::CloseHandle(existing);
        if (type != FILE_TYPE_DISK) return open_output_directly(path);
        exists = true;
    }

    OutputTarget target;
    // Replacing keeps the rules of overwriting the file: an existing output
    // that may not be opened for writing (read-only, or denied) stays as it is.
    HANDLE writable = INVALID_HANDLE_VALUE;
    if (exists) {
        // The system refuses to write a read-only file (even where it runs
        // with every right, as Wine does for root).
        const DWORD attributes = ::GetFileAttributesW(name->c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            target.reason = reason_text(EACCES);
            return target;
        }
        writable = ::CreateFileW(name->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (writable == INVALID_HANDLE_VALUE) {
            target.reason = last_reason();
            return target;
        }
    }
    const std::wstring temporary = temporary_name_for(fs::path(*name));
    std::lock_guard<std::mutex> held(pending_files().lock);
    const HANDLE handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        target.reason = last_reason();
        // No new file may be made in the folder, but the output may be
        // written: it is written in place, without the temporary file's
        // protection.
        if (writable != INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED && ::SetEndOfFile(writable)) {
            target.reason.clear();
            target.fd = descriptor_of(writable, _O_WRONLY, target.reason);
            if (target.fd >= 0) target.final_path = path;
            return target;
        }
        if (writable != INVALID_HANDLE_VALUE) ::CloseHandle(writable);
        return target;
    }
    if (writable != INVALID_HANDLE_VALUE) ::CloseHandle(writable);
    target.fd = descriptor_of(handle, _O_WRONLY, target.reason);
    if (target.fd < 0) {
        ::DeleteFileW(temporary.c_str());
        return target;
    }
    pending_files().names.push_back(temporary);
    target.temporary_path = utf8_text(temporary.data(), temporary.size());
    target.final_path = path;
    target.replaces_file = exists;
    return target;
}

bool replace_with_temporary(OutputTarget& target, std::string& reason) {
    const int fd = target.fd;
    target.fd = -1;
    const bool flushed = !target.replaces_file || ::FlushFileBuffers(handle_of(fd)) != 0;
    if (!flushed) reason = last_reason();
    const bool closed = ::_close(fd) == 0;
    if (flushed && !closed) reason = reason_text(errno);
    const std::wstring temporary = *wide_text(target.temporary_path);
    const std::wstring final_name = wide_text(target.final_path).value_or(std::wstring());
    {
        std::lock_guard<std::mutex> held(pending_files().lock);
        if (flushed && closed &&
            ::MoveFileExW(temporary.c_str(), final_name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            auto& names = pending_files().names;
            for (auto it = names.begin(); it != names.end(); ++it) {
                if (*it == temporary) {
                    names.erase(it);
                    break;
                }
            }
            target.temporary_path.clear();
            return true;
        }
        if (flushed && closed) reason = last_reason();
    }
    ::DeleteFileW(temporary.c_str());
    drop_pending(temporary);
    target.temporary_path.clear();
    return false;
}

void discard_temporary(OutputTarget& target) {
    if (target.fd >= 0) ::_close(target.fd);
    target.fd = -1;
    if (target.temporary_path.empty()) return;
    const std::wstring temporary = *wide_text(target.temporary_path);
    ::DeleteFileW(temporary.c_str());
    drop_pending(temporary);
    target.temporary_path.clear();
}

fs::path path_from_text(const std::string& text) {
    if (const auto wide = wide_text(text)) return fs::path(*wide);
    return fs::path(text);
}

std::string path_text(const fs::path& path) {
    const std::wstring& native = path.native();
    return utf8_text(native.data(), native.size());
}

std::optional<std::string> environment_value(const std::string& name) {
    const auto wide_name = wide_text(name);
    if (!wide_name || wide_name->empty()) return std::nullopt;
    const DWORD length = ::GetEnvironmentVariableW(wide_name->c_str(), nullptr, 0);
    if (length == 0) return std::nullopt;
    std::wstring value(length, L'\0');
    const DWORD written = ::GetEnvironmentVariableW(wide_name->c_str(), value.data(), length);
    if (written >= length) return std::nullopt;
    return utf8_text(value.data(), written);
}

// Both the system's environment (what GetEnvironmentVariableW and started
// programs see) and the C library's copy of it (getenv) change.
void set_environment(const std::string& name, const std::optional<std::string>& value) {
    const auto wide_name = wide_text(name);
    if (!wide_name || wide_name->empty()) return;
    if (value) {
        const auto wide_value = wide_text(*value);
        if (!wide_value) return;
        ::SetEnvironmentVariableW(wide_name->c_str(), wide_value->c_str());
        ::_wputenv_s(wide_name->c_str(), wide_value->c_str());
    } else {
        ::SetEnvironmentVariableW(wide_name->c_str(), nullptr);
        ::_wputenv_s(wide_name->c_str(), L"");
    }
}

// The C library's argv is in the system's legacy code page, which cannot hold
// every file name; the command line itself is UTF-16, and it is split here.
std::vector<std::string> program_arguments(int, char**) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) throw std::bad_alloc();
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(utf8_text(wide[i], std::wcslen(wide[i])));
    ::LocalFree(wide);
    return arguments;
}

long process_id() {
    return static_cast<long>(::GetCurrentProcessId());
}

namespace {

bool is_console(DWORD standard_handle) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(standard_handle), &mode) != 0;
}

}  // namespace

std::vector<std::string> matching_files(const std::string& name) {
    const size_t separator = name.find_last_of("/\\:");
    const size_t file_start = separator == std::string::npos ? 0 : separator + 1;
    if (name.find_first_of("*?", file_start) == std::string::npos) return {name};
    const auto pattern = wide_text(name);
    if (!pattern) return {name};
    std::vector<std::string> found;
    WIN32_FIND_DATAW entry;
    const HANDLE search =
        ::FindFirstFileExW(pattern->c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
            found.push_back(name.substr(0, file_start) + utf8_text(entry.cFileName, std::wcslen(entry.cFileName)));
        } while (::FindNextFileW(search, &entry));
        ::FindClose(search);
    }
    if (found.empty()) return {name};
    std::sort(found.begin(), found.end());
    return found;
}

// The bytes written to a console are read in its code page, never UTF-8 by
// default; its characters are UTF-16.
ConsoleWrite write_console(int stream, std::string_view text) {
    const DWORD standard_handle = stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    // What the stream is does not change during a run; progress numbers come often.
    static const bool output_is_console = is_console(STD_OUTPUT_HANDLE);
    static const bool error_is_console = is_console(STD_ERROR_HANDLE);
    if (!(stream == 2 ? error_is_console : output_is_console)) return ConsoleWrite::kNotConsole;
    std::fflush(stream == 2 ? stderr : stdout);
    if (text.empty()) return ConsoleWrite::kWritten;
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return ConsoleWrite::kFailed;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    const HANDLE console = ::GetStdHandle(standard_handle);
    size_t done = 0;
    while (done < wide.size()) {
        DWORD written = 0;
        const DWORD count = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 1 << 14));
        if (!::WriteConsoleW(console, wide.data() + done, count, &written, nullptr) || written == 0) {
            return ConsoleWrite::kFailed;
        }
        done += written;
    }
    return ConsoleWrite::kWritten;
}

// Explorer gives a console program a console of its own, which closes with
// it; a program started from a console shares that console with the shell.
bool console_is_own() {
    DWORD processes[2];
    const DWORD count = ::GetConsoleProcessList(processes, 2);
    return pause_before_exit(count, is_console(STD_INPUT_HANDLE), is_console(STD_OUTPUT_HANDLE),
                             is_console(STD_ERROR_HANDLE));
}

std::optional<std::string> program_folder() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return std::nullopt;
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        if (name.size() >= 32768) return std::nullopt;
        name.resize(name.size() * 2);
    }
    return path_text(fs::path(name).parent_path());
}

}  // namespace common

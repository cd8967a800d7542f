#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdlib>

#include "common/platform.h"

namespace common {

namespace {

// UTF-8 to UTF-16; nullopt when the text is not valid UTF-8.
std::optional<std::wstring> wide_text(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                             static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(),
                          length);
    return wide;
}

std::string utf8_text(const wchar_t* text, size_t size) {
    if (size == 0) return std::string();
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string narrow(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), narrow.data(), length, nullptr, nullptr);
    return narrow;
}

HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

// One call moves at most this much, so the count always fits a DWORD.
constexpr size_t kMaxTransfer = size_t{1} << 30;

// A descriptor over a handle in binary mode: the C library never translates
// its bytes. The handle is closed when that fails.
int descriptor_of(HANDLE handle, int flags) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) ::CloseHandle(handle);
    return fd;
}

}  // namespace

// Handles are opened without inheritance (no security attributes), the
// counterpart of O_CLOEXEC, and never on anything but a disk file for input:
// a pipe, a console or a device such as NUL is refused.
int open_regular_input(const std::string& path, uint64_t& size) {
    const auto name = wide_text(path);
    if (!name || name->empty()) return -1;
    const HANDLE handle = ::CreateFileW(name->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER file_size{};
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileSizeEx(handle, &file_size) || file_size.QuadPart < 0) {
        ::CloseHandle(handle);
        return -1;
    }
    size = static_cast<uint64_t>(file_size.QuadPart);
    return descriptor_of(handle, _O_RDONLY);
}

int create_output(const std::string& path) {
    const auto name = wide_text(path);
    if (!name || name->empty()) return -1;
    const HANDLE handle = ::CreateFileW(name->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return -1;
    return descriptor_of(handle, _O_WRONLY);
}

std::ptrdiff_t read_at(int fd, void* buffer, size_t count, uint64_t position) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD done = 0;
    const DWORD wanted = static_cast<DWORD>(count < kMaxTransfer ? count : kMaxTransfer);
    if (!::ReadFile(handle_of(fd), buffer, wanted, &done, &at)) {
        return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return static_cast<std::ptrdiff_t>(done);
}

std::ptrdiff_t write_some(int fd, const void* data, size_t count) {
    DWORD done = 0;
    const DWORD wanted = static_cast<DWORD>(count < kMaxTransfer ? count : kMaxTransfer);
    if (!::WriteFile(handle_of(fd), data, wanted, &done, nullptr)) return -1;
    return static_cast<std::ptrdiff_t>(done);
}

bool close_file(int fd) {
    return ::_close(fd) == 0;
}

std::filesystem::path path_from_text(const std::string& text) {
    if (const auto wide = wide_text(text)) return std::filesystem::path(*wide);
    return std::filesystem::path(text);
}

std::string path_text(const std::filesystem::path& path) {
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
// every file name; the command line itself is UTF-16.
std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr || count != argc) {
        if (wide != nullptr) ::LocalFree(wide);
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(utf8_text(wide[i], std::wcslen(wide[i])));
    ::LocalFree(wide);
    return arguments;
}

long process_id() {
    return static_cast<long>(::GetCurrentProcessId());
}

}  // namespace common

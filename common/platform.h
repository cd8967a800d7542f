// The few calls into the operating system that the file layer, the programs'
// entry points and the tests make, written once for POSIX systems
// (platform_posix.cpp) and once for Windows (platform_windows.cpp). Above this
// header every path, argument and environment value is UTF-8 text, files are
// raw bytes (never a text translation of line ends), and no file the process
// opens is inherited by a program it starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace common {

// Opens a regular file for reading. -1 when it cannot be opened or is not a
// regular file (a directory, a device); otherwise a descriptor, and `size` is set.
int open_regular_input(const std::string& path, uint64_t& size);

// Creates (or truncates) `path` for writing. -1 when it cannot.
int create_output(const std::string& path);

// Reads up to count bytes at `position` without moving any shared file
// position. The number of bytes read (0 at the end), or -1 on an error.
std::ptrdiff_t read_at(int fd, void* buffer, size_t count, uint64_t position);

// Writes up to count bytes at the file's position. The number written, or -1
// on an error (an interrupted call is retried).
std::ptrdiff_t write_some(int fd, const void* data, size_t count);

// false when the close reports an error.
bool close_file(int fd);

// A path as the system names it, from UTF-8 text, and back. On Windows the
// text is converted to and from UTF-16, so folders with any letters work.
std::filesystem::path path_from_text(const std::string& text);
std::string path_text(const std::filesystem::path& path);

// The value of an environment variable as UTF-8; nullopt when it is unset.
std::optional<std::string> environment_value(const std::string& name);
// Sets (or, without a value, removes) an environment variable of the process.
void set_environment(const std::string& name, const std::optional<std::string>& value);

// The command line's arguments as UTF-8 text, the program name first.
std::vector<std::string> program_arguments(int argc, char** argv);

// This process's id.
long process_id();

}  // namespace common

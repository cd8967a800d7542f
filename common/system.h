// The few calls into the operating system that the file layer, the programs'
// entry points and the tests make, written once for POSIX systems
// (system_posix.cpp) and once for Windows (system_windows.cpp): opening
// without ever blocking, writing a file beside its target and renaming it into
// place, the process's standard descriptors and signals, paths, arguments and
// the environment. Everything above this header works in terms of
// descriptors, UTF-8 paths and reasons. Files are raw bytes, never a text
// translation of line ends, and no file the process opens is inherited by a
// program it starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// Readies the process before it does anything else: a closed standard
// descriptor (0, 1 or 2) gets the null device, so no file the program opens
// lands on one of them; a broken pipe on the console is an error of that write
// and not a signal that kills the run; and SIGINT, SIGTERM and SIGHUP first
// remove the temporary files of outputs not yet in place (unless the signal
// was already ignored), then end the process as they would have. On Windows,
// Ctrl+C, Ctrl+Break and closing the console do the same; the console stays
// in text mode, so its lines end with CR LF.
void prepare_process();

// The system's wording for an error number, such as "No space left on device".
std::string reason_text(int error_number);

// Opens a regular file for reading without blocking on it (a named pipe, a
// device). -1, with the reason, when it cannot be opened or is not a regular
// file; otherwise the descriptor, and `size` is set.
int open_regular_input(const std::string& path, uint64_t& size, std::string& reason);

// Reads up to count bytes at position; fewer only at the end or on an error.
size_t read_at(int fd, uint64_t position, void* buffer, size_t count);

// Writes all bytes; false, with the reason, when a write fails.
bool write_all(int fd, const uint8_t* data, size_t count, std::string& reason);

// Closes a descriptor; false, with the reason, when the close reports an error.
bool close_descriptor(int fd, std::string& reason);

// Where an output's bytes go while it is written.
struct OutputTarget {
    int fd = -1;
    // Empty when the output is written directly; else the temporary file that
    // replace_with_temporary renames onto `final_path`.
    std::string temporary_path;
    std::string final_path;
    std::string reason;  // why fd is -1
    // Whether the temporary file replaces a file that stood at `final_path`
    // when the output was opened: only then is it flushed to the disk before
    // the rename, so that a crash can't leave the old file's name on a file
    // whose data never reached the disk. A new file has nothing to lose.
    bool replaces_file = false;
};

// Creates (or truncates) `path` for writing, without blocking: a named pipe
// that no process reads is refused. fd -1 and the reason on failure.
OutputTarget open_output_directly(const std::string& path);

// For an output that is, or will be, a regular file: a new temporary file in
// the folder of the file `path` names (through symbolic links), which carries
// the permission bits of the file it will replace, or the umask's default for
// a new one. Any other output (a device, a pipe, a terminal) is opened
// directly. fd -1 and the reason on failure.
OutputTarget open_output_replacing(const std::string& path);

// Flushes the temporary file to the disk where it replaces a file, closes it
// and renames it onto the final path. false, with the reason, on failure; the
// temporary file is then removed.
bool replace_with_temporary(OutputTarget& target, std::string& reason);

// Closes the descriptor if open and removes the temporary file, if any.
void discard_temporary(OutputTarget& target);

// A path as the system names it, from UTF-8 text, and back. On Windows the
// text is converted to and from UTF-16, so folders with any letters work.
std::filesystem::path path_from_text(const std::string& text);
std::string path_text(const std::filesystem::path& path);

// The value of an environment variable as UTF-8; nullopt when it is unset.
std::optional<std::string> environment_value(const std::string& name);
// Sets (or, without a value, removes) an environment variable of the process.
void set_environment(const std::string& name, const std::optional<std::string>& value);

// The command line's arguments as UTF-8 text, the program name first. On
// Windows they are taken from the system's UTF-16 command line (argc and argv,
// in the legacy code page, are not used).
std::vector<std::string> program_arguments(int argc, char** argv);

// This process's id.
long process_id();

// The files a name given on the command line stands for. On Windows, where no
// shell expands them, a file name part with * or ? is matched against the
// folder's files (not its folders), in name order, each with the pattern's
// folder before it; a pattern that matches nothing stands for itself. Other
// systems' shells expand patterns before the program starts: the name is
// returned as it is.
std::vector<std::string> matching_files(const std::string& name);

// Writes UTF-8 text to standard output (1) or standard error (2) when that is
// a console that takes characters rather than bytes (Windows: as UTF-16, so
// that names beyond ASCII show as typed), after what the C library holds for
// it; kNotConsole, with nothing written, for any other stream and on other
// systems.
enum class ConsoleWrite { kNotConsole, kWritten, kFailed };
ConsoleWrite write_console(int stream, std::string_view text);

// Whether the process's console is its own and its standard streams are
// all that console (pause_before_exit in common/error.h): on Windows, a console
// program started by a double-click or a drop. Never on other systems.
bool console_is_own();

// The folder that holds the running program, as an absolute path; nullopt when
// the system does not say.
std::optional<std::string> program_folder();

}  // namespace common

// Runs a built program the way a user does: in a working directory, with an
// environment and standard input, and captures what it prints and its exit
// status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace harness {

struct ProgramResult {
    // Standard output and standard error with the console's line ends as "\n":
    // a Windows program ends its console lines with CR LF, which `console` keeps.
    std::string output;
    std::string errors;
    std::string console;     // standard output byte for byte
    int status = -1;         // exit status, or -1 when the program did not exit normally
    int signal = 0;          // the signal that ended the program, if one did
    bool timed_out = false;  // killed after ProgramRun::timeout_seconds
};

struct ProgramRun {
    std::string program;
    std::vector<std::string> args;
    std::filesystem::path cwd;
    std::string input;                       // standard input; closed after it
    bool close_stdin = true;                 // false: standard input is the null device
    std::map<std::string, std::string> env;  // added to (or replacing in) the environment
    std::vector<std::string> unset_env;
    // When set, standard input is written only after the program has printed
    // `wait_for`, and `before_input` runs in between (for example to take a
    // file away while the program waits at its prompt).
    std::string wait_for;
    std::function<void()> before_input;
    // Sent to the program once it has printed `wait_for` (POSIX systems only).
    int signal_after_wait = 0;
    // Descriptors (0, 1 or 2) closed when the program starts (POSIX systems only).
    std::vector<int> closed_descriptors;
    // Standard output is a pipe that nobody reads any more.
    bool broken_stdout = false;
    // When >= 0, the largest file the program may write (RLIMIT_FSIZE), with
    // SIGXFSZ at its default, as a shell's `ulimit -f` leaves it (POSIX
    // systems only).
    long long file_size_limit = -1;
    // Run as the unprivileged user and group 65534 (nobody) when the tests run
    // as root (POSIX systems only), so that permissions hold for the program.
    bool unprivileged = false;
    // When set, standard output is this file (such as /dev/full) instead of
    // the pipe that `output` is read from (POSIX systems only).
    std::string stdout_path;
    // When set, standard input is this file (such as /dev/zero) instead of
    // `input` (POSIX systems only).
    std::string stdin_path;
    // A program still running after this long is killed; the run then fails.
    int timeout_seconds = 60;
};

ProgramResult run_program(const ProgramRun& run);

// The path of a built program, from the environment variable `variable`.
std::string program_path(const char* variable);

// A fresh directory under the system's temporary directory, removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The names of the files directly in `dir`, sorted.
std::vector<std::string> file_names(const std::filesystem::path& dir);

std::vector<uint8_t> read_file(const std::filesystem::path& path);

}  // namespace harness

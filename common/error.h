// The one way a run fails: a FatalError carries the message exactly as the user
// sees it; run_main prints it on standard output and turns it into exit status 1.
// A wrong command line is a UsageError (common/options.h): its problem and the
// usage go to standard error and the exit status is 2.
#pragma once

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace common {

class FatalError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The format checks follow the printf that format() calls: MinGW's C++ library
// uses its own standard-conforming printf, not the system's.
#ifdef __MINGW_PRINTF_FORMAT
#define COMMON_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define COMMON_PRINTF_FORMAT printf
#endif

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(COMMON_PRINTF_FORMAT, 1, 2)));

[[noreturn]] void fail(const std::string& message);

// The whole text for standard error: the problem's line and the usage.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Console output of the programs: standard output, unbuffered semantics are
// not needed because run_main flushes before the process ends. A write that
// fails there (a closed pipe) never stops the run; it is recorded, and fails
// it at the end only where the output is the program's result (run_main's
// `result_of`).
void print(std::string_view text);
void flush_console();

// What the programs add to the console (warnings, the reason behind a
// message): standard error.
void warn(std::string_view text);

// Readies the process (prepare_process in common/system.h), then runs body; a
// FatalError prints its message and gives 1, an allocation failure prints
// "Error : out of memory." and gives 1, any other std::exception prints
// "Error : WHAT." and gives 1, a UsageError prints its text on standard error
// and gives 2, a normal return gives 0. For a program whose printed lines are
// its result (`result_of`, its name), standard output is then closed, and a
// failed write or close of it is "PROGRAM: cannot write the standard output:
// REASON" on standard error and exit status 1 (a full disk, a pipe nobody
// reads).
// Whatever the outcome, a process whose console is its own (started by a
// double-click or a drop on Windows) then asks for Enter before the console
// closes (pause_before_exit).
int run_main(const std::function<void()>& body, const char* result_of = nullptr);

// The entry of the three programs: `main` passes its argc and argv, and body
// gets the command line's arguments as UTF-8, the program name left out.
using ProgramBody = std::function<void(const std::vector<std::string>& args)>;
int run_main(int argc, char** argv, const ProgramBody& body, const char* result_of = nullptr);

// Whether a process waits for Enter before it ends: only when the console it
// writes to is its own, no other process attached to it (a console program
// started from Explorer), and none of its standard streams is redirected.
bool pause_before_exit(unsigned long console_processes, bool input_is_console, bool output_is_console,
                       bool error_is_console);

inline constexpr const char kPausePrompt[] = "Press Enter to close this window.\n";

}  // namespace common

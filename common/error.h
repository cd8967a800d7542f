// The one way a run fails: a FatalError carries the message exactly as the user
// sees it; run_main prints it on standard output and turns it into exit status 1.
// A wrong command line is a UsageError: its usage text goes to standard error
// and the exit status is 2.
#pragma once

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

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

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail_usage(const std::string& usage);

// Console output of both programs: standard output, unbuffered semantics are not
// needed because run_main flushes before the process ends. The console is only
// a report: a write that fails there (a closed pipe) never stops the run.
void print(std::string_view text);
void flush_console();

// Flushes and closes standard output; false, with the reason, when a write
// to it failed or the close did (a full disk, a pipe nobody reads). For a
// program whose printed lines are its result.
bool close_standard_output(std::string& reason);

// What the programs add to the console (warnings, the reason behind a
// message): standard error.
void warn(std::string_view text);

// Readies the process (prepare_process in common/system.h), then runs body; a
// FatalError prints its message and gives 1, an allocation failure prints
// "Error : out of memory." and gives 1, any other std::exception prints
// "Error : WHAT." and gives 1, a UsageError prints its usage on standard error
// and gives 2, a normal return gives 0.
int run_main(const std::function<void()>& body);

}  // namespace common

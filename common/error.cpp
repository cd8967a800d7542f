#include "common/error.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <vector>

#include "common/system.h"

namespace common {

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    // Measuring consumes a va_list, so this pass gets the copy and args stays fresh for the second
    // one.
    const int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        // One byte more for the terminating NUL, cut off again below: "abc" measures 3, is
        // formatted into 4 bytes and ends as 3. A zero or negative length leaves the text empty.
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), fmt, args);
        text.resize(static_cast<size_t>(length));
    }
    va_end(args);
    return text;
}

void fail(const std::string& message) {
    throw FatalError(message);
}

namespace {

// The reason of the first write to standard output that failed, 0 while none
// has. It belongs to the stream, which is the process's own: stdio keeps the
// error flag but not its reason.
int console_error = 0;

void note_console_error(int error_number) {
    if (console_error == 0) console_error = error_number != 0 ? error_number : EIO;
}

}  // namespace

void print(std::string_view text) {
    switch (write_console(1, text)) {
        case ConsoleWrite::kWritten:
            return;
        case ConsoleWrite::kFailed:
            note_console_error(EIO);
            return;
        case ConsoleWrite::kNotConsole:
            break;
    }
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) note_console_error(errno);
}

void flush_console() {
    if (std::fflush(stdout) != 0) note_console_error(errno);
}

void warn(std::string_view text) {
    if (write_console(2, text) != ConsoleWrite::kNotConsole) return;
    std::fwrite(text.data(), 1, text.size(), stderr);
}

namespace {

// Flushes and closes standard output; false, with the reason, when a write
// to it failed or the close did.
bool close_standard_output(std::string& reason) {
    flush_console();
    if (console_error == 0 && std::ferror(stdout)) console_error = EIO;
    if (std::fclose(stdout) != 0) note_console_error(errno);
    if (console_error == 0) return true;
    reason = reason_text(console_error);
    return false;
}

}  // namespace

int run_main(const std::function<void()>& body, const char* result_of) {
    prepare_process();
    int status = 0;
    try {
        body();
    } catch (const FatalError& error) {
        print(error.what());
        status = 1;
    } catch (const UsageError& error) {
        flush_console();
        warn(error.what());
        status = 2;
    } catch (const std::bad_alloc&) {
        print("Error : out of memory.\n");
        status = 1;
    } catch (const std::exception& error) {
        // A fault of the program itself (a broken invariant, a library that
        // throws): still one line and exit status 1, never an abort.
        print(format("Error : %s.\n", error.what()));
        status = 1;
    }
    flush_console();
    // Decided while standard output is still open: closing it also closes
    // the handle that tells whether the console is the process's own.
    const bool pause = console_is_own();
    std::string reason;
    if (result_of != nullptr && !close_standard_output(reason)) {
        warn(std::string(result_of) + ": cannot write the standard output: " + reason + "\n");
        if (status == 0) status = 1;
    }
    if (pause) {
        warn(kPausePrompt);
        for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin)) {
        }
    }
    return status;
}

int run_main(int argc, char** argv, const ProgramBody& body, const char* result_of) {
    return run_main(
        [&] {
            std::vector<std::string> args = program_arguments(argc, argv);
            if (!args.empty()) args.erase(args.begin());
            body(args);
        },
        result_of);
}

bool pause_before_exit(unsigned long console_processes, bool input_is_console, bool output_is_console,
                       bool error_is_console) {
    return console_processes == 1 && input_is_console && output_is_console && error_is_console;
}

}  // namespace common

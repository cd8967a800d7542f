// The program runner on Windows: CreateProcessW with pipes for standard input,
// output and error, the command line quoted the way the C library splits it
// again, and a UTF-16 environment block.
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <stdexcept>
#include <thread>

#include "common/system.h"
#include "tests/harness/run_program.h"

namespace harness {

namespace {

// Starts a program with redirected standard handles and gathers what it prints. run_program makes
// the pipes, has append_quoted and environment_block prepare the text CreateProcessW takes, and
// closes the child's pipe ends once the child holds them. A second thread collects standard error
// while the calling thread writes the input and reads standard output; the results are put
// together after the process has ended and that thread has joined. Handle closes what it owns on
// every way out, including a failed start.
std::wstring wide(const std::string& text) {
    const std::wstring native = common::path_from_text(text).native();
    return native;
}

// One argument as the C library's command-line parser reads it back:
// quoted, with the backslashes before a quote doubled.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    // An empty argument has to be quoted, or it would vanish from the line. Backslashes alone need
    // no quotes, as they are special only before a quote.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows what they mean. Before a quote,
        // n of them become 2n + 1: the argument a\"b is written as "a\\\"b". Before anything else
        // they stay as they are.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

bool same_name(const std::wstring& a, const std::wstring& b) {
    // The sizes are compared first because std::equal reads as many characters from `b` as `a`
    // has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towupper(x) == std::towupper(y);
           });
}

// The process's environment with the run's changes; names compare ignoring
// case, as Windows does.
std::wstring environment_block(const ProgramRun& run) {
    std::vector<std::pair<std::wstring, std::wstring>> changes;
    for (const auto& [key, value] : run.env)
        changes.emplace_back(wide(key), wide(value));
    std::vector<std::wstring> removed;
    for (const auto& key : run.unset_env)
        removed.push_back(wide(key));
    std::wstring block;
    wchar_t* strings = ::GetEnvironmentStringsW();
    // The system's block is a row of zero-terminated strings ended by an empty one, so each step
    // skips the text and its zero. A null block gives no entries.
    for (const wchar_t* entry = strings; entry != nullptr && *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring text = entry;
        // Entries such as "=C:=C:\dir" have a name that begins with '='.
        const std::wstring key = text.substr(0, text.find(L'=', 1));
        const auto matches = [&](const std::wstring& name) { return same_name(name, key); };
        if (std::any_of(removed.begin(), removed.end(), matches)) continue;
        if (std::any_of(changes.begin(), changes.end(), [&](const auto& c) { return matches(c.first); })) continue;
        block += text;
        // Appended as a character, so the zero becomes part of the string; a literal "\0" would
        // add nothing.
        block += L'\0';
    }
    if (strings != nullptr) ::FreeEnvironmentStringsW(strings);
    // Added after the filtering, so a name both removed and set ends up set.
    for (const auto& [key, value] : changes) {
        block += key + L"=" + value;
        block += L'\0';
    }
    // An empty string marks the end of the block.
    block += L'\0';
    return block;
}

// A handle closed with the object.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { reset(); }
    // A copy would close the same handle twice.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    // For calls that store a new handle. The old value is overwritten without being closed, so use
    // it only on an empty Handle.
    HANDLE* out() { return &handle_; }
    void reset() {
        // CreateFileW reports failure with INVALID_HANDLE_VALUE, while null means never opened or
        // already reset. Setting null afterwards lets the destructor follow an explicit reset.
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
        handle_ = nullptr;
    }

  private:
    HANDLE handle_ = nullptr;
};

// A pipe whose one end the child inherits.
void make_pipe(Handle& read_end, Handle& write_end, bool child_reads) {
    // Both ends start out inheritable, and the parent's end then loses the flag. A child that
    // inherited the write end of its own standard input would never see it end.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!::CreatePipe(read_end.out(), write_end.out(), &inherit, 0)) throw std::runtime_error("CreatePipe failed");
    ::SetHandleInformation(child_reads ? write_end.get() : read_end.get(), HANDLE_FLAG_INHERIT, 0);
}

bool read_some(HANDLE pipe, std::string& output) {
    char buffer[4096];
    DWORD n = 0;
    // Once every write end is closed, ReadFile fails on the drained pipe, so false stands for the
    // end of the output as well as for an error.
    if (!::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) || n == 0) return false;
    output.append(buffer, n);
    return true;
}

std::string without_carriage_returns(const std::string& console) {
    std::string text;
    for (size_t i = 0; i < console.size(); ++i) {
        // Only a CR directly before LF is dropped: "a\r\nb\rc" becomes "a\nb\rc".
        if (console[i] == '\r' && i + 1 < console.size() && console[i + 1] == '\n') continue;
        text += console[i];
    }
    return text;
}

}  // namespace

ProgramResult run_program(const ProgramRun& run) {
    Handle in_read, in_write, out_read, out_write, err_read, err_write;
    make_pipe(in_read, in_write, true);
    make_pipe(out_read, out_write, false);
    make_pipe(err_read, err_write, false);
    // The null handle left here also makes the later steps skip reading standard output.
    if (run.broken_stdout) out_read.reset();
    Handle null_input;
    if (!run.close_stdin) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        *null_input.out() = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                          OPEN_EXISTING, 0, nullptr);
    }

    std::wstring command_line;
    append_quoted(command_line, wide(run.program));
    for (const std::string& arg : run.args)
        append_quoted(command_line, wide(arg));
    // Neither this nor `command_line` is const, because CreateProcessW takes the command line as a
    // writable buffer.
    std::wstring environment = environment_block(run);
    const std::wstring cwd = run.cwd.empty() ? std::wstring() : run.cwd.native();

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = run.close_stdin ? in_read.get() : null_input.get();
    startup.hStdOutput = out_write.get();
    startup.hStdError = err_write.get();
    PROCESS_INFORMATION process{};
    const std::wstring program = wide(run.program);
    // TRUE lets the child inherit the pipe ends, and the flag says the environment block is
    // UTF-16. A null directory means the child starts in the parent's.
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                          environment.data(), cwd.empty() ? nullptr : cwd.c_str(), &startup, &process)) {
        ProgramResult failed;
        // The same status the POSIX runner's child exits with when it cannot start the program.
        failed.status = 127;
        failed.errors = "CreateProcessW failed with error " + std::to_string(::GetLastError()) + "\n";
        return failed;
    }
    Handle process_handle(process.hProcess);
    Handle thread_handle(process.hThread);
    // While the parent holds its own copies of the write ends, read_some cannot see the output
    // end.
    in_read.reset();
    out_write.reset();
    err_write.reset();
    null_input.reset();

    // Standard error is read on a thread of its own, so that neither pipe
    // fills up while the other is read.
    ProgramResult result;
    // Belongs to the reader thread until the join below; only then may this thread read it.
    std::string errors;
    std::thread error_reader([&] {
        while (read_some(err_read.get(), errors)) {
        }
    });
    const auto write_input = [&] {
        // The inputs are small, so writing all of it before reading cannot fill the pipe.
        size_t done = 0;
        // A program that exits without reading its input makes WriteFile fail, which just ends the
        // loop. The reset after it gives end of file.
        while (done < run.input.size()) {
            DWORD n = 0;
            const DWORD rest = static_cast<DWORD>(run.input.size() - done);
            if (!::WriteFile(in_write.get(), run.input.data() + done, rest, &n, nullptr) || n == 0) break;
            done += n;
        }
        in_write.reset();
    };
    if (!run.wait_for.empty() && out_read.get() != nullptr) {
        // Compares without carriage returns, so `wait_for` can contain "\n", and searches
        // everything read so far, so a prompt split over two reads is found. The end of output
        // also ends the wait.
        while (without_carriage_returns(result.console).find(run.wait_for) == std::string::npos) {
            if (!read_some(out_read.get(), result.console)) break;
        }
        if (run.before_input) run.before_input();
    }
    write_input();
    if (out_read.get() != nullptr) {
        while (read_some(out_read.get(), result.console)) {
        }
    }
    const DWORD timeout_ms = static_cast<DWORD>(run.timeout_seconds) * 1000;
    // TerminateProcess returns before the process is gone, so a second wait follows it; the exit
    // code and the join below rely on that end.
    if (::WaitForSingleObject(process_handle.get(), timeout_ms) != WAIT_OBJECT_0) {
        ::TerminateProcess(process_handle.get(), 1);
        ::WaitForSingleObject(process_handle.get(), INFINITE);
        result.timed_out = true;
    }
    error_reader.join();
    DWORD code = 0;
    ::GetExitCodeProcess(process_handle.get(), &code);
    // Codes from 0xC0000000 on are exceptions that ended the process, not exits.
    result.status = result.timed_out || code >= 0xC0000000u ? -1 : static_cast<int>(code);
    result.output = without_carriage_returns(result.console);
    result.errors = without_carriage_returns(errors);
    return result;
}

}  // namespace harness

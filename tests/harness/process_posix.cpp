// The program runner on POSIX systems: fork and exec, with pipes for standard
// input and output.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "tests/harness/run_program.h"

extern char** environ;

namespace harness {

ProgramResult run_program(const ProgramRun& run) {
    int in_pipe[2];
    int out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");

    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        if (run.env.count(key) != 0) continue;
        if (std::find(run.unset_env.begin(), run.unset_env.end(), key) != run.unset_env.end()) continue;
        env_strings.push_back(entry);
    }
    for (const auto& [key, value] : run.env) env_strings.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_strings = {run.program};
    arg_strings.insert(arg_strings.end(), run.args.begin(), run.args.end());
    std::vector<char*> argv;
    for (auto& s : arg_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (run.close_stdin) {
            dup2(in_pipe[0], 0);
        } else {
            const int null_fd = open("/dev/null", O_RDONLY);
            dup2(null_fd, 0);
        }
        dup2(out_pipe[1], 1);
        close(in_pipe[0]);
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(out_pipe[1]);
        if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    signal(SIGPIPE, SIG_IGN);
    ProgramResult result;
    char buffer[4096];
    if (!run.wait_for.empty()) {
        while (result.output.find(run.wait_for) == std::string::npos) {
            const ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
            if (n <= 0) break;
            result.output.append(buffer, static_cast<size_t>(n));
        }
        if (run.before_input) run.before_input();
    }
    // The inputs are small, so writing all of it before reading cannot fill the pipe.
    size_t done = 0;
    while (done < run.input.size()) {
        const ssize_t n = write(in_pipe[1], run.input.data() + done, run.input.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(in_pipe[1]);
    for (;;) {
        const ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.output.append(buffer, static_cast<size_t>(n));
    }
    close(out_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.console = result.output;
    return result;
}

}  // namespace harness

// The program runner on POSIX systems: fork and exec, with pipes for standard
// input, output and error.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "tests/harness/run_program.h"

extern char** environ;

namespace harness {

namespace {

constexpr uid_t kNobody = 65534;

void write_all_input(int fd, const std::string& input) {
    // The inputs are small, so writing all of it before reading cannot fill the pipe.
    size_t done = 0;
    while (done < input.size()) {
        const ssize_t n = write(fd, input.data() + done, input.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
}

// In the child: the descriptors, limits and signal dispositions the run asks
// for, none inherited from the test process.
[[noreturn]] void start_child(const ProgramRun& run, int in_fd, int out_fd, int err_fd, char** argv, char** envp) {
    for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGXFSZ})
        signal(s, SIG_DFL);
    if (run.file_size_limit >= 0) {
        const rlimit limit{static_cast<rlim_t>(run.file_size_limit), static_cast<rlim_t>(run.file_size_limit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (run.unprivileged && geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
    }
    if (!run.stdin_path.empty()) {
        const int file_fd = open(run.stdin_path.c_str(), O_RDONLY);
        if (file_fd < 0) _exit(125);
        dup2(file_fd, 0);
    } else if (run.close_stdin) {
        dup2(in_fd, 0);
    } else {
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
    }
    if (run.stdout_path.empty()) {
        dup2(out_fd, 1);
    } else {
        const int file_fd = open(run.stdout_path.c_str(), O_WRONLY);
        if (file_fd < 0) _exit(125);
        dup2(file_fd, 1);
    }
    dup2(err_fd, 2);
    for (int fd = 3; fd < 1024; ++fd)
        close(fd);
    for (int fd : run.closed_descriptors)
        close(fd);
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(127);
    execve(argv[0], argv, envp);
    _exit(127);
}

}  // namespace

ProgramResult run_program(const ProgramRun& run) {
    int in_pipe[2];
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
    signal(SIGPIPE, SIG_IGN);
    if (run.broken_stdout) {
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }

    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        if (run.env.count(key) != 0) continue;
        if (std::find(run.unset_env.begin(), run.unset_env.end(), key) != run.unset_env.end()) continue;
        env_strings.push_back(entry);
    }
    for (const auto& [key, value] : run.env)
        env_strings.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_strings = {run.program};
    arg_strings.insert(arg_strings.end(), run.args.begin(), run.args.end());
    std::vector<char*> argv;
    for (auto& s : arg_strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) start_child(run, in_pipe[0], out_pipe[1], err_pipe[1], argv.data(), envp.data());
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);

    ProgramResult result;
    bool input_given = false;
    if (run.wait_for.empty()) {
        write_all_input(in_pipe[1], run.input);
        input_given = true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run.timeout_seconds);
    int fds[2] = {out_pipe[0], err_pipe[0]};
    std::string* texts[2] = {&result.output, &result.errors};
    char buffer[4096];
    while (fds[0] >= 0 || fds[1] >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        pollfd polled[2];
        for (int i = 0; i < 2; ++i)
            polled[i] = {fds[i], POLLIN, 0};
        if (poll(polled, 2, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0 || (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t n = read(fds[i], buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i]);
                fds[i] = -1;
            } else {
                texts[i]->append(buffer, static_cast<size_t>(n));
            }
        }
        if (!input_given && (result.output.find(run.wait_for) != std::string::npos || fds[0] < 0)) {
            if (run.before_input) run.before_input();
            if (run.signal_after_wait != 0) kill(pid, run.signal_after_wait);
            write_all_input(in_pipe[1], run.input);
            input_given = true;
        }
    }
    for (int fd : fds) {
        if (fd >= 0) close(fd);
    }
    if (!input_given) close(in_pipe[1]);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() >= deadline && !result.timed_out) {
            kill(pid, SIGKILL);
            result.timed_out = true;
        }
        usleep(1000);
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (result.timed_out) result.signal = 0;
    result.console = result.output;
    return result;
}

}  // namespace harness

#include "tests/harness/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

extern char** environ;

namespace harness {

namespace fs = std::filesystem;

std::string program_path(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr) throw std::runtime_error(std::string(variable) + " is not set");
    return value;
}

namespace {

// Reads standard output and standard error as they come, so that neither pipe
// fills up, until `done` holds or both are closed. A closed pipe's descriptor
// is set to -1.
void read_outputs(int& out_fd, int& err_fd, ProgramResult& result, const std::function<bool()>& done) {
    char buffer[4096];
    while ((out_fd >= 0 || err_fd >= 0) && !done()) {
        pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) throw std::runtime_error("poll failed");
        int* fd[2] = {&out_fd, &err_fd};
        std::string* text[2] = {&result.output, &result.error};
        for (int i = 0; i < 2; ++i) {
            if (*fd[i] < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(*fd[i], buffer, sizeof buffer);
            if (n <= 0) {
                close(*fd[i]);
                *fd[i] = -1;
            } else {
                text[i]->append(buffer, static_cast<size_t>(n));
            }
        }
    }
}

}  // namespace

ProgramResult run_program(const ProgramRun& run) {
    int in_pipe[2];
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");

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
        dup2(err_pipe[1], 2);
        close(in_pipe[0]);
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[0]);
        close(err_pipe[1]);
        if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    signal(SIGPIPE, SIG_IGN);
    ProgramResult result;
    int out_fd = out_pipe[0];
    int err_fd = err_pipe[0];
    if (!run.wait_for.empty()) {
        read_outputs(out_fd, err_fd, result,
                     [&] { return result.output.find(run.wait_for) != std::string::npos || out_fd < 0; });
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
    read_outputs(out_fd, err_fd, result, [] { return false; });
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TempDir::TempDir() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("dravosk_test_" + std::to_string(getpid()) + "_" + std::to_string(random()));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code error;
    fs::remove_all(path_, error);
}

std::vector<std::string> file_names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace harness

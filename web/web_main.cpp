// The entry point of the WebAssembly module: one of the three programs, run
// as its own main runs it, on a command line given as a NUL-separated list.
// The module stays alive between calls, so the page runs DRAVOSK, MURLOX and
// trackview one after the other, and again for the next CD, in one instance.
#include <emscripten/emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "compressor/driver.h"
#include "converter/driver/command_line.h"
#include "trackview/commands.h"

namespace {

// "PROGRAM\0ARG\0ARG\0" -> {"PROGRAM", "ARG", "ARG"}.
std::vector<std::string> split_arguments(const char* list, int size) {
    std::vector<std::string> args;
    std::string_view rest(list, static_cast<size_t>(size));
    while (!rest.empty()) {
        const size_t end = rest.find('\0');
        args.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return args;
}

int run_program(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());
    const std::string& program = args[0];
    if (program == "DRAVOSK") return common::run_main(argc, argv.data(), converter::run_dravosk);
    if (program == "MURLOX") return common::run_main(argc, argv.data(), compressor::run_murlox);
    return common::run_main(argc, argv.data(),
                            [](const std::vector<std::string>& rest) { trackview::run_trackview(rest); });
}

}  // namespace

// The exit status the program's main would return; 2 for a program that is
// not one of the three.
extern "C" EMSCRIPTEN_KEEPALIVE int web_run(const char* list, int size) {
    static bool prepared = false;
    if (!prepared) {
        // The process a shell would start: emscripten's umask is 0777, which
        // would leave every new file without permissions, and standard output
        // goes to the page a line at a time, as to a terminal.
        ::umask(022);
        std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
        prepared = true;
    }
    std::vector<std::string> args = split_arguments(list, size);
    if (args.empty() || (args[0] != "DRAVOSK" && args[0] != "MURLOX" && args[0] != "trackview")) return 2;
    const int status = run_program(args);
    std::fflush(stderr);
    return status;
}

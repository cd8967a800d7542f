#include <string>
#include <vector>

#include "common/error.h"
#include "common/system.h"
#include "trackview/commands.h"

int main(int argc, char** argv) {
    std::vector<std::string> args = common::program_arguments(argc, argv);
    if (!args.empty()) args.erase(args.begin());
    const int status = common::run_main([&] { trackview::run_trackview(args); });
    // What trackview prints is the result of its command: a summary that
    // never reached its reader is a failed run.
    std::string reason;
    if (!common::close_standard_output(reason)) {
        common::warn("trackview: cannot write the standard output: " + reason + "\n");
        return status == 0 ? 1 : status;
    }
    return status;
}

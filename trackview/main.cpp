#include "common/error.h"
#include "trackview/commands.h"

int main(int argc, char** argv) {
    const int status =
        common::run_main(argc, argv, [](const std::vector<std::string>& args) { trackview::run_trackview(args); });
    // What trackview prints is the result of its command: a summary that
    // never reached its reader is a failed run.
    std::string reason;
    if (!common::close_standard_output(reason)) {
        common::warn("trackview: cannot write the standard output: " + reason + "\n");
        return status == 0 ? 1 : status;
    }
    return status;
}

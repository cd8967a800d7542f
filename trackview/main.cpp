#include "common/error.h"
#include "trackview/commands.h"

int main(int argc, char** argv) {
    // What trackview prints is the result of its command: a summary that
    // never reached its reader is a failed run.
    return common::run_main(
        argc, argv, [](const std::vector<std::string>& args) { trackview::run_trackview(args); }, "trackview");
}

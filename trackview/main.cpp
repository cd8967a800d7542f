/*
 * Hands the arguments, without the program name, to run_trackview inside run_main, whose result is
 * the exit status.
 */
#include <string>
#include <vector>

#include "common/error.h"
#include "common/system.h"
#include "trackview/commands.h"

int main(int argc, char** argv) {
    std::vector<std::string> args = common::program_arguments(argc, argv);
    if (!args.empty()) args.erase(args.begin());
    return common::run_main([&] { trackview::run_trackview(args); });
}

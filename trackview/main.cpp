#include <string>
#include <vector>

#include "common/error.h"
#include "trackview/commands.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return common::run_main([&] { trackview::run_trackview(args); });
}

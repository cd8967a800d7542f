#include <string>
#include <vector>

#include "common/error.h"
#include "common/system.h"
#include "converter/driver/command_line.h"

int main(int argc, char** argv) {
    std::vector<std::string> args = common::program_arguments(argc, argv);
    if (!args.empty()) args.erase(args.begin());
    return common::run_main([&] { converter::run_dravosk(args, stdin); });
}

#include <string>
#include <vector>

#include "common/error.h"
#include "converter/driver/command_line.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return common::run_main([&] { converter::run_dravosk(args, stdin); });
}

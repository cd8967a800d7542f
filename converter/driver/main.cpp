#include "common/error.h"
#include "converter/driver/command_line.h"

int main(int argc, char** argv) {
    return common::run_main(argc, argv, converter::run_dravosk);
}

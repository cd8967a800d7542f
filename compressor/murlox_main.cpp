#include <string>
#include <vector>

#include "common/error.h"
#include "common/system.h"
#include "compressor/driver.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args = common::program_arguments(argc, argv);
    std::vector<const char*> arg_texts;
    for (const std::string& arg : args)
        arg_texts.push_back(arg.c_str());
    arg_texts.push_back(nullptr);
    return common::run_main([&] { compressor::run_murlox(static_cast<int>(args.size()), arg_texts.data()); });
}

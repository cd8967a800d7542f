/*
 * Small helpers shared by the tests: finding a built program, keeping scratch files in a directory
 * that lives as long as its object, and listing or reading what a program left there.
 */
#include "tests/harness/run_program.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "common/system.h"

namespace harness {

namespace fs = std::filesystem;

std::string program_path(const char* variable) {
    const auto value = common::environment_value(variable);
    if (!value) throw std::runtime_error(std::string(variable) + " is not set");
    return *value;
}

TempDir::TempDir() {
    std::random_device random;
    // The process id and a random number keep test processes running at the same time apart.
    path_ = fs::temp_directory_path() /
            ("dravosk_test_" + std::to_string(common::process_id()) + "_" + std::to_string(random()));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code error;
    // The error_code form does not throw on a failed removal; an exception leaving a destructor
    // would end the test process.
    fs::remove_all(path_, error);
}

std::vector<std::string> file_names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(common::path_text(entry.path().filename()));
    // Directory order is unspecified, so tests can compare the list only once sorted.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> read_file(const fs::path& path) {
    // A file that cannot be opened reads as empty, with no error.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace harness

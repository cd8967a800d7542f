// A test's own folder, the files it writes there and the built programs run
// in it, for the tests of the trackview program.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/run_program.h"
#include "tests/support/bytes.h"

namespace trackview_test {

class ProgramDirTest : public ::testing::Test {
  protected:
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        test_support::write_file(dir_.path() / name, bytes);
    }
    std::vector<uint8_t> read(const std::string& name) const { return harness::read_file(dir_.path() / name); }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir_.path() / name); }

    harness::ProgramResult run(std::vector<std::string> args, const char* program = "trackview_BIN") {
        harness::ProgramRun r;
        r.program = harness::program_path(program);
        r.args = std::move(args);
        r.cwd = dir_.path();
        return run_program(r);
    }

    harness::TempDir dir_;
};

}  // namespace trackview_test

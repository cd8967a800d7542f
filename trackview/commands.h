// The trackview command line: info, map, scene, sheet and unpack.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/input_file.h"

namespace trackview {

// Where a command's files come from and go, by the names on its command
// line: the disk for the program, memory for the fuzz target.
class CommandFiles {
  public:
    virtual ~CommandFiles() = default;
    // nullptr, with the reason, when the input cannot be opened.
    virtual std::unique_ptr<common::InputFile> open(const std::string& path, std::string& reason) = 0;
    // Writes a whole output; every failure is a common::fail.
    virtual void write(const std::string& path, std::span<const uint8_t> bytes) = 0;
    // Whether two names lead to one file.
    virtual bool same_file(const std::string& a, const std::string& b) = 0;
};

// Runs one command; every failure is a common::fail. `args` excludes the
// program name.
void run_trackview(const std::vector<std::string>& args);
void run_trackview(const std::vector<std::string>& args, CommandFiles& files);

}  // namespace trackview

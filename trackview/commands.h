// The trackview command line: info, map, scene, sheet and unpack.
#pragma once

#include <string>
#include <vector>

namespace trackview {

// Runs one command; every failure is a common::fail. `args` excludes the
// program name.
void run_trackview(const std::vector<std::string>& args);

}  // namespace trackview

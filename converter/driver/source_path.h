// Opening a source path such as D:\SIMDATA\MISC\TR1.TRI. The path is always
// built and reported in this form; how it reaches a file depends on the system.
#pragma once

#include <memory>
#include <string>

#include "common/input_file.h"

namespace converter {

// nullptr when the file cannot be opened, for whatever reason.
std::unique_ptr<common::InputFile> open_source_path(const std::string& path);

}  // namespace converter

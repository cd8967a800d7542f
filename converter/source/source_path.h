// Opening a source path such as D:\SIMDATA\MISC\TR1.TRI. The path is always
// built and reported in this form; how it reaches a file depends on the system.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/input_file.h"

namespace converter {

// nullptr when the file cannot be opened, for whatever reason; then
// *explanation, when given, says what was tried and what went wrong, such as
// "/media/cd/SIMDATA/MISC/TR1.TRI: Permission denied". A drive root that is a
// regular file is read as a CD image (cd_image.h). `cd_root`, when set, is what
// stands for the drive instead of the system's drive mapping.
std::unique_ptr<common::InputFile> open_source_path(const std::string& path,
                                                    const std::optional<std::string>& cd_root = std::nullopt,
                                                    std::string* explanation = nullptr);

// Whether the directory entry `name` is what the path component asks for, as
// on a mounted CD: ignoring case and, for the file name, a version suffix
// such as ";1".
bool component_matches(std::string_view name, std::string_view component, bool is_file_name);

}  // namespace converter

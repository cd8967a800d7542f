// Source files read straight out of a CD image: an ISO 9660 image of 2048-byte
// sectors, a raw image of 2352-byte sectors (MODE1/2352 or MODE2/2352 data
// track), or a cue sheet whose first FILE line names one of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/input_file.h"

namespace converter {

// The 2048-byte user data of the image's sectors, one after another: what
// the ISO 9660 reader reads. A cue sheet is followed to the image it names.
// nullptr when the file cannot be opened or is neither.
std::unique_ptr<common::InputFile> open_image_sectors(const std::filesystem::path& image);

// The file that `components` (directory names, then the file name) names in
// the image, read where it lies in the image whatever its size. Names match as
// on a mounted CD (iso9660.h). nullptr when the image cannot be read or holds
// no such file; `problem`, when given, then says why.
std::unique_ptr<common::InputFile> open_image_file(const std::filesystem::path& image,
                                                   const std::vector<std::string>& components,
                                                   std::string* problem = nullptr);

}  // namespace converter

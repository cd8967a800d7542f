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

// The largest file served out of an image: the TRI and FAM files are far
// smaller, and a damaged directory must not make the reader allocate more.
inline constexpr uint64_t kMaxImageFileSize = 64 * 1024 * 1024;

// The 2048-byte user data of the image's sectors, one after another: what
// the ISO 9660 reader reads. A cue sheet is followed to the image it names.
// nullptr when the file cannot be opened or is neither.
std::unique_ptr<common::InputFile> open_image_sectors(const std::filesystem::path& image);

// The file that `components` (directory names, then the file name) names in
// the image, read into memory. Names match as on a mounted CD: ignoring case,
// the file name with or without its ";1" version. nullptr when the image
// cannot be read or holds no such file (or one larger than max_size). In a
// build without CD image support it fails with "Error : CD images need a build
// with libarchive.".
std::unique_ptr<common::InputFile> open_image_file(const std::filesystem::path& image,
                                                   const std::vector<std::string>& components,
                                                   uint64_t max_size = kMaxImageFileSize);

}  // namespace converter

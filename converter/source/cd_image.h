// Source files read straight out of a CD image. The image is recognised by
// its content, not its name:
//
// - a data track in any of the sector layouts CD images use (2048-byte user
//   data, 2352-byte raw sectors in mode 1 or mode 2, 2336-byte mode 2 sectors,
//   2448-byte raw sectors with 96 bytes of subchannel), found by the probe:
//   the ISO 9660 volume descriptor at sector 16 of the track;
// - a cue sheet, followed to the FILE that holds its data track, from the
//   track's INDEX 01;
// - a Nero image, whose chunks at the end of the file give the data track's
//   start and sector size;
// - a CloneCD .ccd or an Alcohol .mds descriptor, followed to the .img or .mdf
//   beside it;
// - a CHD or ECM image, which is not read but named, with the command that
//   converts it.
//
// The probe reads a fixed number of sectors: one for each layout and each
// start the image's container gives. Containers are read with every length
// and offset checked against the file and with a bounded number of chunks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/input_file.h"

namespace converter {

// The 2048-byte user data of the data track's sectors, one after another:
// what the ISO 9660 reader reads, to the end of the track or the image.
// nullptr when the file cannot be opened or holds no data track that the probe
// finds; `problem`, when given, then says what was found and what was wrong.
std::unique_ptr<common::InputFile> open_image_sectors(const std::filesystem::path& image,
                                                      std::string* problem = nullptr);

// The file that `components` (directory names, then the file name) names in
// the image, read where it lies in the image whatever its size. Names match as
// on a mounted CD (iso9660.h). nullptr when the image cannot be read or holds
// no such file; `problem`, when given, then says why.
std::unique_ptr<common::InputFile> open_image_file(const std::filesystem::path& image,
                                                   const std::vector<std::string>& components,
                                                   std::string* problem = nullptr);

}  // namespace converter

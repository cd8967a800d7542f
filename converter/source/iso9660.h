// An ISO 9660 file system read through positioned reads of its 2048-byte
// sectors: the volume descriptors, then the directory records of the path
// asked for, each checked against what the image holds. Names are taken from
// Rock Ridge records when the tree has them, else from a Joliet tree when the
// image has one, else from the ISO 9660 names without their ";1" version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/input_file.h"

namespace converter {

inline constexpr uint64_t kIsoSectorSize = 2048;

// Where a file's data lies in the sectors: byte offset and length, both
// inside the image.
struct IsoExtent {
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct IsoLookup {
    std::optional<IsoExtent> file;
    std::string problem;  // when there is no file: why, in a few words
};

// The file that `components` (directory names, then the file name) names in
// the file system whose sectors `sectors` holds (read with seek and read
// only). Names match as on a mounted CD: an exact match wins, else the first
// in name order (component by component) that matches ignoring case, the file
// name with or without its ";1" version.
IsoLookup find_iso_file(common::InputFile& sectors, const std::vector<std::string>& components);

}  // namespace converter

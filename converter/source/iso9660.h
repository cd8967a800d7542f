// An ISO 9660 file system read through positioned reads of its 2048-byte
// sectors: the volume descriptors, then the directory records of the path
// asked for, each checked against what the image holds. Names are taken from
// Rock Ridge records when the tree has them, else from a Joliet tree when the
// image has one, else from the ISO 9660 names without their ";1" version.
//
// Work of one lookup, whatever the image holds:
// - The path is followed component by component: in each directory one pass
//   over its records keeps the best match so far (see find_iso_file), and only
//   that record is followed. Each directory extent is therefore read at most
//   once, and at most one per component of the path.
// - A directory that overlaps one above it on the path (a directory that
//   contains itself or an ancestor) is refused: in a sound image directories
//   lie apart.
// - A record's Rock Ridge continuation chain ends at an area it has read
//   before, after 16 areas, and at an empty area; each area is at most one
//   sector.
// - Sectors read by one lookup (volume descriptors, directories, sectors of
//   continuation areas): at most the image's size in sectors plus one. The
//   descriptors, the directories and the continuation areas of a sound image
//   lie apart, and only the root directory's first sector is read twice
//   (continuation areas are read through a cache of the last area's sectors,
//   as a directory's areas lie together). Bytes of continuation areas
//   examined: at most the image's size. A lookup that would go past either is
//   refused.
// - Memory: two sectors, the best record's name (at most 1024 bytes) and one
//   extent per component of the path.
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
// only). Names match as on a mounted CD, component by component: an exact
// match wins, else the first in name order that matches ignoring case, the
// file name with or without its ";1" version. The directory so chosen is the
// only one searched for the next component.
IsoLookup find_iso_file(common::InputFile& sectors, const std::vector<std::string>& components);

}  // namespace converter

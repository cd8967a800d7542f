// Reading and checking a COL road file: header, extra-block offsets, the
// texture list and the road node records.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/col_layout.h"
#include "trackview/trk_file.h"

namespace trackview {

using formats::ColRoadNode;

struct ColFile {
    uint64_t file_size = 0;
    int32_t texture_entries = 0;  // bitmaps 8 .. 8 + texture_entries - 1
    std::vector<ColRoadNode> nodes;
};

ColFile read_col(const std::string& name, std::span<const uint8_t> bytes);

}  // namespace trackview

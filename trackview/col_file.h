// Reading and checking a COL road file: header, extra-block offsets, the
// texture list and the road node records.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "trackview/trk_file.h"

namespace trackview {

struct ColRoadNode {
    Point3 position;
    std::array<int8_t, 3> up_vector{};
    std::array<int8_t, 3> forward_vector{};
    std::array<int8_t, 3> lateral_vector{};
    int16_t block_of_node = 0;
    int16_t side_width_5_9 = 0;
    int16_t side_width_0_4 = 0;
};

struct ColFile {
    uint64_t file_size = 0;
    int32_t texture_entries = 0;  // bitmaps 8 .. 8 + texture_entries - 1
    std::vector<ColRoadNode> nodes;
};

ColFile read_col(const std::string& name, std::span<const uint8_t> bytes);

}  // namespace trackview

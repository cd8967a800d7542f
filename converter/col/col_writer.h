// The COL road file: node widths gathered during the TRK pass, node
// orientation frames, and the file itself.
#pragma once

#include <array>
#include <cstdint>

#include "common/byte_sink.h"
#include "common/le.h"
#include "converter/core/converter_state.h"

namespace converter {

inline constexpr int32_t kColHeaderSize = 16;
inline constexpr int32_t kColExtraOffsetsSize = 8;
inline constexpr int32_t kColTextureEntrySize = 10;
inline constexpr int32_t kColRoadNodeSize = 36;
inline constexpr int16_t kColTextureListType = 2;
inline constexpr int16_t kColRoadNodeListType = 15;

// Points of a PointRow measured from point 0, indexed by track number 1..4.
inline constexpr std::array<int32_t, 5> kSideWidthPoint0_4 = {2, 2, 2, 2, 2};
inline constexpr std::array<int32_t, 5> kSideWidthPoint5_9 = {7, 7, 7, 8, 7};

struct ColRoadNode {
    TriPoint position;
    std::array<int8_t, 3> up_vector{};
    std::array<int8_t, 3> forward_vector{};
    std::array<int8_t, 3> lateral_vector{};
    int16_t block_of_node = 0;
    int16_t side_width_5_9 = 0;
    int16_t side_width_0_4 = 0;
};

// The 36 bytes of one road node record, constants included.
void put(common::ByteWriter& out, const ColRoadNode& node);

// Distance in units of 256, truncated, at most 32767.
int16_t point_distance(const TriPoint& a, const TriPoint& b);

// Entries 8b..8b+7 of both width tables, from the block records in memory.
// A block whose entries lie outside the tables writes nothing.
void compute_node_widths(ConverterState& state, int32_t block);

// The three vectors of road node n's record, from the positions of nodes n and
// n + 1 and the bank of node n. A node without a successor in the road node
// table gets nine zero bytes.
void compute_node_orientation(const ConverterState& state, int32_t node, ColRoadNode& record);

// The whole file; makes the wrap-around copy of node 0 at index 8 * block_count.
void write_col(ConverterState& state, common::ByteSink& col);

}  // namespace converter

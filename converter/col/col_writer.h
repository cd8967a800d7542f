// The COL road file: node widths gathered during the TRK pass, node
// orientation frames, and the file itself.
#pragma once

#include <array>
#include <cstdint>

#include "common/byte_sink.h"
#include "converter/core/converter_state.h"

namespace converter {

struct ColRoadNode {
    TriPoint position;
    std::array<int8_t, 3> up_vector{};
    std::array<int8_t, 3> forward_vector{};
    std::array<int8_t, 3> lateral_vector{};
    int16_t block_of_node = 0;
    int16_t side_width_5_9 = 0;
    int16_t side_width_0_4 = 0;
};

// Distance in units of 256, truncated, at most 32767.
int16_t point_distance(const TriPoint& a, const TriPoint& b);

// Entries 8b..8b+7 of both width tables, from the block records in memory.
void compute_node_widths(ConverterState& state, int32_t block);

// The three vectors of road node n's record.
void compute_node_orientation(const ConverterState& state, int32_t node, ColRoadNode& record);

// The whole file; makes the wrap-around copy of node 0 at index 8 * block_count.
void write_col(ConverterState& state, common::ByteSink& col);

}  // namespace converter

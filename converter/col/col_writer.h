// The COL road file: node widths gathered during the TRK pass, node
// orientation frames, and the file itself.
#pragma once

#include <array>
#include <cstdint>

#include "common/byte_sink.h"
#include "common/le.h"
#include "converter/core/converter_state.h"
#include "formats/col_layout.h"

namespace converter {

using formats::kColRoadNodeSize;
using formats::kSideWidthPoint0_4;
using formats::kSideWidthPoint5_9;

// The magic, the version and the extra count come from the layout.
struct ColHeader {
    static constexpr int32_t kSize = formats::kColHeaderSize;
    int32_t size = 0;
};

struct ColExtraOffsets {
    static constexpr int32_t kSize = formats::kColExtraOffsetsSize;
    std::array<int32_t, formats::kColExtraCount> offsets{};
};

struct ColTextureEntry {
    static constexpr int32_t kSize = formats::kColTextureEntrySize;
    int32_t bitmap_number = 0;
};

using formats::ColRoadNode;

void put(common::ByteWriter& out, const ColHeader& header);
void put(common::ByteWriter& out, const ColExtraOffsets& offsets);
void put(common::ByteWriter& out, const ColTextureEntry& entry);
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

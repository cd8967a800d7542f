#include "converter/col/col_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "common/byte_sink.h"
#include "common/le.h"
#include "tests/converter/examples/worked_examples.h"
#include "tests/support/bytes.h"
#include "tests/support/converter_state.h"

namespace {

using converter::ColRoadNode;
using converter::ConverterState;
using converter::PointRow;
using converter::TriPoint;
using test_support::i16_at;
using test_support::i32_at;
using test_support::make_state;

std::vector<uint8_t> col_bytes(ConverterState& state) {
    common::MemorySink sink;
    converter::write_col(state, sink);
    return sink.bytes;
}

std::array<int8_t, 3> vector_at(const std::vector<uint8_t>& bytes, size_t offset) {
    EXPECT_LE(offset + 3, bytes.size());
    if (offset + 3 > bytes.size()) return {};
    return {static_cast<int8_t>(bytes[offset]), static_cast<int8_t>(bytes[offset + 1]),
            static_cast<int8_t>(bytes[offset + 2])};
}

// File offset of road node record n, with T texture entries before it.
size_t record_offset(int32_t texture_count, int32_t n) {
    return 32 + 10 * static_cast<size_t>(texture_count) + 8 + 36 * static_cast<size_t>(n);
}

// ---- write_col ---------------------------------------------------------------

TEST(WriteCol, TrackWithoutBlocksIsFortyBytes) {
    auto state = make_state({.block_count = 0, .next_slot = 8});
    EXPECT_EQ(col_bytes(*state),
              std::vector<uint8_t>(worked_examples::kEmptyCol.begin(), worked_examples::kEmptyCol.end()));
}

TEST(WriteCol, OneBlockWithTwoSlots) {
    auto state = make_state({.block_count = 1, .next_slot = 22});
    for (int32_t n = 0; n < 8; ++n) {
        state->tri.road_node_table[n].position = {-70000 + 1000 * n, 3 * n - 5, 250000 - 77 * n};
        state->widths.side_width_0_4[n] = static_cast<int16_t>(100 + n);
        state->widths.side_width_5_9[n] = static_cast<int16_t>(-200 - n);
    }
    const std::vector<uint8_t> bytes = col_bytes(*state);

    ASSERT_EQ(bytes.size(), worked_examples::kOneBlockColSize);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{'C', 'O', 'L', 'L'}));
    for (const worked_examples::ColField& field : worked_examples::kOneBlockColFields)
        EXPECT_EQ(worked_examples::field_value(bytes, field), field.value) << "offset " << field.offset;
    for (int32_t i = 0; i < 14; ++i) {
        const size_t at = 32 + 10 * static_cast<size_t>(i);
        EXPECT_EQ(i32_at(bytes, at), 8 + i) << "entry " << i;
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + at + 4, bytes.begin() + at + 10), std::vector<uint8_t>(6, 0))
            << "entry " << i;
    }

    for (int32_t n = 0; n < 8; ++n) {
        const size_t at = 180 + 36 * static_cast<size_t>(n);
        ASSERT_EQ(at, record_offset(14, n));
        const TriPoint& p = state->tri.road_node_table[n].position;
        EXPECT_EQ(i32_at(bytes, at), p.x) << "node " << n;
        EXPECT_EQ(i32_at(bytes, at + 4), p.y) << "node " << n;
        EXPECT_EQ(i32_at(bytes, at + 8), p.z) << "node " << n;
        EXPECT_EQ(bytes[at + 21], 0) << "node " << n;
        EXPECT_EQ(i16_at(bytes, at + 22), 0) << "node " << n;
        EXPECT_EQ(i16_at(bytes, at + 24), 960) << "node " << n;
        EXPECT_EQ(i16_at(bytes, at + 26), -200 - n) << "node " << n;
        EXPECT_EQ(i16_at(bytes, at + 28), 100 + n) << "node " << n;
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + at + 30, bytes.begin() + at + 36),
                  (std::vector<uint8_t>{0x11, 0x11, 0x0B, 0x0B, 0x00, 0x00}))
            << "node " << n;
    }
}

TEST(WriteCol, BlockOfNodeIsNodeDividedByEight) {
    auto state = make_state({.block_count = 3, .next_slot = 8});
    const std::vector<uint8_t> bytes = col_bytes(*state);
    struct Case {
        int32_t node;
        int16_t block;
    };
    const Case cases[] = {{0, 0}, {7, 0}, {8, 1}, {15, 1}, {16, 2}, {23, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(i16_at(bytes, record_offset(0, c.node) + 22), c.block) << "node " << c.node;
}

// Worked by hand: 16 + 8 bytes of header and offsets, the texture list of
// 8 + 10 (next_slot - 8) bytes, the road node list of 8 + 36 * 8 B bytes.
struct ColFrameCase {
    int32_t blocks;
    int32_t next_slot;
    int32_t size;
    int32_t road_node_list_entry;  // col_extra_offsets[1], counted from offset 16
    int32_t texture_list_size;
    int16_t texture_count;
    int32_t road_node_list_size;
    int16_t road_node_count;
};
const ColFrameCase kColFrameCases[] = {
    {0, 8, 40, 16, 8, 0, 8, 0},
    {1, 8, 328, 16, 8, 0, 296, 8},
    {1, 22, 468, 156, 148, 14, 296, 8},
    {3, 15, 974, 86, 78, 7, 872, 24},
    {24, 85, 7722, 786, 778, 77, 6920, 192},
    {187, 1793, 71746, 17866, 17858, 1785, 53864, 1496},
};

TEST(WriteCol, SizeAndOffsetsFollowBlocksAndSlots) {
    for (const ColFrameCase& c : kColFrameCases) {
        auto state = make_state({.block_count = c.blocks, .next_slot = c.next_slot});
        const std::vector<uint8_t> bytes = col_bytes(*state);
        SCOPED_TRACE(testing::Message() << "B " << c.blocks << ", next_slot " << c.next_slot);
        ASSERT_EQ(bytes.size(), static_cast<size_t>(c.size));
        EXPECT_EQ(i32_at(bytes, 8), c.size);
        EXPECT_EQ(i32_at(bytes, 16), 8);
        EXPECT_EQ(i32_at(bytes, 20), c.road_node_list_entry);
        EXPECT_EQ(i32_at(bytes, 24), c.texture_list_size);
        EXPECT_EQ(i16_at(bytes, 30), c.texture_count);
        // The lists follow each other and the road node list ends the file.
        const size_t list = 16 + static_cast<size_t>(i32_at(bytes, 20));
        EXPECT_EQ(list, 24 + static_cast<size_t>(i32_at(bytes, 24)));
        EXPECT_EQ(i32_at(bytes, list), c.road_node_list_size);
        EXPECT_EQ(i16_at(bytes, list + 4), 15);
        EXPECT_EQ(i16_at(bytes, list + 6), c.road_node_count);
        EXPECT_EQ(list + static_cast<size_t>(i32_at(bytes, list)), bytes.size());
        // The texture list names bitmaps 8 .. next_slot - 1.
        if (c.texture_count > 0) {
            EXPECT_EQ(i32_at(bytes, 32), 8);
            EXPECT_EQ(i32_at(bytes, list - 10), c.next_slot - 1);
        }
    }
}

TEST(WriteCol, LastRecordPointsToNodeZero) {
    auto state = make_state({.block_count = 1, .next_slot = 8});
    auto& nodes = state->tri.road_node_table;
    nodes[0].position = {100, 200, 300};
    nodes[0].bank = 1234;
    for (int32_t n = 1; n < 8; ++n)
        nodes[n].position = {100 + 10 * n, 200, 300 - 700 * n};
    nodes[7].position = {100, 200, 300 - 5000};
    // What the TRI file left in entry 8 must not be the last node's successor.
    nodes[8].position = {9100, 200, 300 - 5000};
    const std::vector<uint8_t> bytes = col_bytes(*state);

    const size_t last = record_offset(0, 7);
    EXPECT_EQ(vector_at(bytes, last + 12), (std::array<int8_t, 3>{0, 127, 0}));
    EXPECT_EQ(vector_at(bytes, last + 15), (std::array<int8_t, 3>{0, 0, 127}));
    EXPECT_EQ(vector_at(bytes, last + 18), (std::array<int8_t, 3>{127, 0, 0}));
    EXPECT_EQ(nodes[8].position, nodes[0].position);
    EXPECT_EQ(nodes[8].bank, 1234);
}

// ---- point_distance ----------------------------------------------------------

TEST(PointDistance, UnitsOf256TruncatedAndCapped) {
    for (const worked_examples::DistanceExample& c : worked_examples::kDistanceExamples) {
        const TriPoint a{c.a.x, c.a.y, c.a.z};
        const TriPoint b{c.b.x, c.b.y, c.b.z};
        EXPECT_EQ(converter::point_distance(a, b), c.distance)
            << "(" << a.x << "," << a.y << "," << a.z << ") to (" << b.x << "," << b.y << "," << b.z << ")";
    }
}

// ---- compute_node_widths -----------------------------------------------------

// Row of block node j: point k lies 256 * (10j + k) above point 0, so each
// width names both the row and the point it was measured to.
void fill_block_records(ConverterState& state) {
    for (int32_t j = 0; j < 8; ++j) {
        PointRow& row = state.tri.block_record_buffer[j / 4].node_rows[j % 4];
        const TriPoint origin = {1000 * j - 3000, 77, -5000 + j};
        row[0] = origin;
        for (int32_t k = 1; k < 12; ++k) {
            row[k] = {origin.x, origin.y + 256 * (10 * j + k), origin.z};
        }
    }
    for (auto& record : state.tri.block_record_buffer) {
        record.end_row.fill({123456, 654321, 999});
    }
}

void fill_widths(ConverterState& state, int16_t value) {
    state.widths.side_width_0_4.fill(value);
    state.widths.side_width_5_9.fill(value);
}

TEST(ComputeNodeWidths, WidthPointsPerTrack) {
    struct Case {
        int32_t track;
        int32_t point_5_9;
    };
    const Case cases[] = {{1, 7}, {2, 7}, {3, 8}, {4, 7}};
    constexpr int32_t kBlock = 5;
    for (const Case& c : cases) {
        auto state = make_state({.block_count = 10, .next_slot = 8});
        state->track_number = c.track;
        fill_block_records(*state);
        fill_widths(*state, -1);
        converter::compute_node_widths(*state, kBlock);
        SCOPED_TRACE(testing::Message() << "track " << c.track);
        for (int32_t j = 0; j < 8; ++j) {
            EXPECT_EQ(state->widths.side_width_0_4[8 * kBlock + j], 10 * j + 2) << "block node " << j;
            EXPECT_EQ(state->widths.side_width_5_9[8 * kBlock + j], 10 * j + c.point_5_9) << "block node " << j;
        }
        EXPECT_EQ(state->widths.side_width_0_4[8 * kBlock - 1], -1);
        EXPECT_EQ(state->widths.side_width_5_9[8 * kBlock - 1], -1);
        EXPECT_EQ(state->widths.side_width_0_4[8 * kBlock + 8], -1);
        EXPECT_EQ(state->widths.side_width_5_9[8 * kBlock + 8], -1);
    }
}

TEST(ComputeNodeWidths, LastBlockFitsAndBlocksBeyondTheTablesWriteNothing) {
    auto state = make_state({.block_count = 187, .next_slot = 8});
    fill_block_records(*state);
    fill_widths(*state, -1);
    converter::compute_node_widths(*state, 186);
    EXPECT_EQ(state->widths.side_width_0_4[1488], 2);
    EXPECT_EQ(state->widths.side_width_5_9[1495], 77);
    EXPECT_EQ(state->widths.side_width_0_4[1496], -1);

    const converter::NodeWidths before = state->widths;
    for (int32_t block : {187, 188, -1, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
        converter::compute_node_widths(*state, block);
        EXPECT_EQ(state->widths.side_width_0_4, before.side_width_0_4) << "block " << block;
        EXPECT_EQ(state->widths.side_width_5_9, before.side_width_5_9) << "block " << block;
    }
}

// ---- compute_node_orientation ------------------------------------------------

TEST(ComputeNodeOrientation, Examples) {
    using Vec = std::array<int8_t, 3>;
    const TriPoint bases[] = {{0, 0, 0}, {-123456, 7890, 4000000}};
    constexpr int32_t kNode = 3;
    for (const TriPoint& base : bases) {
        for (const worked_examples::NodeFrameExample& c : worked_examples::kNodeFrameExamples) {
            auto state = make_state({.block_count = 1, .next_slot = 8});
            state->tri.road_node_table[kNode].position = base;
            state->tri.road_node_table[kNode].bank = c.bank;
            state->tri.road_node_table[kNode + 1].position = {base.x + c.to_next.x, base.y + c.to_next.y,
                                                              base.z + c.to_next.z};
            state->tri.road_node_table[kNode + 1].bank = 5555;
            ColRoadNode record;
            record.up_vector = record.forward_vector = record.lateral_vector = {99, 99, 99};
            converter::compute_node_orientation(*state, kNode, record);
            SCOPED_TRACE(testing::Message() << "to next (" << c.to_next.x << "," << c.to_next.y << "," << c.to_next.z
                                            << "), bank " << c.bank << ", base x " << base.x);
            const auto& v = c.vectors;
            EXPECT_EQ(record.up_vector, (Vec{v[0], v[1], v[2]}));
            EXPECT_EQ(record.forward_vector, (Vec{v[3], v[4], v[5]}));
            EXPECT_EQ(record.lateral_vector, (Vec{v[6], v[7], v[8]}));
        }
    }
}

TEST(ComputeNodeOrientation, NodeWithoutSuccessorInTheTableGetsZeros) {
    auto state = make_state({.block_count = 1, .next_slot = 8});
    state->tri.road_node_table[converter::kRoadNodeCount - 1].position = {1, 2, 3};
    for (int32_t node : {converter::kRoadNodeCount - 1, converter::kRoadNodeCount, -1}) {
        ColRoadNode record;
        record.up_vector = record.forward_vector = record.lateral_vector = {99, 99, 99};
        converter::compute_node_orientation(*state, node, record);
        EXPECT_EQ(record.up_vector, (std::array<int8_t, 3>{})) << "node " << node;
        EXPECT_EQ(record.forward_vector, (std::array<int8_t, 3>{})) << "node " << node;
        EXPECT_EQ(record.lateral_vector, (std::array<int8_t, 3>{})) << "node " << node;
    }
}

}  // namespace

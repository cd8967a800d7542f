/*
 * Checks the four extra blocks of a TRK block, 1278 bytes together, and the vectors computed for
 * the last of them. Some tests place one polygon's vertices and two reference points in a state
 * and compare the six components that come back. The others write all four blocks to a memory sink
 * and read fields at fixed offsets. Both depend on the state's block index: it picks the two
 * reference points whose difference corrects entries 70 to 79, and it is the centre of the
 * neighbour list.
 */
#include "converter/trk/extra_blocks.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/byte_sink.h"
#include "tests/converter/examples/worked_examples.h"
#include "trk_fixture.h"

namespace {

using converter::BlockVertex;
using converter::ConverterState;
using converter::PolygonVector;
using converter::TriPoint;
using trk_test::i16_at;
using trk_test::i32_at;
using trk_test::make_state;

struct Vec {
    int x, y, z;
};

// Polygon table entry i with V[P2] = base, V[P1] = base + U, V[P0] = V[P1] + W.
void place_polygon(ConverterState& state, int i, Vec u, Vec w) {
    // The base must cancel out, because U and W are differences of vertices. A nonzero one exposes
    // code that takes a vertex itself for an edge.
    const BlockVertex base{-3, 4, 100};
    const uint8_t p2 = 11, p1 = 55, p0 = 56;
    state.trk.vertices[p2] = base;
    state.trk.vertices[p1] = BlockVertex{static_cast<int16_t>(base.x + u.x), static_cast<int16_t>(base.y + u.y),
                                         static_cast<int16_t>(base.z + u.z)};
    state.trk.vertices[p0] =
        BlockVertex{static_cast<int16_t>(base.x + u.x + w.x), static_cast<int16_t>(base.y + u.y + w.y),
                    static_cast<int16_t>(base.z + u.z + w.z)};
    state.trk.vertices[12] = BlockVertex{999, -999, 999};  // vertex 3 is not used
    state.trk.polygons[i].vertices = {p0, p1, p2, 12};
}

// Example c at polygon i of block `block`, whose next reference point lies c.step away.
PolygonVector polygon_vector_of(const worked_examples::PolygonVectorExample& c, int block, int i) {
    // Five blocks leave room for reference point block + 1 with both blocks the tests use, 0 and
    // 3.
    auto state = make_state({.block_count = 5, .block_index = block});
    // Large coordinates of mixed sign must not matter, since only the difference between the two
    // reference points may enter the result.
    const TriPoint r{1000000, -7, -2000000};
    state->trk.reference_points[block] = r;
    state->trk.reference_points[block + 1] = {r.x + c.step.x, r.y + c.step.y, r.z + c.step.z};
    place_polygon(*state, i, {c.u.x, c.u.y, c.u.z}, {c.w.x, c.w.y, c.w.z});
    return converter::compute_polygon_normal(*state, i);
}

// Entries 0 and 69 are the ends of the range that ignores the step to the next reference point, so
// examples meant for the last strip are skipped here.
TEST(ComputePolygonNormal, WorkedExamples) {
    for (const auto& c : worked_examples::kPolygonVectorExamples) {
        if (c.last_strip) continue;
        for (int block : {0, 3}) {
            for (int i : {0, 37, 69})
                EXPECT_EQ(polygon_vector_of(c, block, i), c.entry)
                    << i << ": " << c.u.x << "," << c.u.y << "," << c.u.z;
        }
    }
}

// Entries 70 to 79 are the eighth strip of ten lanes. Its far row belongs to the next block and is
// measured from that block's reference point, so U is a true edge only once the step between the
// two points is added.
TEST(ComputePolygonNormal, LastStripAddsTheStepToTheNextReferencePoint) {
    for (const auto& c : worked_examples::kPolygonVectorExamples) {
        if (!c.last_strip) continue;
        for (int block : {0, 3}) {
            for (int i : {70, 75, 79})
                EXPECT_EQ(polygon_vector_of(c, block, i), c.entry) << i << ": step " << c.step.x << "," << c.step.z;
            // Below entry 70 the step is not used.
            worked_examples::PolygonVectorExample without_step = c;
            without_step.step = {0, 0, 0};
            EXPECT_EQ(polygon_vector_of(c, block, 69), polygon_vector_of(without_step, block, 69));
        }
    }
}

TEST(ComputePolygonNormal, StepIsTakenIn32Bits) {
    auto state = make_state({.block_count = 2, .block_index = 0});
    state->trk.reference_points[0] = {INT32_MAX, 0, 0};
    state->trk.reference_points[1] = {INT32_MIN, 0, 0};  // the step wraps to +1
    // U = (0, 0, 10) and W = (10, 0, 0) give U x W = (0, 100, 0), scaled to 32760 along y. A step
    // of 1 vanishes when divided by 256. Taken in 64 bits it would be -4294967295 and would swing
    // U toward -x.
    place_polygon(*state, 70, {0, 0, 10}, {10, 0, 0});
    EXPECT_EQ(converter::compute_polygon_normal(*state, 70), (PolygonVector{0, 32760, 0, 0, 0, 32760}));
}

std::vector<int16_t> neighbour_list(int blocks, int block) {
    auto state = make_state({.block_count = blocks, .block_index = block});
    common::MemorySink trk;
    converter::write_extra_blocks(*state, trk);
    EXPECT_EQ(trk.bytes.size(), 168u + 70 + 72 + 968);
    std::vector<int16_t> list;
    // The list is the second extra block: it starts at byte 168, and an 8-byte header stands
    // before its int16 entries.
    for (int e = 0; e < 31; ++e)
        list.push_back(i16_at(trk.bytes, 168 + 8 + 2 * e));
    return list;
}

TEST(ExtraBlocks, NeighbourListsWrapAroundTheTrack) {
    // The block itself comes first, then one pair for each distance from 1 to 15, the block ahead
    // before the one behind, both modulo the block count. From block 0 of 150, distance 2 gives 2
    // and 148.
    EXPECT_EQ(neighbour_list(150, 0),
              (std::vector<int16_t>{0,   1, 149, 2,  148, 3,  147, 4,  146, 5,  145, 6,  144, 7,  143, 8,
                                    142, 9, 141, 10, 140, 11, 139, 12, 138, 13, 137, 14, 136, 15, 135}));
    EXPECT_EQ(neighbour_list(150, 149),
              (std::vector<int16_t>{149, 0, 148, 1, 147, 2,  146, 3,  145, 4,  144, 5,  143, 6,  142, 7,
                                    141, 8, 140, 9, 139, 10, 138, 11, 137, 12, 136, 13, 135, 14, 134}));
    EXPECT_EQ(neighbour_list(150, 70),
              (std::vector<int16_t>{70, 71, 69, 72, 68, 73, 67, 74, 66, 75, 65, 76, 64, 77, 63, 78,
                                    62, 79, 61, 80, 60, 81, 59, 82, 58, 83, 57, 84, 56, 85, 55}));
    // Tracks shorter than the list repeat blocks instead of ending early. With ten blocks,
    // distance 5 gives block 5 twice and distance 10 gives block 0 twice.
    EXPECT_EQ(neighbour_list(10, 0), (std::vector<int16_t>{0, 1, 9, 2, 8, 3, 7, 4, 6, 5, 5, 6, 4, 7, 3, 8,
                                                           2, 9, 1, 0, 0, 1, 9, 2, 8, 3, 7, 4, 6, 5, 5}));
    EXPECT_EQ(neighbour_list(1, 0), std::vector<int16_t>(31, 0));
    // With two blocks, an odd distance lands on the other block in both directions and an even one
    // on the block itself.
    EXPECT_EQ(neighbour_list(2, 1), (std::vector<int16_t>{1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1,
                                                          1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0}));
}

// Each header holds an int32 byte size and two int16 fields, the second being the entry count. The
// size includes the header: 8 + 80 x 2 = 168, 8 + 31 x 2 = 70, 8 + 8 x 8 = 72 and 8 + 80 x 12 =
// 968.
TEST(ExtraBlocks, FixedListsAndHeaders) {
    auto state = make_state({.block_count = 3, .block_index = 1});
    common::MemorySink trk;
    converter::write_extra_blocks(*state, trk);
    const auto& bytes = trk.bytes;
    ASSERT_EQ(bytes.size(), 1278u);

    EXPECT_EQ(i32_at(bytes, 0), 168);
    EXPECT_EQ(i16_at(bytes, 4), 5);
    EXPECT_EQ(i16_at(bytes, 6), 80);
    // Polygon i lies on lane i % 10; lanes 0, 1, 2 and 5, 6, 7 are flagged.
    for (int i = 0; i < 80; ++i) {
        EXPECT_EQ(bytes[8 + 2 * i], i);
        EXPECT_EQ(bytes[8 + 2 * i + 1], i % 5 < 3 ? 1 : 0) << i;
    }

    EXPECT_EQ(i32_at(bytes, 168), 70);
    EXPECT_EQ(i16_at(bytes, 172), 4);
    EXPECT_EQ(i16_at(bytes, 174), 31);

    EXPECT_EQ(i32_at(bytes, 238), 72);
    EXPECT_EQ(i16_at(bytes, 242), 6);
    EXPECT_EQ(i16_at(bytes, 244), 8);
    // There is one 8-byte entry for each strip, and its first byte is the strip's first polygon,
    // from 0 to 70 in tens.
    for (int k = 0; k < 8; ++k) {
        const std::vector<uint8_t> entry(bytes.begin() + 246 + 8 * k, bytes.begin() + 254 + 8 * k);
        EXPECT_EQ(entry, (std::vector<uint8_t>{static_cast<uint8_t>(10 * k), 0, 10, 2, 255, 255, 255, 255})) << k;
    }

    EXPECT_EQ(i32_at(bytes, 310), 968);
    EXPECT_EQ(i16_at(bytes, 314), 13);
    EXPECT_EQ(i16_at(bytes, 316), 80);
}

TEST(ExtraBlocks, PolygonVectorListHoldsTheEightyEntriesInOrder) {
    auto state = make_state({.block_count = 3, .block_index = 1});
    // Equal reference points make the step zero, so entries 70 to 79 can be checked by the same
    // rule as the rest.
    state->trk.reference_points[1] = {0, 0, 0};
    state->trk.reference_points[2] = {0, 0, 0};
    for (int i = 0; i < 80; ++i) {
        // Polygon i runs along x, y or z by turns, with W across it.
        const Vec u = i % 3 == 0 ? Vec{i + 1, 0, 0} : i % 3 == 1 ? Vec{0, -(i + 1), 0} : Vec{0, 0, i + 1};
        // The length of U grows with i while the expected length stays 32760, so scaling is tested
        // too. Neighbouring entries differ in direction, so a list shifted by one entry fails.
        const Vec w = i % 3 == 0 ? Vec{0, 0, 3} : i % 3 == 1 ? Vec{2, 0, 0} : Vec{0, 5, 0};
        // Later polygons reuse these vertices, so entry i is checked at once.
        const uint8_t p2 = static_cast<uint8_t>(i), p1 = static_cast<uint8_t>(i + 1), p0 = 98;
        state->trk.vertices[p2] = BlockVertex{0, 0, 0};
        state->trk.vertices[p1] =
            BlockVertex{static_cast<int16_t>(u.x), static_cast<int16_t>(u.y), static_cast<int16_t>(u.z)};
        state->trk.vertices[p0] = BlockVertex{static_cast<int16_t>(u.x + w.x), static_cast<int16_t>(u.y + w.y),
                                              static_cast<int16_t>(u.z + w.z)};
        state->trk.polygons[i].vertices = {p0, p1, p2, 0};
        const PolygonVector vector = converter::compute_polygon_normal(*state, i);
        // U x W: x cross z is -y, -y cross x is +z, z cross y is -x.
        const PolygonVector expected = i % 3 == 0   ? PolygonVector{0, -32760, 0, 32760, 0, 0}
                                       : i % 3 == 1 ? PolygonVector{0, 0, 32760, 0, -32760, 0}
                                                    : PolygonVector{-32760, 0, 0, 0, 0, 32760};
        EXPECT_EQ(vector, expected) << i;
        common::MemorySink trk;
        converter::write_extra_blocks(*state, trk);
        // Entry 0 is at byte 318: 310 bytes of earlier extra blocks, then the 8-byte header.
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(i16_at(trk.bytes, 318 + 12 * i + 2 * c), expected[c]) << i;
    }
}

// In the last block the last strip ends on block 0's first row, and its edge
// along the road is corrected by the step to block 0's reference point.
TEST(ExtraBlocks, LastBlockCorrectsTowardBlockZero) {
    trk_test::TriDesc desc = trk_test::simple_track(2);
    // Nodes 4 and 12 are the reference points of blocks 0 and 1, as node 8b + 4 is for block b.
    desc.nodes[4].position = {51200, 0, 512};
    desc.nodes[12].position = {76800, 0, 512};
    for (int k = 0; k < 11; ++k) {
        desc.blocks[0].node_rows[0][k] = {51200, 0, 512 + 256 * k};             // vertex (0, 0, k)
        desc.blocks[1].node_rows[7][k] = {76800 - 256 * 50, 0, 512 + 256 * k};  // vertex (-50, 0, k)
    }
    ConverterState state;
    state.track_number = 1;
    const std::vector<uint8_t> trk = trk_test::convert(state, desc);
    // U = (0, 0, 0) - (-50, 0, 0) + (51200 - 76800) / 256 = (-50, 0, 0); W runs
    // along z, toward +z on lanes 0..4 and toward -z on lanes 5..9.
    const size_t list = trk_test::block_offset(2, 1) + 2128 + 8;
    // Without the correction U would be (50, 0, 0) and both vectors would change sign, so a
    // missing step cannot go unnoticed.
    for (int lane = 0; lane < 10; ++lane) {
        const int16_t ny = lane < 5 ? 32760 : -32760;
        const PolygonVector expected{0, ny, 0, -32760, 0, 0};
        PolygonVector entry;
        for (int c = 0; c < 6; ++c)
            entry[c] = i16_at(trk, list + 12 * (70 + lane) + 2 * c);
        EXPECT_EQ(entry, expected) << lane;
    }
}

}  // namespace

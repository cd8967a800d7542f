#include "converter/trk/block_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <memory>

#include "common/byte_sink.h"
#include "trk_fixture.h"

namespace {

using converter::BlockVertex;
using converter::ConverterState;
using converter::PointRow;
using converter::TriPoint;
using converter::VertexRow;
using trk_test::block_offset;
using trk_test::convert;
using trk_test::i16_at;
using trk_test::make_state;
using trk_test::TriDesc;
using trk_test::wrap32;

BlockVertex vertex_at(const std::vector<uint8_t>& trk, int blocks, int b, int v) {
    const size_t at = block_offset(blocks, b) + 88 + 6 * v;
    return BlockVertex{i16_at(trk, at), i16_at(trk, at + 2), i16_at(trk, at + 4)};
}

TEST(PackVertexRow, DividesTowardZeroAndSaturates) {
    struct Case {
        int64_t difference;
        int16_t vertex;
    };
    const Case cases[] = {
        {0, 0},
        {255, 0},
        {-255, 0},
        {256, 1},
        {511, 1},
        {-256, -1},
        {-257, -1},
        {-512, -2},
        {8388607, 32767},
        {8388608, 32767},
        {8388863, 32767},
        {INT32_MAX, 32767},
        {-8388608, -32768},
        {-8388609, -32768},
        {-8388864, -32768},
        {INT32_MIN, -32768},
    };
    const TriPoint references[] = {{0, 0, 0}, {1000, -2000, 77}, {-5, 123456, -987654}};
    auto state = make_state();
    for (const TriPoint& ref : references) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.difference);
            PointRow source{};
            for (int k = 0; k < 11; ++k) {
                source[k] = {wrap32(ref.x + c.difference), wrap32(ref.y - 256 * k), wrap32(ref.z + c.difference)};
            }
            VertexRow row;
            converter::pack_vertex_row(*state, ref, source, row);
            for (int k = 0; k < 11; ++k) {
                EXPECT_EQ(row[k], (BlockVertex{c.vertex, static_cast<int16_t>(-k), c.vertex})) << k;
            }
        }
    }
    // The difference is taken in 32 bits: INT32_MAX against -1 wraps to INT32_MIN.
    PointRow source{};
    source[3] = {INT32_MAX, INT32_MIN, 0};
    VertexRow row;
    converter::pack_vertex_row(*state, TriPoint{-1, 1, 0}, source, row);
    EXPECT_EQ(row[3], (BlockVertex{-32768, 32767, 0}));
}

TEST(PackVertexRow, Track3LiftsPoint5InTwoStretchesOfBlocks) {
    struct Case {
        int track;
        int32_t block;
        int32_t x1;  // point 4 has x = 1000
        bool patched;
    };
    const Case cases[] = {
        {3, 8, 1001, true},   {3, 13, 5000, true},  {3, 10, 1001, true},  {3, 8, 1000, false},  {3, 8, 999, false},
        {3, 7, 1001, false},  {3, 14, 1001, false}, {3, 40, 999, true},   {3, 44, -5000, true}, {3, 42, 999, true},
        {3, 40, 1000, false}, {3, 40, 1001, false}, {3, 39, 999, false},  {3, 45, 999, false},  {3, 0, 1001, false},
        {3, 26, 999, false},  {1, 8, 1001, false},  {2, 10, 1001, false}, {4, 13, 1001, false}, {1, 40, 999, false},
        {2, 42, 999, false},  {4, 44, 999, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "track " << c.track << " block " << c.block << " x1 " << c.x1);
        auto state = make_state({.track = c.track});
        state->trk.block_header.block_index = c.block;
        PointRow source{};
        for (int k = 0; k < 12; ++k)
            source[k] = {2560 * k, 512 * k + 7, -256 * k};
        source[1].x = c.x1;
        source[4] = {1000, 5120, -2560};
        const PointRow original = source;
        const TriPoint ref{256, 0, -256};
        VertexRow row;
        converter::pack_vertex_row(*state, ref, source, row);
        for (int k = 0; k < 12; ++k) {
            if (k == 5 && c.patched) {
                EXPECT_EQ(source[5], (TriPoint{1000, 5120 + 65536, -2560}));
            } else {
                EXPECT_EQ(source[k], original[k]) << k;
            }
        }
        // (1000 - 256) / 256 = 2, (70656 - 0) / 256 = 276, (-2560 + 256) / 256 = -9.
        const BlockVertex unpatched{static_cast<int16_t>((12800 - 256) / 256), static_cast<int16_t>(2567 / 256),
                                    static_cast<int16_t>((-1280 + 256) / 256)};
        EXPECT_EQ(row[5], c.patched ? (BlockVertex{2, 276, -9}) : unpatched);
        EXPECT_EQ(row[4], (BlockVertex{2, 20, -9}));
    }
}

TEST(PackVertexRow, Track3LiftWrapsIn32Bits) {
    auto state = make_state({.track = 3});
    state->trk.block_header.block_index = 9;
    PointRow source{};
    source[1].x = 10;
    source[4] = {0, INT32_MAX - 100, 0};
    VertexRow row;
    converter::pack_vertex_row(*state, TriPoint{0, 0, 0}, source, row);
    EXPECT_EQ(source[5].y, wrap32(int64_t{INT32_MAX} - 100 + 65536));
    EXPECT_EQ(row[5].y, -32768);
}

// Source point k of block node j (8 = end_row) of block b, against the
// reference point of its vertex row: x, y and z encode (b, j, k), and the
// remainders check the direction of truncation.
TriPoint coded_point(const TriPoint& ref, int b, int j, int k) {
    return TriPoint{ref.x + 256 * (100 * b + 10 * j + k) + 100, ref.y + 256 * (j - 4 - b),
                    ref.z - 256 * (k + 11 * j) - 100};
}
BlockVertex coded_vertex(int b, int j, int k) {
    return BlockVertex{static_cast<int16_t>(100 * b + 10 * j + k), static_cast<int16_t>(j - 4 - b),
                       static_cast<int16_t>(-(k + 11 * j))};
}

TriDesc coded_track(int blocks) {
    TriDesc desc = trk_test::simple_track(blocks);
    for (int b = 0; b < blocks; ++b)
        desc.nodes[8 * b + 4].position = {-40000 * b + 3, 1000 * b - 9, 77777 * b + 1};
    for (int b = 0; b < blocks; ++b) {
        const TriPoint& ref = desc.nodes[8 * b + 4].position;
        const TriPoint& next = desc.nodes[8 * ((b + 1) % blocks) + 4].position;
        for (int k = 0; k < 11; ++k) {
            for (int j = 0; j < 8; ++j)
                desc.blocks[b].node_rows[j][k] = coded_point(ref, b, j, k);
            desc.blocks[b].end_row[k] = coded_point(next, b, 8, k);
        }
    }
    return desc;
}

// The block node of vertex rows 0..8, from the row bases of the strips
// (11: node 0, 22: node 4, ..., 0: node 8 of the next block).
const int kRowNode[9] = {8, 0, 4, 2, 6, 1, 3, 5, 7};

TEST(BlockVertices, NineRowsFromTheBlockNodesAndTheLoopCloses) {
    for (int blocks : {1, 2, 3, 9}) {
        SCOPED_TRACE(blocks);
        auto state = make_state();
        const auto trk = convert(*state, coded_track(blocks));
        for (int b = 0; b < blocks; ++b) {
            for (int r = 0; r < 9; ++r) {
                for (int k = 0; k < 11; ++k) {
                    // The last block's row 0 is block 0's row 1 (block node 0),
                    // stored against block 0's reference point.
                    const BlockVertex expected =
                        (r == 0 && b == blocks - 1) ? coded_vertex(0, 0, k) : coded_vertex(b, kRowNode[r], k);
                    EXPECT_EQ(vertex_at(trk, blocks, b, 11 * r + k), expected) << b << " " << r << " " << k;
                }
            }
        }
        // Byte for byte: the last block's row 0 is block 0's row 1.
        const size_t last = block_offset(blocks, blocks - 1) + 88;
        const size_t first = block_offset(blocks, 0) + 88 + 66;
        EXPECT_TRUE(std::equal(trk.begin() + last, trk.begin() + last + 66, trk.begin() + first));
    }
}

TEST(BlockVertices, EveryTrackSavesItsOwnFirstRow) {
    auto state = make_state();
    convert(*state, coded_track(3));
    TriDesc second = coded_track(2);
    for (int k = 0; k < 11; ++k)
        second.blocks[0].node_rows[0][k].y += 256 * 50;
    const auto trk = convert(*state, second);
    for (int k = 0; k < 11; ++k) {
        BlockVertex expected = coded_vertex(0, 0, k);
        expected.y = static_cast<int16_t>(expected.y + 50);
        EXPECT_EQ(vertex_at(trk, 2, 1, k), expected) << k;
    }
}

TEST(BlockVertices, Track3PatchesEveryRowOfItsBlocks) {
    const int blocks = 47;  // block 45 is not the last, whose row 0 is replaced
    TriDesc desc = coded_track(blocks);
    // Point 1 lies beyond point 4 in x in blocks 7, 8, 13, 14 and short of it in
    // blocks 39, 40, 44, 45.
    for (int b : {7, 8, 13, 14, 39, 40, 44, 45}) {
        for (int j = 0; j < 9; ++j) {
            PointRow& row = j < 8 ? desc.blocks[b].node_rows[j] : desc.blocks[b].end_row;
            row[1].x = b < 20 ? row[4].x + 1 : row[4].x - 1;
        }
    }
    for (int track : {3, 1}) {
        SCOPED_TRACE(track);
        auto state = make_state({.track = track});
        const auto trk = convert(*state, desc);
        for (int b : {7, 8, 13, 14, 39, 40, 44, 45}) {
            const bool patched = track == 3 && (b == 8 || b == 13 || b == 40 || b == 44);
            for (int r = 0; r < 9; ++r) {
                const BlockVertex v4 = vertex_at(trk, blocks, b, 11 * r + 4);
                const BlockVertex v5 = vertex_at(trk, blocks, b, 11 * r + 5);
                const BlockVertex expected = patched ? BlockVertex{v4.x, static_cast<int16_t>(v4.y + 256), v4.z}
                                                     : coded_vertex(b, kRowNode[r], 5);
                EXPECT_EQ(v5, expected) << b << " " << r;
            }
        }
    }
}

// One polygon of each strip, worked out by hand for the track below: strip s
// (1..14) on `lane`, its texture number and its four vertex numbers (end row
// base + second point, end + first, start + first, start + second).
struct PolygonCase {
    int strip;
    int lane;
    int16_t texture;
    std::array<uint8_t, 4> vertices;
};
// Record 0 gives slot 8 + 7 lane, record 1 slot 78 + 7 lane (see below); the
// texture number is slot - 8 + variant.
const PolygonCase kPolygonCases[] = {
    {1, 0, 0, {23, 22, 11, 12}},     // low, variant 0, rows 11 -> 22, first record
    {2, 1, 77, {2, 1, 23, 24}},      // low, variant 0, rows 22 -> 0, second record
    {3, 2, 16, {36, 35, 13, 14}},    // medium, variant 2, 11 -> 33
    {4, 3, 22, {26, 25, 36, 37}},    // medium, variant 1, 33 -> 22
    {5, 4, 100, {49, 48, 26, 27}},   // medium, variant 2, 22 -> 44, second record
    {6, 5, 106, {0, 6, 50, 44}},     // medium, variant 1, 44 -> 0; lane 5 runs from point 6 to point 0
    {7, 6, 48, {61, 62, 18, 17}},    // high, variant 6, 11 -> 55
    {8, 7, 54, {40, 41, 63, 62}},    // high, variant 5, 55 -> 33
    {9, 8, 60, {74, 75, 42, 41}},    // high, variant 4, 33 -> 66
    {10, 9, 66, {31, 32, 76, 75}},   // high, variant 3, 66 -> 22
    {11, 0, 76, {78, 77, 22, 23}},   // high, variant 6, 22 -> 77, second record
    {12, 5, 110, {44, 50, 83, 77}},  // high, variant 5, 77 -> 44
    {13, 9, 137, {97, 98, 54, 53}},  // high, variant 4, 44 -> 88
    {14, 4, 101, {5, 4, 92, 93}},    // high, variant 3, 88 -> 0
};

TEST(BlockPolygons, FourteenStripsOverTheVertexRows) {
    const int blocks = 3;
    TriDesc desc = trk_test::simple_track(blocks);
    for (auto& block : desc.blocks) {
        for (int lane = 0; lane < 10; ++lane)
            block.lane_textures[1][lane] = static_cast<int8_t>(9 - lane);
    }
    auto state = make_state();
    const auto trk = convert(*state, desc);
    // Record 0 gives ids 0..4 on side 0 and 5..9 on side 1: slots 8 .. 71 in
    // lane order; record 1 then ids 9..5 and 4..0 on the other sides: 78 .. 141.
    auto polygon_at = [&](int b, int p) { return block_offset(blocks, b) + 682 + 8 * static_cast<size_t>(p); };
    for (int b = 0; b < blocks; ++b) {
        for (const PolygonCase& c : kPolygonCases) {
            SCOPED_TRACE(testing::Message() << "block " << b << " strip " << c.strip << " lane " << c.lane);
            const size_t at = polygon_at(b, 10 * (c.strip - 1) + c.lane);
            EXPECT_EQ(i16_at(trk, at), c.texture);
            EXPECT_EQ(std::vector<uint8_t>(trk.begin() + at + 4, trk.begin() + at + 8),
                      std::vector<uint8_t>(c.vertices.begin(), c.vertices.end()));
        }
        // Every polygon: the second word -1, four corners on two vertex rows,
        // the corners 1 and 2 on the same point of their rows, 0 and 3 too.
        for (int p = 0; p < 140; ++p) {
            SCOPED_TRACE(testing::Message() << "block " << b << " polygon " << p);
            const size_t at = polygon_at(b, p);
            EXPECT_EQ(i16_at(trk, at + 2), -1);
            const uint8_t* v = trk.data() + at + 4;
            EXPECT_EQ(v[0] / 11, v[1] / 11);
            EXPECT_EQ(v[2] / 11, v[3] / 11);
            EXPECT_NE(v[0] / 11, v[2] / 11);
            EXPECT_EQ(v[1] % 11, v[2] % 11);
            EXPECT_EQ(v[0] % 11, v[3] % 11);
        }
        // Each level runs from vertex row 1 (block node 0) to row 0 (block
        // node 8), every strip starting on the row where the one before ended.
        for (auto [first, last] : {std::pair{0, 1}, std::pair{2, 5}, std::pair{6, 13}}) {
            for (int s = first; s <= last; ++s) {
                const size_t at = polygon_at(b, 10 * s);
                const int start = trk[at + 4 + 2] / 11;
                const int end = trk[at + 4 + 1] / 11;
                EXPECT_EQ(start, s == first ? 1 : trk[polygon_at(b, 10 * (s - 1)) + 4 + 1] / 11) << b << " " << s;
                if (s == last) {
                    EXPECT_EQ(end, 0) << b << " " << s;
                }
            }
        }
        // The same textures in every block give the same polygons.
        EXPECT_TRUE(std::equal(trk.begin() + polygon_at(b, 0), trk.begin() + polygon_at(b, 140),
                               trk.begin() + polygon_at(0, 0)))
            << b;
    }
    EXPECT_EQ(state->slots.next_slot, 148);
    EXPECT_EQ(state->slots.max_texture_id, 9);
    // The polygon table keeps the last block's high-detail strips, 7 to 14.
    for (int p = 0; p < 80; ++p) {
        const converter::BlockPolygon& polygon = state->trk.polygons[p];
        const size_t at = polygon_at(blocks - 1, 60 + p);
        EXPECT_EQ(polygon.texture, i16_at(trk, at)) << p;
        EXPECT_EQ(polygon.unused, -1) << p;
        EXPECT_EQ(std::vector<uint8_t>(polygon.vertices.begin(), polygon.vertices.end()),
                  std::vector<uint8_t>(trk.begin() + at + 4, trk.begin() + at + 8))
            << p;
    }
}

TriDesc track_with_textures(const std::vector<std::array<std::array<int8_t, 10>, 2>>& textures) {
    TriDesc desc = trk_test::simple_track(static_cast<int>(textures.size()));
    for (size_t b = 0; b < textures.size(); ++b)
        desc.blocks[b].lane_textures = textures[b];
    return desc;
}

TEST(TextureSlots, OneSlotPerSideAndIdInTheOrderMet) {
    {
        // Worked by hand: 3 on lanes 0..4, 4 on lanes 5..9, in both records.
        const std::array<int8_t, 10> lanes = {3, 3, 3, 3, 3, 4, 4, 4, 4, 4};
        auto state = make_state();
        const auto trk = convert(*state, track_with_textures({{lanes, lanes}}));
        EXPECT_EQ(state->slots.slots_lanes_0_4[3], 8);
        EXPECT_EQ(state->slots.slots_lanes_5_9[4], 15);
        EXPECT_EQ(state->slots.next_slot, 22);
        EXPECT_EQ(state->slots.max_texture_id, 4);
        for (int lane = 0; lane < 10; ++lane) {
            EXPECT_EQ(i16_at(trk, block_offset(1, 0) + 682 + 8 * (60 + lane)), lane < 5 ? 6 : 13) << lane;
        }
    }
    {
        // Id 12 on lane 2 and lane 7: two slots. Id 0 is an ordinary id. The
        // second block meets only pairs already given, then two new ones.
        const std::array<int8_t, 10> first = {10, 11, 12, 13, 14, 15, 16, 12, 17, 18};
        const std::array<int8_t, 10> second = {12, 11, 20, 21, 22, 12, 23, 24, 25, 10};
        const std::array<int8_t, 10> zeros = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        auto state = make_state();
        convert(*state, track_with_textures({{first, second}, {second, first}, {zeros, first}}));
        const auto& side0 = state->slots.slots_lanes_0_4;
        const auto& side1 = state->slots.slots_lanes_5_9;
        EXPECT_EQ(side0[10], 8);
        EXPECT_EQ(side0[11], 15);
        EXPECT_EQ(side0[12], 22);
        EXPECT_EQ(side0[13], 29);
        EXPECT_EQ(side0[14], 36);
        EXPECT_EQ(side1[15], 43);
        EXPECT_EQ(side1[16], 50);
        EXPECT_EQ(side1[12], 57);
        EXPECT_EQ(side1[17], 64);
        EXPECT_EQ(side1[18], 71);
        EXPECT_EQ(side0[20], 78);
        EXPECT_EQ(side0[21], 85);
        EXPECT_EQ(side0[22], 92);
        EXPECT_EQ(side1[23], 99);
        EXPECT_EQ(side1[24], 106);
        EXPECT_EQ(side1[25], 113);
        EXPECT_EQ(side1[10], 120);
        EXPECT_EQ(side0[0], 127);
        EXPECT_EQ(side1[0], 134);
        EXPECT_EQ(state->slots.next_slot, 141);
        EXPECT_EQ(state->slots.max_texture_id, 25);
        int given = 0;
        for (int t = 0; t < converter::kTextureIdCount; ++t)
            given += (side0[t] != 0) + (side1[t] != 0);
        EXPECT_EQ(given, 19);
    }
    {
        // The same id on lanes 0..4 of many blocks keeps one slot.
        const std::array<int8_t, 10> lanes = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
        auto state = make_state();
        convert(*state, track_with_textures(std::vector(20, std::array{lanes, lanes})));
        EXPECT_EQ(state->slots.slots_lanes_0_4[7], 8);
        EXPECT_EQ(state->slots.slots_lanes_5_9[7], 15);
        EXPECT_EQ(state->slots.next_slot, 22);
    }
    {
        // Only id 0: max_texture_id stays at the 0 the driver set.
        const std::array<int8_t, 10> zeros{};
        auto state = make_state();
        state->slots.max_texture_id = 0;
        const auto trk = convert(*state, track_with_textures({{zeros, zeros}}));
        EXPECT_EQ(state->slots.max_texture_id, 0);
        EXPECT_EQ(state->slots.next_slot, 22);
        EXPECT_EQ(i16_at(trk, block_offset(1, 0) + 682), 0);
        EXPECT_EQ(i16_at(trk, block_offset(1, 0) + 682 + 8 * 5), 7);
    }
    {
        // The largest id possible.
        const std::array<int8_t, 10> lanes = {127, 0, 0, 0, 0, 127, 0, 0, 0, 0};
        auto state = make_state();
        convert(*state, track_with_textures({{lanes, lanes}}));
        EXPECT_EQ(state->slots.max_texture_id, 127);
        EXPECT_EQ(state->slots.slots_lanes_0_4[127], 8);
        EXPECT_EQ(state->slots.slots_lanes_5_9[127], 22);
    }
}

TEST(EmitPolygonStrip, AppendsTenPolygonsAtItsTablePosition) {
    const int kEndSecond[10] = {23, 24, 25, 26, 27, 22, 28, 29, 30, 31};
    auto state = make_state();
    state->slots.next_slot = 8;
    for (int lane = 0; lane < 10; ++lane)
        state->tri.block_record_buffer[1].lane_textures[lane] = 2;
    common::MemorySink trk;
    converter::emit_polygon_strip(*state, trk, 5, 30, 66, 22, 1);
    ASSERT_EQ(trk.bytes.size(), 80u);
    for (int lane = 0; lane < 10; ++lane) {
        const int slot = lane < 5 ? 8 : 15;
        EXPECT_EQ(i16_at(trk.bytes, 8 * lane), slot - 8 + 5);
        EXPECT_EQ(state->trk.polygons[30 + lane].texture, slot - 8 + 5);
        // End row 22 and start row 66, each plus the lane's second point.
        EXPECT_EQ(state->trk.polygons[30 + lane].vertices[0], kEndSecond[lane]);
        EXPECT_EQ(state->trk.polygons[30 + lane].vertices[3], kEndSecond[lane] + 44);
    }
    EXPECT_EQ(state->trk.polygons[29].vertices[0], 0);
    EXPECT_EQ(state->trk.polygons[40].vertices[0], 0);
}

}  // namespace

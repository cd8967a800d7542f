#include "converter/trk/trk_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_sink.h"
#include "converter/trk/tri_reader.h"
#include "formats/trk_layout.h"
#include "trk_fixture.h"

namespace {

using converter::ConverterState;
using converter::TriPoint;
using trk_test::block_offset;
using trk_test::convert;
using trk_test::i16_at;
using trk_test::i32_at;
using trk_test::make_state;
using trk_test::TriDesc;
using trk_test::wrap32;

// A superblock header read back: blocks_in_superblock blocks, each block at
// the offset the one before starts at plus that block's size, the superblock's
// size the sum; the offsets past its blocks are left alone.
void expect_superblock_header(const std::vector<uint8_t>& trk, size_t at, int blocks_in_it) {
    EXPECT_EQ(i32_at(trk, at + 4), blocks_in_it);
    EXPECT_EQ(i32_at(trk, at + 8), 0);
    int32_t offset = 44;
    for (int j = 0; j < blocks_in_it; ++j) {
        EXPECT_EQ(i32_at(trk, at + 12 + 4 * j), offset) << j;
        const int32_t block_size = i32_at(trk, at + static_cast<size_t>(offset));
        EXPECT_EQ(block_size, 3096) << j;
        offset += block_size;
    }
    EXPECT_EQ(i32_at(trk, at), offset);
}

// For every block count: the header, the tables and the superblocks walked
// from the offsets the file holds, each superblock beginning where the one
// before ends and the last ending with the file.
TEST(WriteTrk, FileFrameFollowsTheLayoutForEveryBlockCount) {
    for (int blocks : {0, 1, 2, 7, 8, 9, 15, 16, 17, 64, 187}) {
        SCOPED_TRACE(blocks);
        const TriDesc desc = trk_test::simple_track(blocks);
        auto state = make_state();
        const std::vector<uint8_t> trk = convert(*state, desc);
        ASSERT_EQ(trk.size(), static_cast<size_t>(formats::trk_file_size(blocks)));

        EXPECT_EQ(std::string(trk.begin(), trk.begin() + 4), "TRAC");
        for (size_t i = 0; i < formats::kTrkHeaderWords.size(); ++i)
            EXPECT_EQ(i32_at(trk, 4 + 4 * i), formats::kTrkHeaderWords[i]) << i;
        const int s_count = i32_at(trk, 24);
        EXPECT_EQ(i32_at(trk, 28), blocks);
        EXPECT_GE(8 * s_count, blocks);
        EXPECT_LT(8 * (s_count - 1), blocks);

        // The three tables, one after the other, then superblock 0.
        const size_t points = 32 + 4 * static_cast<size_t>(s_count);
        const size_t index = points + 12 * static_cast<size_t>(blocks);
        size_t superblock = index + 2 * static_cast<size_t>(blocks);
        for (int s = 0; s < s_count; ++s) {
            EXPECT_EQ(i32_at(trk, 32 + 4 * s), static_cast<int32_t>(superblock)) << s;
            expect_superblock_header(trk, superblock, std::min(8, blocks - 8 * s));
            superblock += static_cast<size_t>(i32_at(trk, superblock));
        }
        EXPECT_EQ(superblock, trk.size());
        for (int b = 0; b < blocks; ++b) {
            const TriPoint& p = desc.nodes[8 * b + 4].position;
            const size_t at = points + 12 * b;
            EXPECT_EQ((TriPoint{i32_at(trk, at), i32_at(trk, at + 4), i32_at(trk, at + 8)}), p) << b;
            EXPECT_EQ(i16_at(trk, index + 2 * b), b / 8) << b;
        }
        if (blocks > 0) {
            EXPECT_EQ(state->trk.reference_points[blocks], state->trk.reference_points[0]);
            EXPECT_EQ(state->trk.reference_points[blocks - 1], desc.nodes[8 * blocks - 4].position);
        }
    }
}

// Worked examples of small tracks: the file size where it is given, and
// int32 and int16 fields at their file offsets.
struct WorkedTrk {
    int blocks;
    std::optional<size_t> size;
    std::vector<std::pair<size_t, int32_t>> i32s;
    std::vector<std::pair<size_t, int16_t>> i16s;
};
const WorkedTrk kWorkedTrks[] = {
    {0, 32, {}, {}},
    // The five constant header words, then superblock 0 right after the tables.
    {1,
     3190,
     {{4, 22},
      {8, 0xE000},
      {12, 0x2000},
      {16, 0x30000},
      {20, 0x38000},
      {24, 1},
      {28, 1},
      {32, 50},
      {50, 3140},
      {54, 1},
      {58, 0},
      {62, 44}},
     {}},
    {8,
     std::nullopt,
     {{32 + 4 + 14 * 8, 24812},
      {32 + 4 + 14 * 8 + 12 + 4 * 0, 44},
      {32 + 4 + 14 * 8 + 12 + 4 * 1, 3140},
      {32 + 4 + 14 * 8 + 12 + 4 * 2, 6236},
      {32 + 4 + 14 * 8 + 12 + 4 * 3, 9332},
      {32 + 4 + 14 * 8 + 12 + 4 * 4, 12428},
      {32 + 4 + 14 * 8 + 12 + 4 * 5, 15524},
      {32 + 4 + 14 * 8 + 12 + 4 * 6, 18620},
      {32 + 4 + 14 * 8 + 12 + 4 * 7, 21716}},
     {}},
    {9, 28118, {{32, 166}, {36, 24978}, {24978, 3140}, {24978 + 4, 1}, {24978 + 8, 0}, {24978 + 12, 44}}, {}},
    // superblock_of_block of blocks 15 and 16 (three superblocks).
    {17, std::nullopt, {}, {{32 + 4 * 3 + 12 * 17 + 2 * 15, 1}, {32 + 4 * 3 + 12 * 17 + 2 * 16, 2}}},
    // Two full superblocks: tables end at 32 + 8 + 224 = 264; superblock 1 at 264 + 24812.
    {16, 49888, {{24, 2}, {32, 264}, {36, 25076}, {25076, 24812}, {25076 + 4, 8}}, {}},
    // The longest track: 24 superblocks, tables end at 32 + 96 + 2618 = 2746; the
    // last superblock, of 3 blocks (9332 bytes), at 2746 + 23 * 24812 = 573422.
    {187, 582754, {{24, 24}, {28, 187}, {32, 2746}, {32 + 4 * 23, 573422}, {573422, 9332}, {573422 + 4, 3}}, {}},
};

TEST(WriteTrk, WorkedExamplesOfSmallTracks) {
    for (const WorkedTrk& c : kWorkedTrks) {
        auto state = make_state();
        const auto trk = convert(*state, trk_test::simple_track(c.blocks));
        if (c.size) {
            EXPECT_EQ(trk.size(), *c.size) << c.blocks << " blocks";
        }
        for (const auto& [offset, value] : c.i32s)
            EXPECT_EQ(i32_at(trk, offset), value) << c.blocks << " blocks, offset " << offset;
        for (const auto& [offset, value] : c.i16s)
            EXPECT_EQ(i16_at(trk, offset), value) << c.blocks << " blocks, offset " << offset;
    }
}

// Slots past a short last superblock's blocks keep what an earlier superblock
// of the run, of this track or an earlier one, put there; 0 if none had as many.
TEST(WriteTrk, ShortLastSuperblockKeepsEarlierSlots) {
    auto slots_of_last = [](const std::vector<uint8_t>& trk, int blocks) {
        const int s_last = (blocks - 1) / 8;
        const size_t at = static_cast<size_t>(i32_at(trk, 32 + 4 * s_last));
        std::vector<int32_t> slots;
        for (int j = 0; j < 8; ++j)
            slots.push_back(i32_at(trk, at + 12 + 4 * j));
        return slots;
    };
    // Blocks j of a superblock at 44 + 3096 j.
    const std::vector<int32_t> three = {44, 3140, 6236, 0, 0, 0, 0, 0};
    const std::vector<int32_t> eight = {44, 3140, 6236, 9332, 12428, 15524, 18620, 21716};
    auto state = make_state();
    struct Step {
        int blocks;
        const std::vector<int32_t>& slots;
    };
    for (const Step& step : {Step{3, three}, Step{1, three}, Step{9, eight}, Step{2, eight}})
        EXPECT_EQ(slots_of_last(convert(*state, trk_test::simple_track(step.blocks)), step.blocks), step.slots)
            << step.blocks << " blocks";

    auto fresh = make_state();
    EXPECT_EQ(slots_of_last(convert(*fresh, trk_test::simple_track(9)), 9), eight);
}

TEST(WriteTrk, BlockHeadersCarryTheReferencePointCorners) {
    TriDesc desc = trk_test::simple_track(10);
    desc.nodes[4].position = {0, 100, 0};
    desc.nodes[12].position = {0x7FFFFFF0, -5, -0x7FFFFFF0};  // corners wrap in 32 bits
    desc.nodes[20].position = {INT32_MIN, INT32_MAX, INT32_MAX};
    auto state = make_state();
    const auto trk = convert(*state, desc);
    const int64_t d = 8388608;
    for (int b = 0; b < 10; ++b) {
        SCOPED_TRACE(b);
        const size_t at = block_offset(10, b);
        const TriPoint& r = desc.nodes[8 * b + 4].position;
        EXPECT_EQ(i32_at(trk, at), 3096);
        EXPECT_EQ(i32_at(trk, at + 4), 3096);
        EXPECT_EQ(i16_at(trk, at + 8), 4);
        EXPECT_EQ(i16_at(trk, at + 10), 8 * b);
        EXPECT_EQ(i32_at(trk, at + 12), b);
        const int64_t signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int c = 0; c < 4; ++c) {
            const size_t corner = at + 16 + 12 * c;
            EXPECT_EQ(i32_at(trk, corner), wrap32(r.x + signs[c][0] * d)) << c;
            EXPECT_EQ(i32_at(trk, corner + 4), r.y) << c;
            EXPECT_EQ(i32_at(trk, corner + 8), wrap32(r.z + signs[c][1] * d)) << c;
        }
        EXPECT_EQ(i32_at(trk, at + 64), 1738);
        const int16_t vertex_counts[] = {11, 22, 44, 88};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(i16_at(trk, at + 68 + 2 * i), vertex_counts[i]);
        const int32_t polygon_counts[] = {20, 40, 80};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(i32_at(trk, at + 76 + 4 * i), polygon_counts[i]);

        // extras_base + 64 is where the offsets of the extra blocks stand.
        const int32_t extra_offsets[] = {1818, 1986, 2056, 2128};
        const int32_t extra_headers[4][3] = {{168, 5, 80}, {70, 4, 31}, {72, 6, 8}, {968, 13, 80}};
        for (int e = 0; e < 4; ++e) {
            EXPECT_EQ(i32_at(trk, at + 1802 + 4 * e), extra_offsets[e]);
            const size_t extra = at + extra_offsets[e];
            EXPECT_EQ(i32_at(trk, extra), extra_headers[e][0]);
            EXPECT_EQ(i16_at(trk, extra + 4), extra_headers[e][1]);
            EXPECT_EQ(i16_at(trk, extra + 6), extra_headers[e][2]);
        }
    }
    // Worked by hand: reference point (0, 100, 0).
    const size_t corner0 = block_offset(10, 0) + 16;
    EXPECT_EQ(i32_at(trk, corner0), -8388608);
    EXPECT_EQ(i32_at(trk, corner0 + 4), 100);
    EXPECT_EQ(i32_at(trk, corner0 + 8), -8388608);
}

TEST(WriteTrk, FirstNodeOfTheLastBlockOfTheLongestTrack) {
    auto state = make_state();
    const auto trk = convert(*state, trk_test::simple_track(187));
    EXPECT_EQ(i16_at(trk, block_offset(187, 186) + 10), 1488);
    EXPECT_EQ(i32_at(trk, block_offset(187, 186) + 12), 186);
    EXPECT_EQ(state->trk.block_header.block_index, 186);
}

// A sink that reports one byte more than it holds once it holds more than
// `threshold` bytes.
class DriftingSink final : public common::ByteSink {
  public:
    explicit DriftingSink(uint64_t threshold) : threshold_(threshold) {}
    void write(std::span<const uint8_t> data) override { inner.write(data); }
    uint64_t position() const override { return inner.position() + (inner.position() > threshold_ ? 1 : 0); }
    common::MemorySink inner;

  private:
    uint64_t threshold_;
};

TEST(WriteTrk, ChecksWhereEverySuperblockStarts) {
    struct Case {
        uint64_t threshold;
        const char* message;
        size_t written;
    };
    const Case cases[] = {
        {0, "Superblock 0 starts at wrong offset !\n", 32 + 8 + 14 * 9},
        {200, "Superblock 1 starts at wrong offset !\n", 24978},
        {30000, "", 28118},
    };
    for (const Case& c : cases) {
        auto state = make_state();
        common::MemoryInputFile tri(trk_test::build_tri(trk_test::simple_track(9)));
        converter::load_tri(*state, tri);
        DriftingSink trk(c.threshold);
        EXPECT_EQ(trk_test::fatal_message([&] { converter::write_trk(*state, tri, trk); }), c.message);
        EXPECT_EQ(trk.inner.bytes.size(), c.written);
    }
}

TEST(WriteTrk, ResetsTheTextureSlotsButNotTheLargestTextureId) {
    auto state = make_state();
    state->slots.next_slot = 99;
    state->slots.slots_lanes_0_4.fill(5);
    state->slots.slots_lanes_5_9.fill(6);
    state->slots.max_texture_id = 77;  // the driver resets it before the pass
    convert(*state, trk_test::simple_track(0));
    EXPECT_EQ(state->slots.next_slot, 8);
    for (int t = 0; t < converter::kTextureIdCount; ++t) {
        EXPECT_EQ(state->slots.slots_lanes_0_4[t], 0);
        EXPECT_EQ(state->slots.slots_lanes_5_9[t], 0);
    }
    EXPECT_EQ(state->slots.max_texture_id, 77);
}

TEST(WriteTrk, GathersTheNodeWidthsOfEveryBlock) {
    // Every row of the simple track has point k at point 0 + (256k, 512k, -256k):
    // point 2 lies 1254.1 away (4 in units of 256), point 7 4389.5 (17).
    const int blocks = 3;
    auto state = make_state({.track = 2});
    state->widths.side_width_0_4.fill(-1);
    state->widths.side_width_5_9.fill(-1);
    convert(*state, trk_test::simple_track(blocks));
    for (int n = 0; n < 8 * blocks; ++n) {
        EXPECT_EQ(state->widths.side_width_0_4[n], 4) << n;
        EXPECT_EQ(state->widths.side_width_5_9[n], 17) << n;
    }
    EXPECT_EQ(state->widths.side_width_0_4[8 * blocks], -1);
}

}  // namespace

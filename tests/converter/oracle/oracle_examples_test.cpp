// The oracle itself against the hand-worked examples and invariants of the file
// formats, so that its agreement with the converter is anchored to known
// bytes and not only to each other.
// Keeps its own copies of the format tables on purpose: the independent check includes nothing from formats/.
// The hand-worked example tables it shares with the converter's tests are plain data.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/converter/examples/worked_examples.h"
#include "tests/converter/oracle/oracle.h"
#include "tools/cdbuilder/cd_builder.h"

namespace {

using cdbuilder::PointRow;
using cdbuilder::TriPoint;

int32_t i32(const std::vector<uint8_t>& b, size_t at) {
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}
int16_t i16(const std::vector<uint8_t>& b, size_t at) {
    return int16_t(uint16_t(b[at] | b[at + 1] << 8));
}

// A TRI of `blocks` blocks, node 8b + j at (1000b + 100j, 0, 0), every point of
// every row at its node, lanes 0..4 on texture `left` and 5..9 on `right`.
cdbuilder::TriDesc plain_track(int blocks, int8_t left = 3, int8_t right = 4) {
    cdbuilder::TriDesc desc;
    for (int n = 0; n < 8 * blocks; ++n)
        desc.nodes.push_back({{1000 * (n / 8) + 100 * (n % 8), 0, 0}, 0});
    for (int b = 0; b < blocks; ++b) {
        cdbuilder::BlockDesc block;
        for (auto& record : block.lane_textures)
            for (int lane = 0; lane < 10; ++lane)
                record[lane] = lane < 5 ? left : right;
        for (int j = 0; j < 8; ++j)
            block.node_rows[j].fill(desc.nodes[8 * b + j].position);
        block.end_row.fill(desc.nodes[(8 * b + 8) % (8 * blocks)].position);
        desc.blocks.push_back(block);
    }
    return desc;
}

cdbuilder::FamRecord texture(uint16_t w, uint16_t h, std::vector<uint8_t> pixels) {
    cdbuilder::FamRecord r;
    r.width = w;
    r.height = h;
    r.pixels = std::move(pixels);
    return r;
}

// A FAM with the given textures (id, record) and a palette of bytes 0, 63, 64, 255, ...
std::vector<uint8_t> fam_with(const std::vector<std::pair<int, cdbuilder::FamRecord>>& textures) {
    cdbuilder::FamDesc desc;
    for (const auto& [id, record] : textures) {
        desc.records.push_back(record);
        desc.entries.push_back({cdbuilder::texture_name(id), desc.records.size() - 1, 0});
    }
    cdbuilder::FamRecord palette;
    palette.is_palette = true;
    for (int i = 0; i < 384; ++i)
        palette.pixels.push_back(uint8_t(std::array<int, 4>{0, 63, 64, 255}[i % 4]));
    desc.records.push_back(palette);
    desc.entries.push_back({{'!', 'p', 'a', 'l'}, desc.records.size() - 1, 0});
    return cdbuilder::build_fam(desc);
}

size_t block_offset(int blocks, int b) {
    const int s = (blocks + 7) / 8;
    return size_t(32 + 4 * s + 14 * blocks + 44 * (b / 8 + 1) + 3096 * b);
}

TEST(OracleExamples, TrkFrameOfSmallTracks) {
    struct Case {
        int blocks;
        size_t size;
        std::vector<int32_t> superblock_offsets;
    };
    const Case cases[] = {{0, 32, {}}, {1, 3190, {50}}, {8, 24960, {148}}, {9, 28118, {166, 24978}}};
    for (const Case& c : cases) {
        const oracle::TrackResult r =
            oracle::convert_track(1, cdbuilder::build_tri(plain_track(c.blocks)), fam_with({}));
        ASSERT_TRUE(r.ok) << r.console;
        ASSERT_EQ(r.trk.size(), c.size) << c.blocks << " blocks";
        EXPECT_EQ(std::string(r.trk.begin(), r.trk.begin() + 4), "TRAC");
        EXPECT_EQ(i32(r.trk, 24), int32_t(c.superblock_offsets.size()));
        EXPECT_EQ(i32(r.trk, 28), c.blocks);
        for (size_t s = 0; s < c.superblock_offsets.size(); ++s) {
            const size_t at = size_t(c.superblock_offsets[s]);
            EXPECT_EQ(i32(r.trk, 32 + 4 * s), c.superblock_offsets[s]);
            const int n = std::min(8, c.blocks - 8 * int(s));
            EXPECT_EQ(i32(r.trk, at), 44 + 3096 * n);
            EXPECT_EQ(i32(r.trk, at + 4), n);
            EXPECT_EQ(i32(r.trk, at + 8), 0);
            for (int j = 0; j < n; ++j)
                EXPECT_EQ(i32(r.trk, at + 12 + 4 * j), 44 + 3096 * j);
        }
    }
}

TEST(OracleExamples, ShortSuperblockKeepsEarlierSlotsWithinTheRun) {
    oracle::CarriedState carried;
    const std::vector<uint8_t> fam = fam_with({});
    oracle::convert_track(1, cdbuilder::build_tri(plain_track(8)), fam, carried);
    const oracle::TrackResult r = oracle::convert_track(2, cdbuilder::build_tri(plain_track(2)), fam, carried);
    const size_t at = size_t(i32(r.trk, 32));
    EXPECT_EQ(i32(r.trk, at + 4), 2);
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(i32(r.trk, at + 12 + 4 * j), 44 + 3096 * j) << "slot " << j;

    const oracle::TrackResult fresh = oracle::convert_track(2, cdbuilder::build_tri(plain_track(2)), fam);
    for (int j = 2; j < 8; ++j)
        EXPECT_EQ(i32(fresh.trk, at + 12 + 4 * j), 0) << "slot " << j;
}

TEST(OracleExamples, BlockHeaderCornersAndConstants) {
    cdbuilder::TriDesc desc = plain_track(1);
    desc.nodes[4].position = {0, 100, 0};
    const oracle::TrackResult r = oracle::convert_track(1, cdbuilder::build_tri(desc), fam_with({}));
    const size_t b = block_offset(1, 0);
    const int32_t expected[] = {3096, 3096};
    EXPECT_EQ(i32(r.trk, b), expected[0]);
    EXPECT_EQ(i32(r.trk, b + 4), expected[1]);
    EXPECT_EQ(i16(r.trk, b + 8), 4);
    EXPECT_EQ(i32(r.trk, b + 16), -8388608);
    EXPECT_EQ(i32(r.trk, b + 20), 100);
    EXPECT_EQ(i32(r.trk, b + 24), -8388608);
    EXPECT_EQ(i32(r.trk, b + 64), 1738);
    EXPECT_EQ(i32(r.trk, b + 1802), 1818);
    EXPECT_EQ(i32(r.trk, b + 1814), 2128);
}

TEST(OracleExamples, VertexPackingDivisionAndSaturation) {
    struct Case {
        int64_t diff;
        int16_t vertex;
    };
    const Case cases[] = {{255, 0},           {-255, 0},          {256, 1},           {-256, -1},
                          {-257, -1},         {-512, -2},         {8388607, 32767},   {8388608, 32767},
                          {-8388608, -32768}, {-8388864, -32768}, {2000000000, 32767}};
    cdbuilder::TriDesc desc = plain_track(2);
    const TriPoint ref = desc.nodes[4].position;
    // Block 0's node row 1 is vertex row 5.
    for (size_t k = 0; k < std::size(cases); ++k)
        desc.blocks[0].node_rows[1][k] = {int32_t(ref.x + cases[k].diff), ref.y, ref.z};
    const oracle::TrackResult r = oracle::convert_track(1, cdbuilder::build_tri(desc), fam_with({}));
    for (size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(i16(r.trk, block_offset(2, 0) + 88 + 6 * (55 + k)), cases[k].vertex) << cases[k].diff;
}

TEST(OracleExamples, Track3RaisesPoint5InItsBlocks) {
    struct Case {
        int track, block;
        int32_t x1, x4;
        bool raised;
    };
    const Case cases[] = {{3, 8, 10, 0, true},   {3, 8, 0, 0, false},   {3, 8, 0, 10, false}, {3, 7, 10, 0, false},
                          {3, 14, 10, 0, false}, {3, 40, 0, 10, true},  {3, 44, 0, 10, true}, {3, 44, 10, 0, false},
                          {3, 45, 0, 10, false}, {3, 39, 0, 10, false}, {1, 8, 10, 0, false}, {4, 40, 0, 10, false}};
    for (const Case& c : cases) {
        cdbuilder::TriDesc desc = plain_track(46);
        PointRow& row = desc.blocks[c.block].node_rows[1];  // vertex row 5
        const TriPoint ref = desc.nodes[8 * c.block + 4].position;
        row[1].x = ref.x + 256 * c.x1;
        row[4] = {ref.x + 256 * c.x4, ref.y + 256 * 7, ref.z + 256 * 3};
        row[5] = {ref.x, ref.y, ref.z};
        const oracle::TrackResult r = oracle::convert_track(c.track, cdbuilder::build_tri(desc), fam_with({}));
        const size_t v5 = block_offset(46, c.block) + 88 + 6 * (55 + 5);
        const std::array<int16_t, 3> got = {i16(r.trk, v5), i16(r.trk, v5 + 2), i16(r.trk, v5 + 4)};
        const std::array<int16_t, 3> raised = {int16_t(c.x4), 7 + 256, 3};
        const std::array<int16_t, 3> kept = {0, 0, 0};
        EXPECT_EQ(got, c.raised ? raised : kept) << "track " << c.track << " block " << c.block;
    }
}

TEST(OracleExamples, SlotsOfTheFirstBlockAndTheLastRowClosesTheLoop) {
    const oracle::TrackResult r = oracle::convert_track(1, cdbuilder::build_tri(plain_track(3)), fam_with({}));
    EXPECT_EQ(r.slots_lanes_0_4[3], 8);
    EXPECT_EQ(r.slots_lanes_5_9[4], 15);
    EXPECT_EQ(r.next_slot, 22);
    EXPECT_EQ(r.max_texture_id, 4);
    // Strip 7, lanes 0..4: texture number 8 - 8 + 6; lanes 5..9: 15 - 8 + 6.
    for (int lane = 0; lane < 10; ++lane)
        EXPECT_EQ(i16(r.trk, block_offset(3, 0) + 682 + 8 * (60 + lane)), lane < 5 ? 6 : 13);
    // The last block's vertex row 0 is block 0's vertex row 1.
    for (int k = 0; k < 66; ++k)
        EXPECT_EQ(r.trk[block_offset(3, 2) + 88 + k], r.trk[block_offset(3, 0) + 88 + 66 + k]) << k;
}

TEST(OracleExamples, NeighbourLists) {
    const oracle::TrackResult r = oracle::convert_track(1, cdbuilder::build_tri(plain_track(10)), fam_with({}));
    const size_t list = block_offset(10, 0) + 1994;
    EXPECT_EQ(i16(r.trk, list), 0);
    EXPECT_EQ(i16(r.trk, list + 2), 1);
    EXPECT_EQ(i16(r.trk, list + 4), 9);
    EXPECT_EQ(i16(r.trk, list + 58), 5);  // k = 15: 15 mod 10 and -15 mod 10
    EXPECT_EQ(i16(r.trk, list + 60), 5);
}

TEST(OracleExamples, PolygonVectors) {
    for (const auto& c : worked_examples::kPolygonVectorExamples) {
        // v2 = 0, v1 = U, v0 = U + W
        const std::array<int16_t, 3> v2 = {0, 0, 0};
        const std::array<int16_t, 3> v1 = {int16_t(c.u.x), int16_t(c.u.y), int16_t(c.u.z)};
        const std::array<int16_t, 3> v0 = {int16_t(c.u.x + c.w.x), int16_t(c.u.y + c.w.y), int16_t(c.u.z + c.w.z)};
        EXPECT_EQ(oracle::polygon_vectors(v0, v1, v2, c.last_strip, {0, 0, 0}, {c.step.x, c.step.y, c.step.z}), c.entry)
            << c.u.x << "," << c.u.y << "," << c.u.z << " step " << c.step.x;
    }
}

TEST(OracleExamples, NodeOrientation) {
    for (const auto& c : worked_examples::kNodeFrameExamples) {
        EXPECT_EQ(oracle::node_orientation({0, 0, 0}, {c.to_next.x, c.to_next.y, c.to_next.z}, c.bank), c.vectors)
            << c.to_next.x << "," << c.to_next.y << "," << c.to_next.z << " bank " << c.bank;
    }
}

TEST(OracleExamples, PointDistance) {
    for (const auto& c : worked_examples::kDistanceExamples) {
        EXPECT_EQ(oracle::point_distance({c.a.x, c.a.y, c.a.z}, {c.b.x, c.b.y, c.b.z}), c.distance)
            << c.b.x << "," << c.b.y << "," << c.b.z;
    }
}

TEST(OracleExamples, ColFileOfNoBlocksAndOfOneBlock) {
    const oracle::TrackResult empty = oracle::convert_track(1, cdbuilder::build_tri(plain_track(0)), fam_with({}));
    EXPECT_EQ(empty.col, std::vector<uint8_t>(worked_examples::kEmptyCol.begin(), worked_examples::kEmptyCol.end()));

    const oracle::TrackResult one = oracle::convert_track(3, cdbuilder::build_tri(plain_track(1)), fam_with({}));
    ASSERT_EQ(one.col.size(), worked_examples::kOneBlockColSize);
    for (const worked_examples::ColField& field : worked_examples::kOneBlockColFields)
        EXPECT_EQ(worked_examples::field_value(one.col, field), field.value) << "offset " << field.offset;
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(i32(one.col, 32 + 10 * i), 8 + i);
}

TEST(OracleExamples, WidthsMeasureToThePointsOfTheTrack) {
    for (int track = 1; track <= 4; ++track) {
        cdbuilder::TriDesc desc = plain_track(1);
        PointRow& row = desc.blocks[0].node_rows[0];
        row[0] = {0, 0, 0};
        row[2] = {768, 1024, 0};    // 5
        row[7] = {256 * 9, 0, 0};   // 9
        row[8] = {0, 0, 256 * 11};  // 11
        const oracle::TrackResult r = oracle::convert_track(track, cdbuilder::build_tri(desc), fam_with({}));
        const size_t node0 = 180;  // next_slot 22
        EXPECT_EQ(i16(r.col, node0 + 26), track == 3 ? 11 : 9) << track;
        EXPECT_EQ(i16(r.col, node0 + 28), 5) << track;
    }
}

// Bitmaps of a texture group, in file order after the header and directory.
struct Bitmap {
    int width, height;
    std::vector<uint8_t> pixels;
};
std::vector<Bitmap> bitmaps(const std::vector<uint8_t>& fsh) {
    std::vector<Bitmap> out;
    const int entries = i32(fsh, 8);
    for (int e = 0; e + 1 < entries; ++e) {
        const size_t at = size_t(i32(fsh, 16 + 8 * e + 4));
        Bitmap b{i16(fsh, at + 4), i16(fsh, at + 6), {}};
        b.pixels.assign(fsh.begin() + at + 16, fsh.begin() + at + 16 + b.width * b.height);
        out.push_back(b);
    }
    return out;
}

TEST(OracleExamples, TurnedBitmapsOfAFourByTwoTexture) {
    // Id 1 on both sides: slot 8 for lanes 0..4, slot 15 for lanes 5..9.
    using namespace worked_examples;
    const std::vector<uint8_t> pixels(kFourByTwoTexture.begin(), kFourByTwoTexture.end());
    const oracle::TrackResult r =
        oracle::convert_track(1, cdbuilder::build_tri(plain_track(1, 1, 1)), fam_with({{1, texture(4, 2, pixels)}}));
    ASSERT_TRUE(r.ok) << r.console;
    ASSERT_EQ(r.next_slot, 22);
    const std::vector<Bitmap> b = bitmaps(r.fsh);
    ASSERT_EQ(b.size(), 22u);
    auto expect_bitmap = [](const Bitmap& got, const BitmapExample& e, const char* side, int k) {
        EXPECT_EQ(got.width, e.width) << side << ", bitmap s + " << k;
        EXPECT_EQ(got.height, e.height) << side << ", bitmap s + " << k;
        EXPECT_EQ(got.pixels, std::vector<uint8_t>(e.pixels.begin(), e.pixels.begin() + e.width * e.height))
            << side << ", bitmap s + " << k;
    };
    for (int k = 0; k < 7; ++k) {
        expect_bitmap(b[8 + k], kFourByTwoLanes0_4[k], "lanes 0..4", k);
        expect_bitmap(b[15 + k], kFourByTwoLanes5_9[k], "lanes 5..9", k);
    }
    EXPECT_EQ(int(r.fsh.size()), i32(r.fsh, 4));
}

TEST(OracleExamples, FshSizesAndMissingTextureAndPalette) {
    // No slot: header, nine entries, fillers, palette.
    const oracle::TrackResult none = oracle::convert_track(1, cdbuilder::build_tri(plain_track(0)), fam_with({}));
    ASSERT_EQ(none.fsh.size(), 1128u);
    EXPECT_EQ(i32(none.fsh, 4), 1128);
    EXPECT_EQ(i32(none.fsh, 8), 9);
    const size_t palette = 1128 - 384;
    const uint8_t on_track_1[4] = {0, 252, 0, 252};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(none.fsh[palette + i], on_track_1[i]);
    const oracle::TrackResult track3 = oracle::convert_track(3, cdbuilder::build_tri(plain_track(0)), fam_with({}));
    const uint8_t on_track_3[4] = {0, 63, 64, 255};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(track3.fsh[palette + i], on_track_3[i]);

    // A 10 x 6 texture on both sides (G = 75 each); id 4 is missing from the FAM.
    std::vector<uint8_t> pixels(60, 0xFF);
    const oracle::TrackResult r =
        oracle::convert_track(1, cdbuilder::build_tri(plain_track(1, 2, 4)), fam_with({{2, texture(10, 6, pixels)}}));
    ASSERT_EQ(r.next_slot, 22);
    // G of an 8 x 8 stand-in: 4 * 4 + 2 * 4 * 2 + 4 * 8 * 2 = 96.
    EXPECT_EQ(r.fsh.size(), size_t(24 * 22 + 936 + 75 + 96));
    const std::vector<Bitmap> b = bitmaps(r.fsh);
    const int sizes_10x6[7][2] = {{3, 5}, {3, 2}, {3, 2}, {6, 2}, {6, 2}, {6, 2}, {6, 2}};
    const int sizes_missing[7][2] = {{4, 4}, {4, 2}, {4, 2}, {8, 2}, {8, 2}, {8, 2}, {8, 2}};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(b[8 + k].width, sizes_10x6[k][0]);
        EXPECT_EQ(b[8 + k].height, sizes_10x6[k][1]);
        for (uint8_t p : b[8 + k].pixels)
            EXPECT_EQ(p, 1);  // 0xFF never reaches the bank
        EXPECT_EQ(b[15 + k].width, sizes_missing[k][0]);
        EXPECT_EQ(b[15 + k].height, sizes_missing[k][1]);
        for (uint8_t p : b[15 + k].pixels)
            EXPECT_EQ(p, 1);
    }
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(std::string(r.fsh.begin() + 16 + 8 * k, r.fsh.begin() + 20 + 8 * k), "000" + std::to_string(k));
    EXPECT_EQ(std::string(r.fsh.begin() + 16 + 8 * 21, r.fsh.begin() + 20 + 8 * 21), "0021");
    EXPECT_EQ(std::string(r.fsh.begin() + 16 + 8 * 22, r.fsh.begin() + 20 + 8 * 22), "!pal");
    EXPECT_EQ(i32(r.fsh, 16 + 4), 8 * 22 + 24);
}

TEST(OracleExamples, FatalMessages) {
    cdbuilder::TriDesc short_tri = plain_track(0);
    short_tri.length = 100000;
    const oracle::TrackResult tri = oracle::convert_track(1, cdbuilder::build_tri(short_tri), fam_with({}));
    EXPECT_FALSE(tri.ok);
    EXPECT_EQ(tri.console, "TRI file offset wrong : 100000\n");
    EXPECT_TRUE(tri.trk.empty());

    cdbuilder::FamDesc wrong;
    wrong.tag = "SHPJ";
    const oracle::TrackResult tag =
        oracle::convert_track(2, cdbuilder::build_tri(plain_track(1)), cdbuilder::build_fam(wrong));
    EXPECT_EQ(tag.console,
              "Creating AUTUMN.TRK\nCreating AUTUMN.COL\nCreating AUTUMN.FSH\n"
              "After conversion is finished, compress this file by running\nMURLOX AUTUMN.FSH AUTUMN.QFS\n"
              "Error : FAM file has wrong format.\n");
    EXPECT_EQ(tag.col.size(), 468u);
    EXPECT_TRUE(tag.fsh.empty());

    const oracle::TrackResult palette =
        oracle::convert_track(2, cdbuilder::build_tri(plain_track(1)), cdbuilder::build_fam({}));
    EXPECT_EQ(palette.fatal, "Error: no bitmap palette found.\n");
}

}  // namespace

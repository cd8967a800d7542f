#include "tools/cdbuilder/cd_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "common/error.h"
#include "common/le.h"

namespace {

using cdbuilder::BlockDesc;
using cdbuilder::FamDesc;
using cdbuilder::FamDirEntry;
using cdbuilder::FamRecord;
using cdbuilder::NodeDesc;
using cdbuilder::PointRow;
using cdbuilder::TriDesc;
using cdbuilder::TriPoint;
namespace fs = std::filesystem;

// ---- TRI layout ----------------------------------------------------------------

constexpr size_t kBlocksStart = 110592;
constexpr size_t kBlockBytes = 2728;
constexpr size_t kRecordBytes = 1364;

size_t node_at(size_t n) {
    return 4856 + 36 * n;
}
size_t record_at(size_t block, size_t record) {
    return kBlocksStart + kBlockBytes * block + kRecordBytes * record;
}
// Block node j's row: first record for 0..3, second for 4..7.
size_t row_at(size_t block, size_t j) {
    return record_at(block, j / 4) + 48 + 144 * (j % 4);
}
size_t end_row_at(size_t block) {
    return record_at(block, 1) + 636;
}

TriPoint point_at(const std::vector<uint8_t>& file, size_t offset) {
    return {common::get_i32(&file[offset]), common::get_i32(&file[offset + 4]), common::get_i32(&file[offset + 8])};
}

TriPoint pattern_point(size_t block, size_t row, size_t k) {
    const auto v = static_cast<int32_t>(100000 * block + 1000 * row + 10 * k);
    return {v + 1, -v - 2, v + 3};
}

TriDesc patterned_tri(size_t nodes, size_t blocks) {
    TriDesc desc;
    for (size_t n = 0; n < nodes; ++n) {
        const auto v = static_cast<int32_t>(n);
        desc.nodes.push_back({{1000 * v + 1, -2000 * v - 2, 3000 * v + 3}, static_cast<int16_t>(-100 * v - 1)});
    }
    for (size_t b = 0; b < blocks; ++b) {
        BlockDesc block;
        for (size_t r = 0; r < 2; ++r)
            for (size_t lane = 0; lane < 10; ++lane)
                block.lane_textures[r][lane] = static_cast<int8_t>(lane == 9 ? -128 : 10 * r + lane + b);
        for (size_t j = 0; j < 8; ++j)
            for (size_t k = 0; k < 12; ++k)
                block.node_rows[j][k] = pattern_point(b, j, k);
        for (size_t k = 0; k < 12; ++k)
            block.end_row[k] = pattern_point(b, 8, k);
        desc.blocks.push_back(block);
    }
    return desc;
}

TEST(BuildTri, FieldsStandAtTheirOffsets) {
    const TriDesc desc = patterned_tri(5, 3);
    const std::vector<uint8_t> file = cdbuilder::build_tri(desc);
    ASSERT_EQ(file.size(), 110592u + 3 * 2728);
    EXPECT_EQ(common::get_i32(&file[36]), 3 * 2728);
    for (size_t n = 0; n < desc.nodes.size(); ++n) {
        EXPECT_EQ(point_at(file, node_at(n) + 8), desc.nodes[n].position) << "node " << n;
        EXPECT_EQ(common::get_i16(&file[node_at(n) + 30]), desc.nodes[n].bank) << "node " << n;
    }
    for (size_t b = 0; b < desc.blocks.size(); ++b) {
        for (size_t r = 0; r < 2; ++r)
            for (size_t lane = 0; lane < 10; ++lane)
                EXPECT_EQ(static_cast<int8_t>(file[record_at(b, r) + 14 + lane]),
                          desc.blocks[b].lane_textures[r][lane]);
        for (size_t k = 0; k < 11; ++k) {
            for (size_t j = 0; j < 8; ++j)
                EXPECT_EQ(point_at(file, row_at(b, j) + 12 * k), pattern_point(b, j, k));
            EXPECT_EQ(point_at(file, end_row_at(b) + 12 * k), pattern_point(b, 8, k));
        }
    }
    EXPECT_EQ(record_at(1, 0), 113320u);
}

// With every described value 0, a byte is 0 exactly where a field stands:
// fields at wrong offsets and zero junk both show up.
TEST(BuildTri, EveryUndescribedByteIsNonZeroJunk) {
    TriDesc desc;
    desc.nodes.resize(4);
    desc.blocks.resize(2);
    desc.block_records_size = 0;
    const std::vector<uint8_t> file = cdbuilder::build_tri(desc);
    ASSERT_EQ(file.size(), 110592u + 2 * 2728);

    std::vector<bool> described(file.size(), false);
    auto mark = [&](size_t from, size_t count) {
        for (size_t i = from; i < from + count; ++i)
            described[i] = true;
    };
    mark(36, 4);
    for (size_t n = 0; n < desc.nodes.size(); ++n) {
        mark(node_at(n) + 8, 12);
        mark(node_at(n) + 30, 2);
    }
    for (size_t b = 0; b < desc.blocks.size(); ++b) {
        mark(record_at(b, 0) + 14, 10);
        mark(record_at(b, 1) + 14, 10);
        for (size_t j = 0; j < 8; ++j)
            mark(row_at(b, j), 11 * 12);  // point 11 stays junk
        mark(end_row_at(b), 11 * 12);     // second record only
    }
    for (size_t i = 0; i < file.size(); ++i)
        ASSERT_EQ(file[i] == 0, described[i]) << "byte " << i;
}

struct TriSizeCase {
    size_t blocks;
    std::optional<int32_t> block_records_size;
    std::optional<size_t> length;
    size_t expected_size;
    int32_t expected_records_size;
};

TEST(BuildTri, SizeAndBlockRecordsSize) {
    const TriSizeCase cases[] = {
        {0, {}, {}, 110592, 0},        {2, {}, {}, 116048, 5456},     {1, 5455, {}, 113320, 5455},
        {1, -2728, {}, 113320, -2728}, {1, {}, 100000, 100000, 2728}, {1, {}, 120000, 120000, 2728},
    };
    for (const TriSizeCase& c : cases) {
        TriDesc desc;
        desc.blocks.resize(c.blocks);
        desc.block_records_size = c.block_records_size;
        desc.length = c.length;
        const std::vector<uint8_t> file = cdbuilder::build_tri(desc);
        ASSERT_EQ(file.size(), c.expected_size);
        EXPECT_EQ(common::get_i32(&file[36]), c.expected_records_size);
        for (size_t i = 110592 + 2728 * c.blocks; i < file.size(); ++i)
            ASSERT_NE(file[i], 0) << "padding " << i;
    }
}

TEST(BuildTri, JunkFollowsTheSeed) {
    TriDesc desc = patterned_tri(2, 1);
    const auto first = cdbuilder::build_tri(desc);
    EXPECT_EQ(cdbuilder::build_tri(desc), first);
    desc.junk_seed = 99;
    const auto other = cdbuilder::build_tri(desc);
    EXPECT_NE(other, first);
    EXPECT_EQ(point_at(other, row_at(0, 5)), point_at(first, row_at(0, 5)));
}

TEST(BuildTri, RejectsMoreNodesThanTheTableHolds) {
    TriDesc desc;
    desc.nodes.resize(2401);
    EXPECT_THROW(cdbuilder::build_tri(desc), common::FatalError);
}

// ---- FAM layout ----------------------------------------------------------------

FamRecord texture(uint16_t width, uint16_t height, uint8_t first) {
    FamRecord r;
    r.width = width;
    r.height = height;
    for (size_t i = 0; i < size_t{width} * height; ++i)
        r.pixels.push_back(static_cast<uint8_t>(first + i));
    return r;
}

FamRecord palette(uint8_t first) {
    FamRecord r;
    r.is_palette = true;
    for (size_t i = 0; i < 384; ++i)
        r.pixels.push_back(static_cast<uint8_t>(first + i));
    return r;
}

TEST(BuildFam, DirectoryAndRecordsStandAtTheirOffsets) {
    FamDesc desc;
    desc.records = {texture(3, 2, 10), palette(0), texture(10, 6, 100), texture(64, 64, 7)};
    desc.entries = {
        {cdbuilder::texture_name(37), 2, 0}, {{'!', 'p', 'a', 'l'}, 1, 0},       {{'A', 'B', 'C', 'D'}, {}, 12345},
        {cdbuilder::texture_name(0), 0, 0},  {cdbuilder::texture_name(1), 3, 0},
    };
    const std::vector<uint8_t> file = cdbuilder::build_fam(desc);
    ASSERT_GE(file.size(), 52u + 8 * 5);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "SHPI");
    EXPECT_EQ(common::get_i32(&file[44]), 5);

    std::vector<std::pair<size_t, size_t>> spans;  // record start, end
    for (size_t i = 0; i < desc.entries.size(); ++i) {
        const size_t at = 52 + 8 * i;
        const FamDirEntry& entry = desc.entries[i];
        EXPECT_EQ(std::string(file.begin() + at, file.begin() + at + 4),
                  std::string(entry.name.begin(), entry.name.end()));
        const int32_t offset = common::get_i32(&file[at + 4]);
        if (!entry.record) {
            EXPECT_EQ(offset, 12345);
            continue;
        }
        const size_t p = static_cast<size_t>(offset) + 36;  // offsets count from the tag
        const FamRecord& record = desc.records[*entry.record];
        ASSERT_LE(p + 16 + record.pixels.size(), file.size());
        EXPECT_GE(p, 52u + 8 * desc.entries.size()) << "records follow the directory";
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + p + 16, file.begin() + p + 16 + record.pixels.size()),
                  record.pixels);
        if (record.is_palette) {
            EXPECT_EQ(file[p], 0x24);
        } else {
            EXPECT_EQ(file[p], 0x7B);
            EXPECT_EQ(common::get_u16(&file[p + 4]), record.width);
            EXPECT_EQ(common::get_u16(&file[p + 6]), record.height);
        }
        spans.push_back({p, p + 16 + record.pixels.size()});
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        EXPECT_LE(spans[i - 1].second, spans[i].first) << "records overlap";
    EXPECT_EQ(file.size(), spans.back().second);
}

// As for the TRI file: with every described value 0, a byte is 0 exactly
// where a field stands (the directory offsets aside, which are checked apart).
TEST(BuildFam, EveryUndescribedByteIsNonZeroJunk) {
    FamDesc desc;
    desc.tag = "";
    desc.count = 0;
    FamRecord zero_texture = texture(0, 0, 0);
    zero_texture.type = 0;
    zero_texture.pixels.assign(12, 0);
    FamRecord zero_palette = palette(0);
    zero_palette.type = 0;
    zero_palette.pixels.assign(384, 0);
    desc.records = {zero_texture, zero_palette, zero_texture};
    desc.entries = {{{}, 0, 0}, {{}, 1, 0}, {{}, 2, 0}, {{}, {}, 0}};
    const std::vector<uint8_t> file = cdbuilder::build_fam(desc);

    std::vector<bool> described(file.size(), false);
    std::vector<bool> offset_bytes(file.size(), false);
    auto mark = [&](std::vector<bool>& mask, size_t from, size_t count) {
        ASSERT_LE(from + count, mask.size());
        for (size_t i = from; i < from + count; ++i)
            mask[i] = true;
    };
    mark(described, 44, 4);
    for (size_t i = 0; i < desc.entries.size(); ++i) {
        mark(described, 52 + 8 * i, 4);
        mark(offset_bytes, 52 + 8 * i + 4, 4);
        if (!desc.entries[i].record) continue;
        const size_t p = static_cast<size_t>(common::get_i32(&file[52 + 8 * i + 4])) + 36;
        const FamRecord& record = desc.records[*desc.entries[i].record];
        mark(described, p, 1);
        if (!record.is_palette) mark(described, p + 4, 4);
        mark(described, p + 16, record.pixels.size());
    }
    for (size_t i = 0; i < file.size(); ++i) {
        if (offset_bytes[i]) continue;
        ASSERT_EQ(file[i] == 0, described[i]) << "byte " << i;
    }
    EXPECT_EQ(common::get_i32(&file[52 + 8 * 3 + 4]), 0);
}

TEST(BuildFam, TagCountAndLengthAsGiven) {
    FamDesc desc;
    desc.records = {palette(1)};
    desc.entries = {{{'!', 'x', 'y', 'z'}, 0, 0}};
    desc.tag = "SHP";
    desc.count = -1;
    auto file = cdbuilder::build_fam(desc);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 39), "SHP");
    EXPECT_NE(file[39], 0);
    EXPECT_EQ(common::get_i32(&file[44]), -1);
    const size_t natural = file.size();

    desc.length = 40;
    EXPECT_EQ(cdbuilder::build_fam(desc).size(), 40u);
    desc.length = natural + 100;
    file = cdbuilder::build_fam(desc);
    ASSERT_EQ(file.size(), natural + 100);
    for (size_t i = natural; i < file.size(); ++i)
        ASSERT_NE(file[i], 0);

    desc.entries[0].record = 1;  // there is no second record
    EXPECT_THROW(cdbuilder::build_fam(desc), common::FatalError);
}

TEST(TextureName, DigitsAndLetterOfTheId) {
    const std::pair<int, std::string> cases[] = {{0, "00A0"},  {1, "00B0"},  {2, "00C0"},   {3, "01A0"},
                                                 {30, "10A0"}, {37, "12B0"}, {127, "42B0"}, {299, "99C0"}};
    for (const auto& [id, name] : cases) {
        const auto got = cdbuilder::texture_name(id);
        EXPECT_EQ(std::string(got.begin(), got.end()), name) << id;
    }
    EXPECT_THROW(cdbuilder::texture_name(300), common::FatalError);
    EXPECT_THROW(cdbuilder::texture_name(-1), common::FatalError);
}

// ---- The CD tree ----------------------------------------------------------------

std::vector<uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WriteCd, WritesThePresentTracksUnderTheirNames) {
    struct NameCase {
        bool lower_case;
        const char* tri1;
        const char* fam1;
        const char* tri3;
        const char* fam3;
        const char* tri2;
    };
    const NameCase cases[] = {
        {false, "SIMDATA/MISC/TR1.TRI", "SIMDATA/TRACKFAM/TR1_001.FAM", "SIMDATA/MISC/TR3.TRI",
         "SIMDATA/TRACKFAM/TR3_001.FAM", "SIMDATA/MISC/TR2.TRI"},
        {true, "simdata/misc/tr1.tri;1", "simdata/trackfam/tr1_001.fam;1", "simdata/misc/tr3.tri;1",
         "simdata/trackfam/tr3_001.fam;1", "simdata/misc/tr2.tri;1"},
    };
    FamDesc fam;
    fam.records = {palette(3)};
    fam.entries = {{{'!', 'p', 'a', 'l'}, 0, 0}};
    for (const NameCase& c : cases) {
        const fs::path root = fs::path(::testing::TempDir()) / ("cdbuilder_cd_" + std::to_string(c.lower_case));
        fs::remove_all(root);
        cdbuilder::CdDesc cd;
        cd.lower_case_with_version = c.lower_case;
        cd.tri[0] = patterned_tri(3, 1);
        cd.fam[0] = fam;
        cd.tri[2] = patterned_tri(8, 2);
        cdbuilder::write_cd(root, cd);
        EXPECT_EQ(read_file(root / c.tri1), cdbuilder::build_tri(*cd.tri[0]));
        EXPECT_EQ(read_file(root / c.fam1), cdbuilder::build_fam(*cd.fam[0]));
        EXPECT_EQ(read_file(root / c.tri3), cdbuilder::build_tri(*cd.tri[2]));
        EXPECT_FALSE(fs::exists(root / c.fam3));
        EXPECT_FALSE(fs::exists(root / c.tri2));
        EXPECT_EQ(cdbuilder::tri_path(1, c.lower_case), fs::path(c.tri1));
        EXPECT_EQ(cdbuilder::fam_path(3, c.lower_case), fs::path(c.fam3));
        fs::remove_all(root);
    }
}

// ---- Loop tracks ----------------------------------------------------------------

double distance(const TriPoint& a, const TriPoint& b) {
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    const double dz = static_cast<double>(b.z) - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

const PointRow& node_row(const TriDesc& track, size_t node) {
    return track.blocks[node / 8].node_rows[node % 8];
}

// The invariants every loop track keeps; returns through gtest failures.
void expect_plausible_loop(const TriDesc& track, size_t blocks, const std::set<int>& ids) {
    ASSERT_EQ(track.blocks.size(), blocks);
    ASSERT_EQ(track.nodes.size(), 8 * blocks);
    const size_t n_nodes = track.nodes.size();
    double spacing = 0;
    for (size_t n = 0; n < n_nodes; ++n)
        spacing += distance(track.nodes[n].position, track.nodes[(n + 1) % n_nodes].position);
    spacing /= static_cast<double>(n_nodes);

    for (size_t b = 0; b < blocks; ++b) {
        // The block ends where the next begins; the last on block 0's first row.
        EXPECT_EQ(track.blocks[b].end_row, node_row(track, 8 * ((b + 1) % blocks))) << "block " << b;
        // Every row reaches its vertex from its reference point (node 8b + 4,
        // the next block's for the end row) in int16 units of 256.
        const TriPoint& ref = track.nodes[8 * b + 4].position;
        const TriPoint& next_ref = track.nodes[(8 * b + 12) % n_nodes].position;
        for (size_t j = 0; j <= 8; ++j) {
            const PointRow& row = j < 8 ? track.blocks[b].node_rows[j] : track.blocks[b].end_row;
            const TriPoint& from = j < 8 ? ref : next_ref;
            for (size_t k = 0; k < 11; ++k) {
                for (int64_t d : {int64_t{row[k].x} - from.x, int64_t{row[k].y} - from.y, int64_t{row[k].z} - from.z})
                    ASSERT_LT(std::llabs(d / 256), 32767) << "block " << b << " row " << j << " point " << k;
            }
        }
        for (size_t r = 0; r < 2; ++r) {
            const auto& lanes = track.blocks[b].lane_textures[r];
            for (int8_t t : lanes)
                EXPECT_TRUE(ids.count(t)) << int{t};
            // Each side's look is coherent: road lanes alike, roadside lanes alike.
            EXPECT_EQ(lanes[0], lanes[1]);
            EXPECT_EQ(lanes[3], lanes[4]);
            EXPECT_EQ(lanes[5], lanes[6]);
            EXPECT_EQ(lanes[8], lanes[9]);
        }
    }
    for (size_t n = 0; n < n_nodes; ++n) {
        const double step = distance(track.nodes[n].position, track.nodes[(n + 1) % n_nodes].position);
        EXPECT_GT(step, 0.5 * spacing) << "node " << n;
        EXPECT_LT(step, 1.5 * spacing) << "node " << n;
        // Across the road: points 1..5 go outward on one side of the
        // direction of travel, 6..10 on the other, point 0 between them.
        const TriPoint& ahead = track.nodes[(n + 1) % n_nodes].position;
        const TriPoint& behind = track.nodes[(n + n_nodes - 1) % n_nodes].position;
        const double fx = static_cast<double>(ahead.x) - behind.x, fz = static_cast<double>(ahead.z) - behind.z;
        const PointRow& row = node_row(track, n);
        const TriPoint& centre = track.nodes[n].position;
        auto across = [&](const TriPoint& p) {
            return ((static_cast<double>(p.x) - centre.x) * fz - (static_cast<double>(p.z) - centre.z) * fx) /
                   std::hypot(fx, fz);
        };
        double previous = across(row[0]);
        for (size_t k = 1; k <= 5; ++k) {
            EXPECT_GT(across(row[k]), previous) << "node " << n << " point " << k;
            previous = across(row[k]);
        }
        previous = across(row[0]);
        for (size_t k = 6; k <= 10; ++k) {
            EXPECT_LT(across(row[k]), previous) << "node " << n << " point " << k;
            previous = across(row[k]);
        }
    }
}

TEST(LoopTrack, ClosedPlausibleLoops) {
    const std::vector<int> ids = {3, 4, 0, 127};
    for (size_t blocks : {1, 2, 8, 45, 187}) {
        SCOPED_TRACE(blocks);
        const TriDesc track = cdbuilder::loop_track(static_cast<int>(blocks), 7, ids);
        expect_plausible_loop(track, blocks, {ids.begin(), ids.end()});
        if (blocks >= 8) {
            std::set<int32_t> heights;
            bool banked = false;
            for (const NodeDesc& node : track.nodes) {
                heights.insert(node.position.y);
                banked = banked || node.bank != 0;
            }
            EXPECT_GT(heights.size(), 1u) << "hills";
            EXPECT_TRUE(banked);
        }
    }
}

TEST(LoopTrack, FollowsItsSeed) {
    const std::vector<int> ids = {1, 2};
    const TriDesc a = cdbuilder::loop_track(20, 5, ids);
    const TriDesc b = cdbuilder::loop_track(20, 5, ids);
    const TriDesc c = cdbuilder::loop_track(20, 6, ids);
    EXPECT_EQ(cdbuilder::build_tri(a), cdbuilder::build_tri(b));
    EXPECT_NE(a.nodes[3].position, c.nodes[3].position);
}

TEST(LoopTrack, EdgesOfItsArguments) {
    const TriDesc empty = cdbuilder::loop_track(0, 1, std::vector<int>{1});
    EXPECT_TRUE(empty.nodes.empty());
    EXPECT_EQ(cdbuilder::build_tri(empty).size(), 110592u);
    EXPECT_THROW(cdbuilder::loop_track(-1, 1, std::vector<int>{1}), common::FatalError);
    EXPECT_THROW(cdbuilder::loop_track(301, 1, std::vector<int>{1}), common::FatalError);
    EXPECT_THROW(cdbuilder::loop_track(4, 1, std::vector<int>{128}), common::FatalError);
    // Negative ids are signed bytes as the file stores them.
    const TriDesc negative = cdbuilder::loop_track(2, 1, std::vector<int>{-128});
    EXPECT_EQ(negative.blocks[1].lane_textures[1][7], -128);
}

// ---- The demo CD ----------------------------------------------------------------

std::optional<int> texture_id(const std::array<char, 4>& name) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!digit(name[0]) || !digit(name[1]) || name[2] < 'A' || name[2] > 'C' || name[3] != '0') return std::nullopt;
    return 30 * (name[0] - '0') + 3 * (name[1] - '0') + (name[2] - 'A');
}

TEST(DemoCd, FourLoopTracksWithTheirTextures) {
    const cdbuilder::CdDesc cd = cdbuilder::demo_cd();
    std::set<size_t> lengths;
    bool odd_size = false, ff_pixel = false;
    for (size_t t = 0; t < 4; ++t) {
        SCOPED_TRACE(t + 1);
        ASSERT_TRUE(cd.tri[t] && cd.fam[t]);
        const TriDesc& track = *cd.tri[t];
        const FamDesc& fam = *cd.fam[t];
        lengths.insert(track.blocks.size());
        EXPECT_GE(track.blocks.size(), 40u);
        EXPECT_LE(track.blocks.size(), 187u);

        std::set<int> used;
        for (const BlockDesc& block : track.blocks)
            for (const auto& lanes : block.lane_textures)
                for (int8_t id : lanes)
                    used.insert(id);
        EXPECT_GE(*used.begin(), 0);
        EXPECT_LE(*used.rbegin(), 127);
        expect_plausible_loop(track, track.blocks.size(), used);

        std::set<int> named;
        std::set<std::string> names;
        bool duplicate = false, skipped = false, has_palette = false;
        for (const FamDirEntry& entry : fam.entries) {
            ASSERT_TRUE(entry.record && *entry.record < fam.records.size());
            const FamRecord& record = fam.records[*entry.record];
            duplicate = duplicate || !names.insert(std::string(entry.name.begin(), entry.name.end())).second;
            if (entry.name[0] == '!') {
                has_palette = true;
                ASSERT_TRUE(record.is_palette);
                ASSERT_EQ(record.pixels.size(), 384u);
                EXPECT_TRUE(std::any_of(record.pixels.begin(), record.pixels.end(), [](uint8_t v) { return v > 63; }));
            } else if (const auto id = texture_id(entry.name)) {
                named.insert(*id);
                ASSERT_FALSE(record.is_palette);
                ASSERT_EQ(record.pixels.size(), size_t{record.width} * record.height);
                odd_size = odd_size || record.width % 8 != 0 || record.height % 8 != 0;
                ff_pixel = ff_pixel || std::count(record.pixels.begin(), record.pixels.end(), 0xFF) > 0;
            } else {
                skipped = true;
            }
        }
        EXPECT_TRUE(has_palette);
        EXPECT_TRUE(duplicate);
        EXPECT_TRUE(skipped);
        EXPECT_TRUE(std::any_of(used.begin(), used.end(), [&](int id) { return !named.count(id); }))
            << "an id the lanes use that the FAM lacks";
        EXPECT_TRUE(std::any_of(used.begin(), used.end(), [&](int id) { return named.count(id); }));
    }
    EXPECT_EQ(lengths.size(), 4u);
    EXPECT_TRUE(odd_size);
    EXPECT_TRUE(ff_pixel);
}

// Track 3's geometry patch tests x of points 1 and 4 in every row of blocks
// 8..13 (patched when x1 > x4) and 40..44 (patched when x1 < x4); the demo
// has rows of both kinds in both ranges.
TEST(DemoCd, Track3PatchAppliesToSomeRowsOnly) {
    const cdbuilder::CdDesc cd = cdbuilder::demo_cd();
    const TriDesc& track = *cd.tri[2];
    ASSERT_GE(track.blocks.size(), 45u);
    struct Range {
        size_t first, last;
        bool patched_when_greater;
    };
    for (const Range& range : {Range{8, 13, true}, Range{40, 44, false}}) {
        size_t patched = 0, unpatched = 0;
        for (size_t b = range.first; b <= range.last; ++b) {
            for (size_t j = 0; j <= 8; ++j) {
                const PointRow& row = j < 8 ? track.blocks[b].node_rows[j] : track.blocks[b].end_row;
                const bool patch = range.patched_when_greater ? row[1].x > row[4].x : row[1].x < row[4].x;
                ++(patch ? patched : unpatched);
            }
        }
        EXPECT_GT(patched, 0u) << "blocks " << range.first << ".." << range.last;
        EXPECT_GT(unpatched, 0u) << "blocks " << range.first << ".." << range.last;
    }
}

}  // namespace

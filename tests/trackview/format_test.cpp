#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "fixtures.h"
#include "tests/converter/examples/worked_examples.h"
#include "trackview/byte_reader.h"
#include "trackview/col_file.h"
#include "trackview/file_summary.h"
#include "trackview/fsh_file.h"
#include "trackview/qfs_file.h"
#include "trackview/trk_file.h"

namespace {

using namespace trackview_test;
using trackview::FormatError;

std::vector<uint8_t> trk_of(int blocks) {
    return straight_trk({.blocks = blocks});
}

std::vector<uint8_t> col_of(int blocks) {
    return straight_col({.blocks = blocks});
}

std::vector<uint8_t> source_texture(int w, int h, int seed) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>((i * 7 + seed) % 126 + 2);
    return pixels;
}

BankDesc two_group_bank() {
    BankDesc desc;
    desc.textures.push_back({8, 4, source_texture(8, 4, 1), true});
    desc.textures.push_back({10, 6, source_texture(10, 6, 2), false});
    for (int i = 0; i < 384; ++i)
        desc.palette[i] = static_cast<uint8_t>(i * 5);
    return desc;
}

// The fault a check raises, or an empty message when the file is accepted.
struct Fault {
    std::string message;
    uint64_t offset = 0;
};

Fault fault_of(const std::string& name, const std::vector<uint8_t>& bytes) {
    try {
        trackview::summarise_file(name, bytes);
    } catch (const FormatError& error) {
        return {error.what(), error.offset()};
    }
    return {};
}

// ---- The bounded cursor ------------------------------------------------------

TEST(TrackviewByteReader, ReadsOnlyInsideTheData) {
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6};
    const trackview::ByteReader in("F", data);
    EXPECT_TRUE(in.has(0, 6));
    EXPECT_TRUE(in.has(6, 0));
    EXPECT_FALSE(in.has(7, 0));
    EXPECT_FALSE(in.has(2, UINT64_MAX));
    EXPECT_FALSE(in.has(UINT64_MAX, 2));
    EXPECT_EQ(in.i32(2), 0x06050403);
    EXPECT_EQ(in.u16(4), 0x0605);
    EXPECT_TRUE(in.bytes(6, 0).empty());
    try {
        in.i32(3);
        FAIL() << "read past the end";
    } catch (const FormatError& error) {
        EXPECT_EQ(error.offset(), 6u);
        EXPECT_STREQ(error.what(), "F: offset 6: the file ends after 6 bytes, inside a field of 4 bytes at offset 3\n");
    }
    EXPECT_THROW(in.u8(UINT64_MAX), FormatError);
}

// ---- The converter's files follow the hand-worked layout examples ----------

TEST(TrackviewFixtures, FileSizesAndOffsetsOfTheLayouts) {
    EXPECT_EQ(trk_of(0).size(), 32u);
    EXPECT_EQ(trk_of(1).size(), 3190u);
    const auto nine = trk_of(9);
    ASSERT_EQ(nine.size(), 28118u);
    EXPECT_EQ(get_i32(nine, 32), 166);
    EXPECT_EQ(get_i32(nine, 36), 24978);
    EXPECT_EQ(get_i32(nine, 24978), 3140);

    const auto col = col_of(1);
    ASSERT_EQ(col.size(), 468u);
    EXPECT_EQ(get_i32(col, 20), 156);
    EXPECT_EQ(get_i32(col, 172), 296);
    EXPECT_EQ(col_of(0).size(), 40u);

    BankDesc one;
    one.textures.push_back({64, 64, source_texture(64, 64, 0), true});
    const auto fsh = build_bank(one);
    ASSERT_EQ(fsh.size(), 7440u);
    const int positions[16] = {144, 224, 304, 384, 464, 544, 624, 704, 784, 1824, 2352, 2880, 3920, 4960, 6000, 7040};
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(get_i32(fsh, 16 + 8 * k + 4), positions[k]) << k;
    EXPECT_EQ(build_bank({}).size(), 1128u);
}

// The bank of one 4 x 2 source texture, once for each side.
TEST(TrackviewFixtures, TextureGroupOfTheFourByTwoExample) {
    using namespace worked_examples;
    const std::vector<uint8_t> source(kFourByTwoTexture.begin(), kFourByTwoTexture.end());
    const auto fsh =
        trackview::read_fsh("T.FSH", build_bank({.textures = {{4, 2, source, true}, {4, 2, source, false}}}));
    ASSERT_EQ(fsh.bitmaps.size(), 22u);
    auto expect_bitmap = [&](int k, const BitmapExample& e) {
        const auto p = fsh.pixels(fsh.bitmaps[k]);
        EXPECT_EQ(fsh.bitmaps[k].width, e.width) << k;
        EXPECT_EQ(fsh.bitmaps[k].height, e.height) << k;
        EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.end()),
                  std::vector<uint8_t>(e.pixels.begin(), e.pixels.begin() + e.width * e.height))
            << k;
    };
    for (int k = 0; k < 7; ++k) {
        expect_bitmap(8 + k, kFourByTwoLanes5_9[k]);
        expect_bitmap(15 + k, kFourByTwoLanes0_4[k]);
    }
}

// ---- Valid files are accepted and described ----------------------------------

TEST(TrackviewInfo, DescribesValidFiles) {
    EXPECT_EQ(trackview::summarise_file("T.TRK", trk_of(9)),
              "T.TRK: TRK, 28118 bytes: 9 blocks in 2 superblocks, 1260 polygons, texture numbers 0 to 13\n");
    EXPECT_EQ(trackview::summarise_file("E.TRK", trk_of(0)), "E.TRK: TRK, 32 bytes: 0 blocks in 0 superblocks\n");
    EXPECT_EQ(trackview::summarise_file("T.COL", col_of(2)),
              "T.COL: COL, 756 bytes: 16 road nodes (2 blocks), 14 texture list entries (bitmaps 8 to 21)\n");
    EXPECT_EQ(trackview::summarise_file("E.COL", col_of(0)),
              "E.COL: COL, 40 bytes: 0 road nodes (0 blocks), 0 texture list entries\n");
    EXPECT_EQ(trackview::summarise_file("T.FSH", build_bank(two_group_bank())),
              "T.FSH: FSH, 1587 bytes: 22 bitmaps (8 fillers of 8x8, 2 texture groups), palette at 1187\n"
              "  0008-0014: 2x4, 2 x 2x2, 4 x 4x2\n"
              "  0015-0021: 3x5, 2 x 3x2, 4 x 6x2\n");
}

TEST(TrackviewInfo, ReadsBackWhatTheFixturesHold) {
    const StraightTrack track;
    const auto trk = trackview::read_trk("T.TRK", straight_trk(track));
    ASSERT_EQ(trk.block_count, 2);
    EXPECT_EQ(trk.reference_points[1].x, 12 * track.step);
    // Vertex row 0 of the last block is block 0's first row: road node 0.
    const auto p = trackview::block_vertex_position(trk, 1, 0);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.z, 0);
    const auto q = trackview::block_vertex_position(trk, 0, 11 * 8 + 5);  // row 8 = node 7, point 5
    EXPECT_EQ(q.x, 7 * track.step);
    EXPECT_EQ(q.z, track.width_0_4);

    const auto fsh = trackview::read_fsh("T.FSH", build_bank(two_group_bank()));
    ASSERT_EQ(fsh.bitmaps.size(), 22u);
    EXPECT_EQ(fsh.bitmaps[15].width, 3);
    EXPECT_EQ(fsh.bitmaps[15].height, 5);
    EXPECT_EQ(fsh.palette[1], (trackview::Rgb{15, 20, 25}));
    EXPECT_EQ(trackview::palette_colour(fsh, 200), trackview::kNoPaletteColour);

    const auto col = trackview::read_col("T.COL", col_of(2));
    ASSERT_EQ(col.nodes.size(), 16u);
    EXPECT_EQ(col.nodes[9].block_of_node, 1);
    // Point 7 lies 2/5 of width_5_9 from point 0, point 2 2/5 of width_0_4, in units of 256.
    EXPECT_EQ(col.nodes[9].side_width_5_9, 10);
    EXPECT_EQ(col.nodes[9].side_width_0_4, 20);
}

TEST(TrackviewInfo, DecodesQfsStreamsAndChecksWhatTheyHold) {
    // Worked by hand: 41 42 43 41 42 43 as three literals and a short copy.
    const std::vector<uint8_t> example = {0x10, 0xFB, 0x00, 0x00, 0x06, 0x03, 0x02, 0x41, 0x42, 0x43, 0xFC};
    const auto qfs = trackview::read_qfs("A.QFS", example);
    EXPECT_EQ(qfs.data, (std::vector<uint8_t>{0x41, 0x42, 0x43, 0x41, 0x42, 0x43}));
    EXPECT_EQ(trackview::summarise_file("A.QFS", example),
              "A.QFS: QFS, 11 bytes: decodes to 6 bytes, as the header says (ratio 0.55:1)\n"
              "A.QFS (decoded): not a TRK, COL or FSH file\n");

    const auto bank = build_bank(two_group_bank());
    const std::string text = trackview::summarise_file("T.QFS", literal_qfs(bank));
    EXPECT_NE(text.find("decodes to 1587 bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("T.QFS (decoded): FSH, 1587 bytes"), std::string::npos) << text;

    auto broken = bank;
    broken[200] = 0xFF;  // a filler pixel
    const Fault fault = fault_of("T.QFS", literal_qfs(broken));
    EXPECT_EQ(fault.message.rfind("T.QFS (decoded): offset 200: ", 0), 0u) << fault.message;
}

// ---- Faults are named with their file and offset -----------------------------

struct RejectCase {
    const char* what;
    std::function<std::vector<uint8_t>()> file;
    uint64_t offset;
    const char* text;  // a part of the message
};

std::vector<uint8_t> changed(std::vector<uint8_t> bytes, size_t offset, uint8_t value) {
    bytes.at(offset) = value;
    return bytes;
}

std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}

std::vector<uint8_t> with_i32(std::vector<uint8_t> bytes, size_t offset, int32_t value) {
    put_i32(bytes, offset, value);
    return bytes;
}

std::vector<uint8_t> with_i16(std::vector<uint8_t> bytes, size_t offset, int16_t value) {
    put_i16(bytes, offset, value);
    return bytes;
}

// Nine blocks: tables at 32 (offsets), 40 (reference points), 148 (superblock
// index); superblock 0 at 166 with block 0 at 210; superblock 1 at 24978 with
// block 8 at 25022; the file ends at 28118.
const RejectCase kTrkCases[] = {
    {"cut inside the header", [] { return cut(trk_of(9), 20); }, 20, "shorter than the 32-byte TRK header"},
    {"cut inside the tables", [] { return cut(trk_of(9), 100); }, 100,
     "the file ends after 100 bytes; the layout of 9 blocks needs 28118"},
    {"cut inside the last block", [] { return cut(trk_of(9), 28000); }, 28000, "the file ends after 28000 bytes"},
    {"bytes after the last block",
     [] {
         auto b = trk_of(9);
         b.push_back(0);
         return b;
     },
     28118, "the file goes on for 1 byte after the last block; the layout of 9 blocks needs 28118"},
    {"magic", [] { return changed(trk_of(9), 3, 'X'); }, 0, "not a TRK, COL, FSH or QFS file: it begins with \"TRAX\""},
    {"header constant", [] { return with_i32(trk_of(9), 8, 0xE001); }, 8, "header field is 57345, expected 57344"},
    {"superblock count", [] { return with_i32(trk_of(9), 24, 3); }, 24,
     "superblock_count is 3, expected 2 for 9 blocks"},
    {"negative block count", [] { return with_i32(trk_of(9), 28, -1); }, 28, "block_count is -1, below 0"},
    {"superblock offset changed", [] { return with_i32(trk_of(9), 36, 24979); }, 36,
     "superblock_offsets[1] is 24979, expected 24978"},
    {"superblock index", [] { return with_i16(trk_of(9), 148 + 2 * 8, 0); }, 164,
     "superblock_of_block[8] is 0, expected 1"},
    {"superblock size", [] { return with_i32(trk_of(9), 24978, 24812); }, 24978,
     "superblock 1: size is 24812, expected 3140"},
    {"block offset in a superblock", [] { return with_i32(trk_of(9), 166 + 12 + 4 * 3, 9333); }, 190,
     "superblock 0: block_offsets[3] is 9333, expected 9332"},
    {"block index", [] { return with_i32(trk_of(9), 210 + 3 * 3096 + 12, 4); }, 9510,
     "block 3: block_index is 4, expected 3"},
    {"first node", [] { return with_i16(trk_of(9), 210 + 10, 1); }, 220, "block 0: first_node is 1, expected 0"},
    {"corner", [] { return with_i32(trk_of(9), 210 + 16 + 12 + 8, 0); }, 246, "block 0: corners[1].z"},
    {"polygon vertex", [] { return changed(trk_of(9), 210 + 682 + 65 * 8 + 6, 99); }, 1418,
     "block 0: polygon 65: vertex 2 is 99, expected"},
    {"polygon second word", [] { return with_i16(trk_of(9), 210 + 682 + 8 * 3 + 2, 0); }, 918,
     "polygon 3: second word is 0, expected -1"},
    {"texture outside its group", [] { return with_i16(trk_of(9), 210 + 682 + 60 * 8, 7); }, 1372,
     "texture number 7 is not bitmap 6 of a texture group"},
    {"texture of another group", [] { return with_i16(trk_of(9), 210 + 682 + 60 * 8, 13); }, 1372,
     "belongs to another texture group than polygon 0"},
    {"extra block offset", [] { return with_i32(trk_of(9), 25022 + 1802 + 4, 1987); }, 26828,
     "block 8: extra_block_offsets[1] is 1987, expected 1986"},
    {"extra block size", [] { return with_i32(trk_of(9), 210 + 2128, 960); }, 2338,
     "block 0: extra block of type 13: size is 960, expected 968"},
    {"lane flag", [] { return changed(trk_of(9), 210 + 1818 + 8 + 2 * 3 + 1, 1); }, 2043,
     "block 0: lane flag entry 3: flag is 1, expected 0"},
    {"neighbour list", [] { return with_i16(trk_of(9), 3306 + 1986 + 8 + 2, 5); }, 5302,
     "block 1: neighbour block list entry 1 is 5, expected 2"},
    {"strip list", [] { return changed(trk_of(9), 210 + 2056 + 8 + 8 * 2, 21); }, 2290,
     "block 0: strip list entry 2: byte 0 is 21, expected 20"},
};

// Two blocks and two texture groups: texture list at 24, road nodes from 180.
const RejectCase kColCases[] = {
    {"cut inside the header", [] { return cut(col_of(2), 30); }, 30, "shorter than the COL header"},
    {"cut inside the nodes", [] { return cut(col_of(2), 500); }, 500,
     "the file ends after 500 bytes; the layout of 14 texture list entries and 16 road nodes needs 756"},
    {"magic", [] { return changed(col_of(2), 0, 'K'); }, 0, "it begins with \"KOLL\""},
    {"size", [] { return with_i32(col_of(2), 8, 755); }, 8, "size is 755, expected 756"},
    {"node list offset changed", [] { return with_i32(col_of(2), 20, 150); }, 20,
     "col_extra_offsets[1] is 150, expected 156"},
    {"texture list size", [] { return with_i32(col_of(2), 24, 140); }, 24,
     "texture list: size is 140, expected 148 for 14 entries"},
    {"texture entries not whole groups", [] { return without_last_texture_entry(col_of(2)); }, 30,
     "13 entries are not whole texture groups"},
    {"bitmap number", [] { return with_i32(col_of(2), 32 + 30, 12); }, 62,
     "texture list entry 3: bitmap_number is 12, expected 11"},
    {"block of node", [] { return with_i16(col_of(2), 180 + 9 * 36 + 22, 0); }, 526,
     "road node 9: block_of_node is 0, expected 1"},
    {"node constant", [] { return with_i32(col_of(2), 180 + 36 + 32, 0); }, 248,
     "road node 1: field at 32 is 0, expected 2827"},
    {"nodes not whole blocks", [] { return without_last_road_node(col_of(2)); }, 178, "15 nodes are not whole blocks"},
};

std::vector<uint8_t> bank() {
    return build_bank(two_group_bank());
}

// 22 bitmaps: directory at 16 (entry k at 16 + 8k, 23 entries), fillers from 200.
const RejectCase kFshCases[] = {
    {"cut inside the header", [] { return cut(bank(), 10); }, 10, "shorter than the 16-byte FSH header"},
    {"cut inside the directory", [] { return cut(bank(), 100); }, 100, "inside the directory of 23 entries"},
    {"cut inside a bitmap", [] { return cut(bank(), 900); }, 900,
     "the file ends after 900 bytes, inside record \"0010\""},
    {"cut inside the palette", [] { return cut(bank(), 1400); }, 1400, "inside record \"!pal\""},
    {"bytes after the palette",
     [] {
         auto b = bank();
         b.push_back(0);
         return b;
     },
     1587, "the file goes on for 1 byte after the palette record"},
    {"magic", [] { return changed(bank(), 0, 's'); }, 0, "it begins with \"sHPI\""},
    {"second tag", [] { return changed(bank(), 12, 'g'); }, 12, "tag is \"gIMX\""},
    {"size field", [] { return with_i32(bank(), 4, 1586); }, 4, "fsh_size is 1586, the file has 1587 bytes"},
    {"too few entries", [] { return with_i32(bank(), 8, 8); }, 8, "8 directory entries; a bank holds at least"},
    {"entries not whole groups", [] { return with_i32(bank(), 8, 22); }, 8,
     "22 directory entries do not hold whole texture groups"},
    {"entry name", [] { return changed(bank(), 16 + 8 * 3 + 3, '4'); }, 40,
     "directory entry 3 is named \"0004\", expected \"0003\""},
    {"palette name", [] { return changed(bank(), 16 + 8 * 22 + 1, 'P'); }, 192,
     "directory entry 22 is named \"!Pal\", expected \"!pal\""},
    {"position changed",
     [] {
         auto b = bank();
         return with_i32(b, 16 + 8 * 9 + 4, get_i32(b, 16 + 8 * 9 + 4) + 1);
     },
     92, "directory entry 9 (\"0009\"): position is"},
    {"record type",
     [] {
         auto b = bank();
         return changed(b, get_i32(b, 16 + 8 * 10 + 4), 0x7C);
     },
     0, "record \"0010\": type is 0x7C, expected 0x7B"},
    {"palette header",
     [] {
         auto b = bank();
         return with_i16(b, get_i32(b, 16 + 8 * 22 + 4) + 4, 256);
     },
     0, "palette record header says 256, 1, 128"},
    {"bitmap header byte",
     [] {
         auto b = bank();
         return changed(b, get_i32(b, 16 + 8 * 12 + 4) + 9, 1);
     },
     0, "record \"0012\": header byte 9 is 1, expected 0"},
    {"pixel 0xFF",
     [] {
         auto b = bank();
         return changed(b, get_i32(b, 16 + 8 * 11 + 4) + 16 + 3, 0xFF);
     },
     0, "bitmap \"0011\": pixel (3, 0) is 0xFF"},
    {"filler pixel", [] { return changed(bank(), 200 + 16 + 10, 0); }, 226,
     "filler bitmap \"0000\": pixel 10 is 0, expected 1"},
};

void expect_rejected(const char* name, const RejectCase& c, uint64_t offset) {
    const Fault fault = fault_of(name, c.file());
    const std::string prefix = std::string(name) + ": offset " + std::to_string(offset) + ": ";
    EXPECT_EQ(fault.message.rfind(prefix, 0), 0u) << c.what << ": " << fault.message;
    EXPECT_NE(fault.message.find(c.text), std::string::npos) << c.what << ": " << fault.message;
    EXPECT_EQ(fault.message.back(), '\n') << c.what;
    EXPECT_EQ(fault.message.find('\n'), fault.message.size() - 1) << c.what << ": one line";
}

TEST(TrackviewInfo, RejectsBrokenTrkFiles) {
    for (const RejectCase& c : kTrkCases)
        expect_rejected("T.TRK", c, c.offset);
}

// A field that fails its check is named in full, also deep in a large file:
// the last block (19) of a track of 20, in its third superblock. Each case
// changes one field; the message gives the value found and the value the
// intact file holds there. Twenty blocks: superblock index at 284, superblock
// 2 at 49948, block 19 at 59280.
struct DeepFault {
    const char* field;  // as the message names it
    size_t offset;
    int width;  // 1, 2 or 4 bytes
    int32_t value;
};

constexpr size_t kSuperBlock2 = 49948;
constexpr size_t kBlock19 = 59280;
const DeepFault kDeepTrkFaults[] = {
    {"superblock_of_block[19]", 284 + 2 * 19, 2, 0},
    {"superblock 2: size", kSuperBlock2, 4, 1},
    {"superblock 2: blocks_in_superblock", kSuperBlock2 + 4, 4, 8},
    {"superblock 2: third header field", kSuperBlock2 + 8, 4, 1},
    {"superblock 2: block_offsets[3]", kSuperBlock2 + 12 + 4 * 3, 4, 0},
    {"block 19: block_size", kBlock19, 4, 3095},
    {"block 19: block_size_2", kBlock19 + 4, 4, 0},
    {"block 19: extra_block_count", kBlock19 + 8, 2, 3},
    {"block 19: first_node", kBlock19 + 10, 2, 0},
    {"block 19: block_index", kBlock19 + 12, 4, 18},
    {"block 19: corners[3].z", kBlock19 + 16 + 12 * 3 + 8, 4, 0},
    {"block 19: extras_base", kBlock19 + 64, 4, 0},
    {"block 19: vertex_counts[3]", kBlock19 + 68 + 2 * 3, 2, 87},
    {"block 19: polygon_counts[2]", kBlock19 + 76 + 4 * 2, 4, 81},
    {"block 19: polygon 139: second word", kBlock19 + 682 + 8 * 139 + 2, 2, 0},
    {"block 19: polygon 139: vertex 3", kBlock19 + 682 + 8 * 139 + 7, 1, 0},
    {"block 19: extra_block_offsets[3]", kBlock19 + 1802 + 4 * 3, 4, 0},
    {"block 19: extra block of type 13: count", kBlock19 + 2128 + 6, 2, 0},
    {"block 19: extra block of type 6: type", kBlock19 + 2056 + 4, 2, 5},
    {"block 19: lane flag entry 79: polygon", kBlock19 + 1818 + 8 + 2 * 79, 1, 0},
    {"block 19: lane flag entry 79: flag", kBlock19 + 1818 + 8 + 2 * 79 + 1, 1, 9},
    {"block 19: neighbour block list entry 4", kBlock19 + 1986 + 8 + 2 * 4, 2, 0},
    {"block 19: strip list entry 7: byte 5", kBlock19 + 2056 + 8 + 8 * 7 + 5, 1, 99},
};

int32_t field_at(const std::vector<uint8_t>& bytes, size_t offset, int width) {
    return width == 1 ? bytes.at(offset) : width == 2 ? get_i16(bytes, offset) : get_i32(bytes, offset);
}

TEST(TrackviewInfo, NamesAFaultDeepInALargeFileExactly) {
    const std::vector<uint8_t> trk = trk_of(20);
    ASSERT_EQ(trk.size(), 62376u);
    ASSERT_EQ(fault_of("T.TRK", trk).message, "");
    for (const DeepFault& c : kDeepTrkFaults) {
        std::vector<uint8_t> damaged = trk;
        if (c.width == 1) damaged.at(c.offset) = static_cast<uint8_t>(c.value);
        if (c.width == 2) put_i16(damaged, c.offset, static_cast<int16_t>(c.value));
        if (c.width == 4) put_i32(damaged, c.offset, c.value);
        const int32_t intact = field_at(trk, c.offset, c.width);
        ASSERT_NE(intact, c.value) << c.field;
        const Fault fault = fault_of("T.TRK", damaged);
        EXPECT_EQ(fault.message, "T.TRK: offset " + std::to_string(c.offset) + ": " + c.field + " is " +
                                     std::to_string(c.value) + ", expected " + std::to_string(intact) + "\n");
        EXPECT_EQ(fault.offset, c.offset) << c.field;
    }
}

TEST(TrackviewInfo, RejectsBrokenColFiles) {
    for (const RejectCase& c : kColCases)
        expect_rejected("T.COL", c, c.offset);
}

TEST(TrackviewInfo, RejectsBrokenFshFiles) {
    const auto b = bank();
    for (const RejectCase& c : kFshCases) {
        // Offsets inside records depend on the directory; those cases name the record instead.
        uint64_t offset = c.offset;
        const std::string what = c.what;
        if (what == "record type") offset = get_i32(b, 16 + 8 * 10 + 4);
        if (what == "palette header") offset = get_i32(b, 16 + 8 * 22 + 4) + 4;
        if (what == "bitmap header byte") offset = get_i32(b, 16 + 8 * 12 + 4) + 9;
        if (what == "pixel 0xFF") offset = get_i32(b, 16 + 8 * 11 + 4) + 16 + 3;
        expect_rejected("T.FSH", c, offset);
    }
}

TEST(TrackviewInfo, RejectsATextureGroupOfTheWrongShape) {
    // A strip one row taller than its group's others.
    const auto bytes = with_taller_bitmap(build_bank(two_group_bank()), 19, 1, 2);
    const Fault fault = fault_of("T.FSH", bytes);
    const uint64_t header = static_cast<uint64_t>(get_i32(bytes, 16 + 8 * 19 + 4));
    EXPECT_EQ(fault.offset, header + 4) << fault.message;
    EXPECT_NE(fault.message.find("bitmap \"0019\" is 6x3, which does not fit the texture group of \"0015\""),
              std::string::npos)
        << fault.message;
}

TEST(TrackviewInfo, RejectsQfsStreamsWithAFlippedByte) {
    const std::vector<uint8_t> example = {0x10, 0xFB, 0x00, 0x00, 0x06, 0x03, 0x02, 0x41, 0x42, 0x43, 0xFC};
    // Every byte of the header's size, the copy command and the end command.
    for (size_t i : {2, 3, 4, 5, 6, 10}) {
        auto flipped = example;
        flipped[i] ^= 0xFF;
        const Fault fault = fault_of("A.QFS", flipped);
        EXPECT_EQ(fault.message.rfind("A.QFS: offset ", 0), 0u) << i << ": " << fault.message;
        EXPECT_LE(fault.offset, flipped.size()) << i;
    }
    const Fault magic = fault_of("A.QFS", changed(example, 1, 0xFA));
    EXPECT_EQ(magic.message.rfind("A.QFS: offset 0: not a TRK, COL, FSH or QFS file", 0), 0u) << magic.message;
    const Fault short_header = fault_of("A.QFS", {0x10, 0xFB, 0x00});
    EXPECT_EQ(short_header.message, "A.QFS: offset 3: the file is 3 bytes long, shorter than the 5-byte QFS header\n");
    // A stream of a real bank, cut before its end command.
    const auto stream = literal_qfs(bank());
    const Fault cut_stream = fault_of("T.QFS", cut(stream, stream.size() - 1));
    EXPECT_EQ(cut_stream.message.rfind("T.QFS: offset ", 0), 0u) << cut_stream.message;
}

TEST(TrackviewInfo, ReadersNameAWrongMagic) {
    auto message = [](const std::function<void()>& read) {
        try {
            read();
        } catch (const FormatError& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    const auto col = col_of(0);
    EXPECT_EQ(message([&] { trackview::read_trk("A", col); }), "A: offset 0: magic is \"COLL\", expected \"TRAC\"\n");
    EXPECT_EQ(message([&] { trackview::read_fsh("A", col); }), "A: offset 0: magic is \"COLL\", expected \"SHPI\"\n");
    EXPECT_EQ(message([&] { trackview::read_col("A", trk_of(1)); }),
              "A: offset 0: magic is \"TRAC\", expected \"COLL\"\n");
    EXPECT_EQ(message([&] { trackview::read_qfs("A", col); }), "A: offset 0: magic is 43 4F, expected 10 FB\n");
}

TEST(TrackviewInfo, RejectsFilesOfNoKnownKind) {
    EXPECT_EQ(fault_of("X", {}).message, "X: offset 0: not a TRK, COL, FSH or QFS file: it begins with nothing\n");
    EXPECT_EQ(fault_of("X", {'R', 'I', 'F', 'F', 0}).message,
              "X: offset 0: not a TRK, COL, FSH or QFS file: it begins with \"RIFF\"\n");
}

// ---- Never more than a FormatError, whatever the bytes -----------------------

TEST(TrackviewInfo, DamagedFilesNeverGetPastTheChecks) {
    const std::vector<std::vector<uint8_t>> files = {trk_of(9), col_of(2), bank(), literal_qfs(bank())};
    std::mt19937 random(7);
    int rejected = 0;
    for (const auto& file : files) {
        for (int round = 0; round < 300; ++round) {
            auto bytes = file;
            const int changes = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < changes; ++i) {
                const size_t at = random() % bytes.size();
                switch (random() % 3) {
                    case 0:
                        bytes[at] = static_cast<uint8_t>(random());
                        break;
                    case 1:
                        bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
                        break;
                    default:
                        bytes.resize(std::max<size_t>(at, 1));
                        break;
                }
            }
            try {
                trackview::summarise_file("F", bytes);
            } catch (const FormatError& error) {
                ++rejected;
                EXPECT_EQ(std::string(error.what()).rfind("F", 0), 0u);
            }
        }
    }
    EXPECT_GT(rejected, 1000);
}

TEST(TrackviewInfo, LargeCountsAreCheckedBeforeAnythingIsSized) {
    // Counts near the int32 limit must fail on the file size, not allocate.
    EXPECT_NE(fault_of("T.TRK", with_i32(with_i32(trk_of(1), 28, 0x7FFFFFF8), 24, 0x0FFFFFFF))
                  .message.find("the file ends after 3190 bytes"),
              std::string::npos);
    EXPECT_NE(fault_of("T.FSH", with_i32(bank(), 8, 0x7FFFFFF9)).message.find("inside the directory"),
              std::string::npos);
    EXPECT_NE(fault_of("T.COL", with_i16(with_i32(col_of(0), 32, 8 + 36 * 32760), 38, 32760))
                  .message.find("the file ends after 40 bytes"),
              std::string::npos);
}

}  // namespace

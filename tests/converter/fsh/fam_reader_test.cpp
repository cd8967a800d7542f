/*
 * Checks how a FAM file becomes converter state: which directory names give a texture id, which
 * record positions are kept, how the FSH size adds up and which files end in which error message.
 * A case describes its file as a Fam, build_fam turns that into bytes, and read_fam_directory
 * stores the positions that read_texture_sizes then follows, so the two run in that order. The
 * last test goes on through write_fsh, to show that a rejected file leaves the output empty. Cases
 * start from a fresh state, with slots handed out before the sizes are read.
 */
#include "converter/fsh/fam_reader.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/converter/fsh/fsh_fixture.h"

namespace {

using converter::kTextureIdCount;
using converter::read_fam_directory;
using converter::read_texture_sizes;
using converter::texture_group_size;
using namespace fsh_test;

// Expects at least four characters. The casts keep bytes of 0x80 and above as 128 to 255, whether
// or not char is signed.
std::array<uint8_t, 4> name_bytes(const std::string& name) {
    return {static_cast<uint8_t>(name[0]), static_cast<uint8_t>(name[1]), static_cast<uint8_t>(name[2]),
            static_cast<uint8_t>(name[3])};
}

struct NameCase {
    std::string name;
    int32_t id;
};
// The id is three times the two digits plus 0, 1 or 2 for A, B or C: "12B0" gives 3 * 12 + 1 = 37.
// Several rejected names use the character just outside a valid range, such as '/' and ':' around
// the digits or '@' before 'A'. The first five rows must stay valid, with distinct ids, because
// the directory test below uses them by index. The split literals end a hex escape that would
// otherwise swallow the following digits and letters.
const NameCase kNameCases[] = {
    {"00A0", 0},
    {"00C0", 2},
    {"01A0", 3},
    {"12B0", 37},
    {"99C0", 299},
    {"12D0", -1},
    {"12b0", -1},
    {"1BA0", -1},
    {"12A1", -1},
    {" 2A0", -1},
    {"12@0", -1},
    {"/2A0", -1},
    {"1:A0", -1},
    {"!pal", -1},
    {"0000", -1},
    // Bytes of 0x80 and above never match, also when their low seven bits would.
    {"\xB1"
     "2A0",
     -1},
    {"1\xB2"
     "A0",
     -1},
    {"12\xC1"
     "0",
     -1},
    {"12A\xB0", -1},
};

TEST(TextureIdOfName, DigitsLetterAndZeroGiveTheId) {
    for (const NameCase& c : kNameCases) {
        EXPECT_EQ(converter::texture_id_of_name(name_bytes(c.name)), c.id) << c.name;
    }
}

TEST(ReadFamDirectory, TextureEntriesSetTheirRecordPositions) {
    Fam fam;
    fam.records = {texture(1, 1, {1}), texture(1, 1, {2}), texture(1, 1, {3}),
                   texture(1, 1, {4}), texture(1, 1, {5}), palette({})};
    for (int r = 0; r < 5; ++r)
        fam.entries.push_back({kNameCases[r].name, r});
    // These entries come last and point to a real record, so a name accepted by mistake would
    // show: "12b0" read as id 37 would replace the position of record 3 with that of record 0.
    for (const char* skipped : {"12D0", "12b0", "1BA0", "12A1", " 2A0",
                                "\xB1"
                                "2A0"}) {
        fam.entries.push_back({skipped, 0});
    }
    fam.entries.push_back({"!pal", 5});
    const auto bytes = build_fam(fam);
    const auto positions = record_positions(fam);

    auto state = new_state();
    state->fam.fam_offsets.fill(12345);  // what an earlier track left
    common::MemoryInputFile file(bytes);
    read_fam_directory(*state, file);

    // The whole array is compared, so an id without an entry has to be reset to -1 and may not
    // keep the 12345 from above.
    std::array<int32_t, kTextureIdCount> expected;
    expected.fill(-1);
    for (int r = 0; r < 5; ++r)
        expected[static_cast<size_t>(kNameCases[r].id)] = static_cast<int32_t>(positions[r]);
    EXPECT_EQ(state->fam.fam_offsets, expected);
    EXPECT_EQ(state->fam.palette_offset, static_cast<int32_t>(positions[5]));
}

TEST(ReadFamDirectory, EveryNameStartingWithBangIsThePaletteAndTheLastOneCounts) {
    for (const char* name : {"!pal", "!\x01\xFF ", "!!!!", "!05A"}) {
        Fam fam;
        fam.records = {palette({}), palette({})};
        // Two palette entries with different records: the expected position is that of record 1,
        // which only the later entry names.
        fam.entries = {{"!xyz", 0}, {name, 1}};
        auto state = new_state();
        common::MemoryInputFile file(build_fam(fam));
        read_fam_directory(*state, file);
        EXPECT_EQ(state->fam.palette_offset, static_cast<int32_t>(record_positions(fam)[1])) << name;
        for (int32_t offset : state->fam.fam_offsets)
            EXPECT_EQ(offset, -1) << name;
    }
}

TEST(ReadFamDirectory, ALaterEntryOfTheSameIdReplacesTheEarlier) {
    Fam fam;
    fam.records = {texture(2, 2, {1, 2, 3, 4}), texture(1, 1, {9}), palette({})};
    // "05A0" is id 15. The palette entry between the two shows that the duplicates need not be
    // neighbours.
    fam.entries = {{"05A0", 0}, {"!pal", 2}, {"05A0", 1}};
    auto state = new_state();
    common::MemoryInputFile file(build_fam(fam));
    read_fam_directory(*state, file);
    EXPECT_EQ(state->fam.fam_offsets[15], static_cast<int32_t>(record_positions(fam)[1]));
}

TEST(ReadFamDirectory, OffsetsWrapInInt32) {
    Fam fam;
    fam.records = {palette({})};
    // The reader adds 36 to each stored offset, as the stored values count from the SHPI tag.
    // INT32_MAX + 36 wraps to INT32_MIN + 35, while INT32_MIN and -36 stay in range and give
    // INT32_MIN + 36 and 0.
    fam.entries = {{"00A0", -1, INT32_MAX}, {"00B0", -1, INT32_MIN}, {"00C0", -1, -36}, {"!pal", 0}};
    auto state = new_state();
    common::MemoryInputFile file(build_fam(fam));
    read_fam_directory(*state, file);
    EXPECT_EQ(state->fam.fam_offsets[0], INT32_MIN + 35);
    EXPECT_EQ(state->fam.fam_offsets[1], INT32_MIN + 36);
    EXPECT_EQ(state->fam.fam_offsets[2], 0);
}

struct DirectoryFailure {
    const char* what;
    std::vector<uint8_t> bytes;
    // Empty when the file is expected to be read without a fatal error.
    std::string message;
};

std::vector<uint8_t> with_tag(const char* tag) {
    Fam fam;
    fam.records = {palette({})};
    fam.entries = {{"!pal", 0}};
    auto bytes = build_fam(fam);
    // The tag sits at byte 36. Only its four bytes change, so a rejection can come from nothing
    // else in the file.
    std::copy_n(tag, 4, bytes.begin() + 36);
    return bytes;
}

// Entries may name record 0, the texture, or record 1, the palette. Without a count the header
// gets the true number of entries; a length cuts the finished file.
std::vector<uint8_t> fam_with(std::vector<FamEntry> entries, std::optional<int32_t> count,
                              std::optional<size_t> length = std::nullopt) {
    Fam fam;
    fam.records = {texture(1, 1, {7}), palette({})};
    fam.entries = std::move(entries);
    fam.count = count;
    fam.length = length;
    return build_fam(fam);
}

TEST(ReadFamDirectory, RejectsWhatItCannotRead) {
    const std::vector<uint8_t> tag_only = [] {
        auto bytes = with_tag("SHPI");
        // 36 bytes in front and the four of the tag: the tag is complete, but the rest of the
        // header is gone.
        bytes.resize(40);
        return bytes;
    }();
    // The header ends at byte 52 and an entry takes 8 bytes, so 60 bytes hold one entry and 68
    // hold two. That is why a count of 2 fails at length 60 and passes at 68. The passing file has
    // lost its records, which shows that reading the directory does not look at them. A count of
    // zero or less is no format error; it just leaves the palette unfound.
    const DirectoryFailure cases[] = {
        {"empty file", {}, kWrongFormat},
        {"36 bytes", std::vector<uint8_t>(36, kJunk), kWrongFormat},
        {"39 bytes",
         [] {
             auto b = with_tag("SHPI");
             b.resize(39);
             return b;
         }(),
         kWrongFormat},
        {"tag SHPX", with_tag("SHPX"), kWrongFormat},
        {"tag shpi", with_tag("shpi"), kWrongFormat},
        {"tag only", tag_only, kWrongFormat},
        {"header cut in the ignored word",
         [] {
             auto b = with_tag("SHPI");
             b.resize(51);
             return b;
         }(),
         kWrongFormat},
        {"count one more than the file holds", fam_with({{"!pal", 1}}, 2, 60), kWrongFormat},
        {"count far beyond the file", fam_with({{"!pal", 1}}, INT32_MAX), kWrongFormat},
        {"count 0", fam_with({{"!pal", 1}}, 0), kNoPalette},
        {"negative count reads nothing", fam_with({{"!pal", 1}}, -1), kNoPalette},
        {"INT32_MIN count reads nothing", fam_with({{"!pal", 1}}, INT32_MIN), kNoPalette},
        {"texture entries only", fam_with({{"00A0", 0}, {"00B0", 0}}, std::nullopt), kNoPalette},
        {"count 0 and nothing after the header", fam_with({}, 0, 52), kNoPalette},
        {"palette is the entry after the count", fam_with({{"00A0", 0}, {"!pal", 1}}, 1), kNoPalette},
        {"directory ends exactly at the end", fam_with({{"00A0", 0}, {"!pal", 1}}, 2, 68), ""},
    };
    for (const DirectoryFailure& c : cases) {
        auto state = new_state();
        common::MemoryInputFile file(c.bytes);
        EXPECT_EQ(fatal_message([&] { read_fam_directory(*state, file); }), c.message) << c.what;
    }
}

TEST(TextureGroupSize, SumsTheSevenBitmaps) {
    EXPECT_EQ(texture_group_size(10, 6), 75u);  // 3 x 5 + 2 x 3 x 2 + 4 x 6 x 2
    EXPECT_EQ(texture_group_size(64, 64), 6144u);
    EXPECT_EQ(texture_group_size(8, 8), 96u);
    EXPECT_EQ(texture_group_size(4, 2), 1u * 2 + 2 * 1 * 1 + 4 * 2 * 1);
    EXPECT_EQ(texture_group_size(3, 1), 0u);
    EXPECT_EQ(texture_group_size(0, 9), 0u);
    // The sum is 6441959431, more than 32 bits can hold, so both the function and this expected
    // value need 64-bit arithmetic.
    EXPECT_EQ(texture_group_size(65535, 65535), 32767ull * 32767 + 2ull * 32767 * 16383 + 4ull * 65535 * 16383);
}

// A FAM with a 64 x 64 texture as id 0 and a 10 x 6 one as id 1.
Fam two_textures() {
    Fam fam;
    fam.records = {palette({}), texture(64, 64, pattern(64, 64)), texture(10, 6, pattern(10, 6))};
    fam.entries = {{"!pal", 0}, {"00A0", 1}, {"00B0", 2}};
    return fam;
}

// The directory has to be read first, as it supplies the record positions for the sizes. Slots and
// max_texture_id must already be set in the state.
void read_sizes(converter::ConverterState& state, const std::vector<uint8_t>& bytes) {
    common::MemoryInputFile file(bytes);
    read_fam_directory(state, file);
    read_texture_sizes(state, file);
}

TEST(ReadTextureSizes, FshSizeCountsOneGroupPerSlot) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, bool>> slots;  // (id, lanes 5..9)
        int32_t max_texture_id;
        int32_t fsh_size;
    };
    // A slot costs 24 bytes, 8 in the directory and 16 of record header, on top of a fixed 936 and
    // the pixels of each group. One 64 x 64 group makes next_slot 15: 24 * 15 + 936 + 6144 = 7440.
    // Both sides make it 22: 24 * 22 + 936 + 2 * 6144 = 13752.
    const Case cases[] = {
        {"no texture", {}, 0, 1128},
        {"64 x 64 on lanes 5..9", {{0, true}}, 0, 7440},
        {"64 x 64 on both sides", {{0, true}, {0, false}}, 0, 13752},
        {"10 x 6 on lanes 0..4, 64 x 64 unused", {{1, false}}, 1, 24 * 15 + 936 + 75},
        {"an id the FAM lacks is 8 x 8", {{7, true}}, 7, 24 * 15 + 936 + 96},
        {"an unused id the FAM lacks adds nothing", {{1, true}}, 9, 24 * 15 + 936 + 75},
    };
    for (const Case& c : cases) {
        auto state = new_state();
        for (auto [id, side] : c.slots)
            give_slot(*state, id, side);
        // Replaces the maximum that give_slot tracked, so a case can reach beyond its highest id
        // with a slot, as the last one does with 9.
        state->slots.max_texture_id = c.max_texture_id;
        read_sizes(*state, build_fam(two_textures()));
        EXPECT_EQ(state->fam.fsh_size, c.fsh_size) << c.what;
    }
}

TEST(ReadTextureSizes, ReadsEveryIdUpToTheMaximumAndNoFurther) {
    auto state = new_state();
    state->fam.texture_width.fill(1234);  // what an earlier track left
    state->fam.texture_height.fill(4321);
    state->slots.max_texture_id = 5;
    Fam fam = two_textures();
    fam.records.push_back(texture(3, 2, pattern(3, 2)));
    fam.entries.push_back({"02A0", 3});  // id 6, above the maximum
    read_sizes(*state, build_fam(fam));
    EXPECT_EQ(state->fam.texture_width[0], 64);
    EXPECT_EQ(state->fam.texture_height[0], 64);
    EXPECT_EQ(state->fam.texture_width[1], 10);
    EXPECT_EQ(state->fam.texture_height[1], 6);
    // Ids 2 to 5 are missing from the FAM and fall back to 8 x 8, which also overwrites the stale
    // 1234 and 4321. Id 6 is present as 3 x 2, so its unchanged stale values prove that reading
    // stopped at the maximum.
    for (size_t id = 2; id <= 5; ++id) {
        EXPECT_EQ(state->fam.texture_width[id], 8) << id;
        EXPECT_EQ(state->fam.texture_height[id], 8) << id;
    }
    EXPECT_EQ(state->fam.texture_width[6], 1234);
    EXPECT_EQ(state->fam.texture_height[6], 4321);
}

// Every byte the conversion reads is checked against the file before the FSH
// gets its first byte; what it never reads is not.
TEST(ReadTextureSizes, RejectsReadsPastTheEndOfTheFam) {
    struct Case {
        const char* what;
        Fam fam;
        std::vector<std::pair<int, bool>> slots;
        int32_t max_texture_id;
        std::string message;
    };
    auto fam_of = [](std::vector<FamRecord> records, std::vector<FamEntry> entries,
                     std::optional<size_t> cut_by = std::nullopt) {
        Fam fam;
        fam.records = std::move(records);
        fam.entries = std::move(entries);
        // The file is built once at full length to learn its size, then marked to lose the last
        // cut_by bytes. The cut hits the record listed last, so the cases put the texture or
        // palette under test there.
        if (cut_by) fam.length = build_fam(fam).size() - *cut_by;
        return fam;
    };
    const FamRecord pal = palette({});
    const size_t file_end = 52 + 8 * 2 + 400;  // two entries and the palette record
    // The stored offset whose position, 36 higher, is the very end of the file. Width and height
    // end 8 bytes into a record, so end_offset - 8 just fits and - 7 is one byte too far; a
    // palette record takes 400 bytes, so the same holds for - 400 and - 399.
    const auto end_offset = static_cast<int32_t>(file_end - 36);
    // INT32_MAX - 36 gives the position INT32_MAX, which is merely too far, whereas INT32_MAX
    // wraps to a negative one. A negative palette position is an error, but a negative texture
    // position counts as no record, and the id becomes 8 x 8. A zero width or height passes
    // because its group has no pixels to read.
    const Case cases[] = {
        {"width and height beyond the end",
         fam_of({pal}, {{"!pal", 0}, {"00A0", -1, end_offset - 7}}),
         {},
         0,
         kWrongFormat},
        {"width and height end at the end", fam_of({pal}, {{"!pal", 0}, {"00A0", -1, end_offset - 8}}), {}, 0, ""},
        {"record far beyond the end", fam_of({pal}, {{"!pal", 0}, {"00A0", -1, INT32_MAX - 36}}), {}, 0, kWrongFormat},
        {"record beyond the end above max_texture_id",
         fam_of({pal}, {{"!pal", 0}, {"00B0", -1, end_offset}}),
         {},
         0,
         ""},
        {"pixels one byte short",
         fam_of({pal, texture(4, 3, pattern(4, 3))}, {{"!pal", 0}, {"00A0", 1}}, 1),
         {{0, true}},
         0,
         kWrongFormat},
        {"pixels one byte short, lanes 0..4",
         fam_of({pal, texture(4, 3, pattern(4, 3))}, {{"!pal", 0}, {"00A0", 1}}, 1),
         {{0, false}},
         0,
         kWrongFormat},
        {"pixels exactly at the end",
         fam_of({pal, texture(4, 3, pattern(4, 3))}, {{"!pal", 0}, {"00A0", 1}}),
         {{0, true}},
         0,
         ""},
        {"pixels short of a texture without a slot",
         fam_of({pal, texture(4, 3, pattern(4, 3))}, {{"!pal", 0}, {"00A0", 1}}, 1),
         {},
         0,
         ""},
        {"65535 x 65535 header in a small file",
         fam_of({pal, texture(65535, 65535, {})}, {{"!pal", 0}, {"00A0", 1}}),
         {{0, true}},
         0,
         kWrongFormat},
        {"zero width", fam_of({pal, texture(0, 9, {})}, {{"!pal", 0}, {"00A0", 1}}), {{0, true}}, 0, ""},
        {"zero height", fam_of({pal, texture(9, 0, {})}, {{"!pal", 0}, {"00A0", 1}}), {{0, false}}, 0, ""},
        {"palette one byte short",
         fam_of({texture(1, 1, {1}), pal}, {{"!pal", 1}, {"00A0", 0}}, 1),
         {},
         0,
         kWrongFormat},
        {"palette beyond the end", fam_of({pal}, {{"!pal", -1, end_offset - 399}, {"00A0", 0}}), {}, 0, kWrongFormat},
        {"palette ends at the end", fam_of({pal}, {{"!pal", -1, end_offset - 400}, {"00A0", 0}}), {}, 0, ""},
        {"palette position wraps negative", fam_of({pal}, {{"!pal", -1, INT32_MAX}, {"00A0", 0}}), {}, 0, kWrongFormat},
        {"texture position wraps negative: no record",
         fam_of({pal}, {{"!pal", 0}, {"00A0", -1, INT32_MAX}}),
         {{0, true}},
         0,
         ""},
    };
    for (const Case& c : cases) {
        auto state = new_state();
        for (auto [id, side] : c.slots)
            give_slot(*state, id, side);
        state->slots.max_texture_id = c.max_texture_id;
        const auto bytes = build_fam(c.fam);
        common::MemorySink fsh;
        EXPECT_EQ(fatal_message([&] { convert_into(*state, bytes, fsh); }), c.message) << c.what;
        if (c.message.empty()) {
            // Ties the two steps together: the size read_texture_sizes worked out in advance must
            // equal the number of bytes write_fsh produced.
            EXPECT_EQ(fsh.bytes.size(), static_cast<size_t>(state->fam.fsh_size)) << c.what;
        } else {
            EXPECT_TRUE(fsh.bytes.empty()) << c.what;
        }
    }
}

}  // namespace

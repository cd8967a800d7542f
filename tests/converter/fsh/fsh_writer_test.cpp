/*
 * Builds small FAM banks in memory, gives slots to chosen texture ids, converts the banks to FSH
 * and checks the bytes that come out. A test takes a fresh state, calls give_slot in the order it
 * wants, then runs convert over the built FAM and reads the result back with parse_fsh. Slot order
 * matters: the first group starts at slot 8, behind eight filler bitmaps, and the next one seven
 * slots further on. Expected pixels come from literal values, worked examples, expected_group or
 * properties such as the half turn between sides. The last test calls find_slot_texture on its
 * own.
 */
#include "converter/fsh/fsh_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/converter/examples/worked_examples.h"
#include "tests/converter/fsh/fsh_fixture.h"

namespace {

using namespace fsh_test;

// A FAM whose records are the palette and then the given textures, entry k + 1
// naming texture k as the given id.
Fam fam_of(const std::vector<std::pair<int, FamRecord>>& textures, std::vector<uint8_t> palette_bytes = {}) {
    Fam fam;
    // The palette goes in first, as record 0, so a bank built from no textures still has one.
    // Textures therefore start at record 1.
    fam.records.push_back(palette(std::move(palette_bytes)));
    fam.entries.push_back({"!pal", 0});
    for (const auto& [id, record] : textures) {
        // The entry must be added before its record: records.size() is then the index the record
        // is about to get. With only the palette present it is 1, which is where the first texture
        // lands.
        fam.entries.push_back({texture_name(id), static_cast<int>(fam.records.size())});
        fam.records.push_back(record);
    }
    return fam;
}

Bitmap bm(uint16_t width, uint16_t height, std::vector<uint8_t> pixels) {
    return Bitmap{width, height, std::move(pixels)};
}

// The width is widened before the multiplication, because two uint16_t values are multiplied as
// int and 65535 x 65535 does not fit in one.
Bitmap filled(uint16_t width, uint16_t height, uint8_t value) {
    return Bitmap{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, value)};
}

// Pins the fixed part of a bank. The header takes 16 bytes and nine directory entries 8 each, so
// the first filler lies at 88. Eight fillers of 16 + 64 bytes end at 728, and the palette's 16 +
// 384 bytes bring the file to 1128.
TEST(WriteFsh, WithoutSlotsHoldsFillersAndPalette) {
    auto state = new_state();
    const auto bytes = convert(*state, build_fam(fam_of({})));
    ASSERT_EQ(bytes.size(), 1128u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "SHPI");
    EXPECT_EQ(common::get_i32(&bytes[4]), 1128);
    EXPECT_EQ(common::get_i32(&bytes[8]), 9);
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "GIMX");

    const ParsedFsh fsh = parse_fsh(bytes);
    ASSERT_EQ(fsh.directory.size(), 9u);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(fsh.directory[k].name, common::format("000%d", k));
        // A filler is a 16-byte header and 8 x 8 pixels, hence the step of 80: filler 7 lies at 88
        // + 560 = 648.
        EXPECT_EQ(fsh.directory[k].position, 88 + 80 * k);
        EXPECT_EQ(fsh.bitmaps[k], filled(8, 8, 1));
    }
    EXPECT_EQ(fsh.directory[8].name, "!pal");
    EXPECT_EQ(fsh.directory[8].position, 1128 - 400);
    const std::vector<uint8_t> palette_header = {0x24, 0, 0, 0, 128, 0, 1, 0, 128, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(fsh.palette_header, palette_header);
}

TEST(WriteFsh, FourByTwoTextureOnBothSides) {
    auto state = new_state();
    // Lanes 5..9 are served first and so get the lower slot. The returned slots are kept, and the
    // checks below don't depend on that order.
    const int32_t s59 = give_slot(*state, 4, true);
    const int32_t s04 = give_slot(*state, 4, false);
    using namespace worked_examples;
    const auto bytes =
        convert(*state, build_fam(fam_of({{4, texture(4, 2, {kFourByTwoTexture.begin(), kFourByTwoTexture.end()})}})));
    const ParsedFsh fsh = parse_fsh(bytes);

    auto group = [](const std::array<BitmapExample, 7>& examples) {
        std::vector<Bitmap> out;
        for (const BitmapExample& e : examples) {
            // Only the first width x height values of an example are its pixels, so the copy stops
            // there and ignores what follows in its storage.
            out.push_back(bm(static_cast<uint16_t>(e.width), static_cast<uint16_t>(e.height),
                             {e.pixels.begin(), e.pixels.begin() + e.width * e.height}));
        }
        return out;
    };
    const std::vector<Bitmap> lanes_5_9 = group(kFourByTwoLanes5_9);
    const std::vector<Bitmap> lanes_0_4 = group(kFourByTwoLanes0_4);
    EXPECT_EQ(group_at(fsh, s59), lanes_5_9);
    EXPECT_EQ(group_at(fsh, s04), lanes_0_4);
    // The size kept in the state has to agree with the bytes really written.
    EXPECT_EQ(bytes.size(), static_cast<size_t>(state->fam.fsh_size));
}

// The slot belongs to texture 2 while the FAM holds only texture 0. The group must still be
// complete, with the sizes an 8 x 8 texture would give and 1 in every pixel. The source's 9s must
// not show up, as they would if the wrong texture were taken.
TEST(WriteFsh, TextureTheFamLacksGivesAGroupOfOnes) {
    auto state = new_state();
    give_slot(*state, 2, false);
    const ParsedFsh fsh = parse_fsh(convert(*state, build_fam(fam_of({{0, texture(2, 2, {9, 9, 9, 9})}}))));
    const std::vector<Bitmap> expected = {filled(4, 4, 1), filled(4, 2, 1), filled(4, 2, 1), filled(8, 2, 1),
                                          filled(8, 2, 1), filled(8, 2, 1), filled(8, 2, 1)};
    EXPECT_EQ(group_at(fsh, 8), expected);
}

TEST(WriteFsh, PixelFFBecomesOneAndZeroStays) {
    // Every pixel of the 4 x 4 source is 0xFF or 0, so every bitmap of both
    // groups sees both values.
    std::vector<uint8_t> pixels(16);
    // 0xFF falls where i is a multiple of 3, that is at 0, 3, 6, 9, 12 and 15. In a 4 x 4 image
    // that puts at least one in each row and each column.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (i * 5) % 3 == 0 ? 0xFF : 0;
    for (bool lanes_5_9 : {true, false}) {
        auto state = new_state();
        give_slot(*state, 0, lanes_5_9);
        const ParsedFsh fsh = parse_fsh(convert(*state, build_fam(fam_of({{0, texture(4, 4, pixels)}}))));
        const std::vector<Bitmap> group = group_at(fsh, 8);
        EXPECT_EQ(group, expected_group(pixels, 4, 4, lanes_5_9));
        for (const Bitmap& b : group) {
            EXPECT_EQ(std::count(b.pixels.begin(), b.pixels.end(), 0xFF), 0);
            // Zeros and ones together must make up the whole bitmap, so a 0 that was changed to
            // another value would be caught as well as a surviving 0xFF.
            EXPECT_EQ(std::count(b.pixels.begin(), b.pixels.end(), 0) + std::count(b.pixels.begin(), b.pixels.end(), 1),
                      static_cast<long>(b.pixels.size()));
        }
    }
}

TEST(WriteFsh, TenBySixIsSlicedAndTrimmed) {
    // Pixel (x, y) of the source is 10 y + x + 1, so every value names its place.
    std::vector<uint8_t> pixels(60);
    for (int y = 0; y < 6; ++y) {
        // The values run from 1 to 60, so neither 0 nor 0xFF occurs and the replacement of 0xFF
        // plays no part here.
        for (int x = 0; x < 10; ++x)
            pixels[static_cast<size_t>(10 * y + x)] = static_cast<uint8_t>(10 * y + x + 1);
    }
    auto source = [&](int x, int y) { return pixels[static_cast<size_t>(10 * y + x)]; };
    for (bool lanes_5_9 : {true, false}) {
        auto state = new_state();
        give_slot(*state, 0, lanes_5_9);
        const ParsedFsh fsh = parse_fsh(convert(*state, build_fam(fam_of({{0, texture(10, 6, pixels)}}))));
        const std::vector<Bitmap> group = group_at(fsh, 8);
        ASSERT_EQ(group.size(), 7u);
        EXPECT_EQ(group, expected_group(pixels, 10, 6, lanes_5_9));

        // Turning swaps the sides. The half image is 6 / 2 = 3 wide and 10 / 2 = 5 high, and its
        // two slices are 10 / 4 = 2 rows high. The four full-resolution strips are 6 wide and also
        // 2 high, so they cover 8 of the 10 source columns.
        const uint16_t sizes[7][2] = {{3, 5}, {3, 2}, {3, 2}, {6, 2}, {6, 2}, {6, 2}, {6, 2}};
        for (int k = 0; k < 7; ++k) {
            EXPECT_EQ(group[k].width, sizes[k][0]) << k;
            EXPECT_EQ(group[k].height, sizes[k][1]) << k;
        }
        // s + 1 and s + 2 are rows 0..1 and 2..3 of bitmap s; row 4 is in s only.
        EXPECT_TRUE(std::equal(group[1].pixels.begin(), group[1].pixels.end(), group[0].pixels.begin()));
        // The offset of 6 skips two rows of three pixels, the part that bitmap s + 1 already
        // holds.
        EXPECT_TRUE(std::equal(group[2].pixels.begin(), group[2].pixels.end(), group[0].pixels.begin() + 6));

        // Full image row 0 is the source's last column (lanes 5..9) or its
        // first column read from the last row up (lanes 0..4).
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(group[3].pixels[x], lanes_5_9 ? source(9, x) : source(0, 5 - x)) << x;
        }
        // Two source columns reach no full-resolution strip.
        const int dropped[2] = {lanes_5_9 ? 0 : 8, lanes_5_9 ? 1 : 9};
        for (int k = 3; k < 7; ++k) {
            for (int column : dropped) {
                for (int y = 0; y < 6; ++y) {
                    // Counting a value is enough to prove its column absent, since no two source
                    // pixels are equal.
                    EXPECT_EQ(std::count(group[k].pixels.begin(), group[k].pixels.end(), source(column, y)), 0);
                }
            }
        }
    }
}

TEST(WriteFsh, SixtyFourSquareOnLanes5To9Directory) {
    auto state = new_state();
    give_slot(*state, 0, true);
    const auto bytes = convert(*state, build_fam(fam_of({{0, texture(64, 64, pattern(64, 64))}})));
    EXPECT_EQ(bytes.size(), 7440u);
    EXPECT_EQ(state->fam.fsh_size, 7440);
    const ParsedFsh fsh = parse_fsh(bytes);
    // Sixteen entries put the first bitmap at 16 + 16 x 8 = 144. From slot 8 on, the steps are 16
    // bytes plus the pixels: 32 x 32 gives 1040, the two 32 x 16 slices 528 each and the four 64 x
    // 16 strips 1040 each. The palette at 7040 adds 400, for 7440 in all.
    const std::vector<std::pair<std::string, int32_t>> expected = {
        {"0000", 144},  {"0001", 224},  {"0002", 304},  {"0003", 384},  {"0004", 464},  {"0005", 544},
        {"0006", 624},  {"0007", 704},  {"0008", 784},  {"0009", 1824}, {"0010", 2352}, {"0011", 2880},
        {"0012", 3920}, {"0013", 4960}, {"0014", 6000}, {"!pal", 7040}};
    ASSERT_EQ(fsh.directory.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(fsh.directory[k].name, expected[k].first) << k;
        EXPECT_EQ(fsh.directory[k].position, expected[k].second) << k;
    }
}

TEST(WriteFsh, PaletteTimesFourExceptOnTrack3) {
    const std::vector<uint8_t> source = {0, 63, 64, 255};
    for (int32_t track : {1, 2, 3, 4}) {
        auto state = new_state();
        const ParsedFsh fsh = parse_fsh(convert(*state, build_fam(fam_of({}, source)), track));
        ASSERT_EQ(fsh.palette.size(), 384u);
        // The product is cut to one byte: 63 becomes 252, 64 becomes 256 and so 0, and 255 becomes
        // 1020 and so 252. Track 3 takes the bytes unchanged.
        const std::vector<uint8_t> expected = track == 3 ? source : std::vector<uint8_t>{0, 252, 0, 252};
        EXPECT_EQ(std::vector<uint8_t>(fsh.palette.begin(), fsh.palette.begin() + 4), expected) << track;
        // The rest of the fixture's palette is 0x3F.
        EXPECT_EQ(fsh.palette[383], track == 3 ? 0x3F : 0xFC) << track;
    }
}

// Quarter turns in opposite directions: when W is a multiple of 4, the full
// image of one side is the other side's turned half a turn. (The half images
// pick different rows and columns, so they are no such pair.)
TEST(WriteFsh, BothSidesOfATextureAreTurnedOppositeWays) {
    const std::vector<uint8_t> pixels = pattern(12, 6, 7);
    auto state = new_state();
    // Here lanes 0..4 come first, so they hold slots 8 to 14 and lanes 5..9 start at 15.
    give_slot(*state, 3, false);
    give_slot(*state, 3, true);
    const ParsedFsh fsh = parse_fsh(convert(*state, build_fam(fam_of({{3, texture(12, 6, pixels)}}))));
    const std::vector<Bitmap> lanes_0_4 = group_at(fsh, 8);
    const std::vector<Bitmap> lanes_5_9 = group_at(fsh, 15);
    ASSERT_EQ(lanes_0_4.size(), 7u);
    ASSERT_EQ(lanes_5_9.size(), 7u);
    for (int k : {0, 3, 4, 5, 6}) {
        // If the two sides were equal, the half-turn check below could pass on a symmetric image
        // without showing any turn.
        EXPECT_NE(lanes_0_4[k].pixels, lanes_5_9[k].pixels) << k;
    }
    // Joins the strips from top to bottom into one image stored row by row. Reversing that whole
    // sequence flips both rows and columns, which is a half turn.
    auto half_turn = [](const std::vector<Bitmap>& g, int first, int count) {
        std::vector<uint8_t> image;
        for (int k = first; k < first + count; ++k)
            image.insert(image.end(), g[k].pixels.begin(), g[k].pixels.end());
        std::reverse(image.begin(), image.end());
        return image;
    };
    std::vector<uint8_t> full_5_9;
    for (int k = 3; k < 7; ++k)
        full_5_9.insert(full_5_9.end(), lanes_5_9[k].pixels.begin(), lanes_5_9[k].pixels.end());
    EXPECT_EQ(half_turn(lanes_0_4, 3, 4), full_5_9);
}

// Many textures of odd, tiny and empty sizes, some the FAM lacks, ids used by
// one side, both or none: the file walks record by record exactly as its
// directory says, ends at fsh_size, and every group is the turn formulas' one.
TEST(WriteFsh, MixedBankMatchesItsDirectoryAndTheTurnFormulas) {
    struct Texture {
        int id;
        uint16_t w, h;
    };
    const Texture textures[] = {{0, 7, 5},   {1, 1, 1},   {2, 0, 9},  {3, 9, 0},  {5, 3, 3},
                                {6, 64, 32}, {9, 33, 17}, {10, 2, 8}, {12, 5, 4}, {127, 16, 16}};
    std::vector<std::pair<int, FamRecord>> records;
    for (const Texture& t : textures) {
        // The seed depends on the id, so a group filled from another texture shows up. The check
        // at the end must rebuild the source with the same id + 3.
        records.push_back({t.id, texture(t.w, t.h, pattern(t.w, t.h, static_cast<uint32_t>(t.id) + 3))});
    }
    const Fam fam = fam_of(records);
    auto state = new_state();
    // First-met order of a TRK pass; 4, 7 and 11 are not in the FAM, 12 is unused.
    const std::pair<int, bool> uses[] = {{6, true},  {0, false}, {4, true},   {1, true},    {2, false},
                                         {3, true},  {6, false}, {5, true},   {7, false},   {9, false},
                                         {10, true}, {11, true}, {127, true}, {127, false}, {9, true}};
    // The fifteen uses are all different, so each takes a new group and next_slot ends at 8 + 15 x
    // 7 = 113.
    for (auto [id, side] : uses)
        give_slot(*state, id, side);

    const auto bytes = convert(*state, build_fam(fam));
    EXPECT_EQ(bytes.size(), static_cast<size_t>(state->fam.fsh_size));
    const ParsedFsh fsh = parse_fsh(bytes);
    const int32_t n = state->slots.next_slot;
    // The extra entry is the palette's, which follows the numbered bitmaps.
    ASSERT_EQ(fsh.directory.size(), static_cast<size_t>(n + 1));
    for (int32_t k = 0; k < n; ++k)
        EXPECT_EQ(fsh.directory[k].name, common::format("%04d", k));

    for (auto [id, side] : uses) {
        const auto i = static_cast<size_t>(id);
        const int32_t slot = side ? state->slots.slots_lanes_5_9[i] : state->slots.slots_lanes_0_4[i];
        const auto known =
            std::find_if(std::begin(textures), std::end(textures), [&](const Texture& t) { return t.id == id; });
        if (known == std::end(textures)) {
            // An id without a texture is expected to look like an 8 x 8 texture full of ones.
            EXPECT_EQ(group_at(fsh, slot), expected_group(std::vector<uint8_t>(64, 1), 8, 8, side)) << id;
        } else {
            const auto source = pattern(known->w, known->h, static_cast<uint32_t>(id) + 3);
            EXPECT_EQ(group_at(fsh, slot), expected_group(source, known->w, known->h, side)) << id;
        }
    }
}

TEST(WriteFsh, SlotWithoutATextureIsReportedTwiceAndLeftEmpty) {
    auto state = new_state();
    give_slot(*state, 0, true);                        // slot 8
    state->slots.next_slot += converter::kSlotStride;  // slot 15: no id holds it
    give_slot(*state, 1, false);                       // slot 22
    const Fam fam = fam_of({{0, texture(4, 2, pattern(4, 2))}, {1, texture(6, 4, pattern(6, 4))}});
    // The capture is closed right after convert, so the text compared is what the conversion
    // printed and nothing else. One gap in the numbering gives the line twice.
    testing::internal::CaptureStdout();
    const auto bytes = convert(*state, build_fam(fam));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Incoherent texture numbering !\nIncoherent texture numbering !\n");
    EXPECT_EQ(bytes.size(), static_cast<size_t>(state->fam.fsh_size));
    const ParsedFsh fsh = parse_fsh(bytes);
    // The gap still takes seven directory entries, each 0 x 0. Otherwise the group at slot 22
    // would move to other positions.
    const std::vector<Bitmap> empty(7, Bitmap{0, 0, {}});
    EXPECT_EQ(group_at(fsh, 15), empty);
    EXPECT_EQ(group_at(fsh, 22), expected_group(pattern(6, 4), 6, 4, false));
}

// Slot 22 is held by both sides of id 5, so the side returned shows which is tested first. The
// limit is inclusive: with max_texture_id 5 the id is found, with 4 the same slot gives -1.
TEST(FindSlotTexture, TestsLanes5To9FirstAndStopsAtMaxTextureId) {
    converter::TextureSlots slots;
    slots.slots_lanes_0_4[2] = 8;
    slots.slots_lanes_5_9[2] = 15;
    slots.slots_lanes_0_4[5] = 22;
    slots.slots_lanes_5_9[5] = 22;  // not from a TRK pass: both sides, one slot
    slots.max_texture_id = 5;
    EXPECT_EQ(converter::find_slot_texture(slots, 8).id, 2);
    EXPECT_FALSE(converter::find_slot_texture(slots, 8).lanes_5_9);
    EXPECT_EQ(converter::find_slot_texture(slots, 15).id, 2);
    EXPECT_TRUE(converter::find_slot_texture(slots, 15).lanes_5_9);
    EXPECT_TRUE(converter::find_slot_texture(slots, 22).lanes_5_9);
    slots.max_texture_id = 4;
    EXPECT_EQ(converter::find_slot_texture(slots, 22).id, -1);
}

}  // namespace

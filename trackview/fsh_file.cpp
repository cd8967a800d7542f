/*
 * Checks an FSH bank and records where its bitmaps lie. check_fsh walks the directory and the
 * records together, front to back, demanding that each record start where the one before it ended;
 * the palette comes last. Once the walk is over it checks the fillers and the shapes of the
 * texture groups, which need several bitmaps at once. The read_fsh overloads run the same check
 * and then store the bytes, by copy or by move. Bitmaps are kept as offsets into those bytes, not
 * as pointers.
 */
#include "trackview/fsh_file.h"

#include "common/error.h"
#include "trackview/byte_reader.h"

namespace trackview {

using common::format;

namespace {

constexpr uint64_t kFshHeaderSize = formats::kFshHeaderSize;
constexpr uint64_t kRecordHeaderSize = formats::kFshRecordHeaderSize;
constexpr uint64_t kPaletteBytes = formats::kPaletteBytes;
constexpr uint8_t kBitmapType = formats::kBitmapRecordType;
constexpr uint8_t kPaletteType = formats::kPaletteRecordType;
constexpr int kFillerSide = formats::kFillerSide;

std::string quoted(const std::string& name) {
    return "\"" + name + "\"";
}

// Checks header bytes from up to but not including to, counted from the start of the record. The
// caller must already know that the header lies in the file if a short file is to get its own
// message.
void expect_zero(const ByteReader& in, uint64_t at, uint64_t from, uint64_t to, const std::string& record) {
    for (uint64_t i = from; i < to; ++i) {
        if (in.u8(at + i) != 0) {
            in.fail(at + i, format("record %s: header byte %llu is %d, expected 0", record.c_str(),
                                   static_cast<unsigned long long>(i), in.u8(at + i)));
        }
    }
}

// Runs after the walk in check_fsh, which has shown that the record and its pixels lie inside the
// data. Offset 4 in the message is where the width and height fields start.
void check_filler(const ByteReader& in, const FshBitmap& bitmap) {
    if (bitmap.width != kFillerSide || bitmap.height != kFillerSide) {
        in.fail(bitmap.position + 4, format("filler bitmap %s is %dx%d, expected 8x8", quoted(bitmap.name).c_str(),
                                            bitmap.width, bitmap.height));
    }
    for (uint64_t i = 0; i < kFillerSide * kFillerSide; ++i) {
        const uint64_t at = bitmap.position + kRecordHeaderSize + i;
        if (in.u8(at) != formats::kFillerPixel) {
            in.fail(at, format("filler bitmap %s: pixel %llu is %d, expected 1", quoted(bitmap.name).c_str(),
                               static_cast<unsigned long long>(i), in.u8(at)));
        }
    }
}

// The seven bitmaps of a group: the half image (H/2 x W/2), two halves of it
// (H/2 x W/4 each) and four strips of the full image (H x W/4 each).
void check_group(const ByteReader& in, const std::vector<FshBitmap>& bitmaps, int first) {
    // The first strip sets the measure for the group. Strips of 64x32 call for a half image of
    // 32x64 or 32x65, two halves of 32x32 and three more strips of 64x32.
    const FshBitmap& half = bitmaps[first];
    const FshBitmap& strip = bitmaps[first + 3];
    const int quarter = strip.height;
    auto fail_shape = [&](const FshBitmap& b, const char* expected) {
        // fail does not return, so no code after a call of this lambda runs.
        in.fail(b.position + 4, format("bitmap %s is %dx%d, which does not fit the texture group of %s (%dx%d): "
                                       "expected %s",
                                       quoted(b.name).c_str(), b.width, b.height, quoted(half.name).c_str(), half.width,
                                       half.height, expected));
    };
    // The half image may have one row more than its two halves hold together. The width is halved
    // rounding down.
    if (half.width != strip.width / 2 || (half.height != 2 * quarter && half.height != 2 * quarter + 1)) {
        fail_shape(half, format("%dx%d or %dx%d, from the strips of %dx%d", strip.width / 2, 2 * quarter,
                                strip.width / 2, 2 * quarter + 1, strip.width, strip.height)
                             .c_str());
    }
    for (int k = 1; k < kGroupSize; ++k) {
        const FshBitmap& b = bitmaps[first + k];
        // Positions 1 and 2 are the halves, 3 to 6 the strips. The first strip is compared with
        // itself, which does no harm.
        const int width = k < 3 ? half.width : strip.width;
        if (b.width != width || b.height != quarter) fail_shape(b, format("%dx%d", width, quarter).c_str());
    }
}

}  // namespace

// check_fsh lets pixel values from 128 to 254 through, yet the palette has 128 colours. This test
// keeps such a value from indexing past the array.
Rgb palette_colour(const FshFile& fsh, uint8_t value) {
    return value < kPaletteColours ? fsh.palette[value] : kNoPaletteColour;
}

// The result has an empty bytes member: this function keeps positions and the palette but stores
// no pixels. Use read_fsh when the pixels are needed later.
FshFile check_fsh(const std::string& name, std::span<const uint8_t> bytes) {
    const ByteReader in(name, bytes);
    if (!in.has(0, kFshHeaderSize)) {
        in.fail(in.size(), format("the file is %llu bytes long, shorter than the 16-byte FSH header",
                                  static_cast<unsigned long long>(in.size())));
    }
    if (in.text(0, 4) != formats::kFshMagic) {
        in.fail(0, "magic is " + quote_tag(in.bytes(0, 4)) + ", expected " + quoted(std::string(formats::kFshMagic)));
    }
    if (in.text(12, 4) != formats::kFshTag) {
        in.fail(12, "tag is " + quote_tag(in.bytes(12, 4)) + ", expected " + quoted(std::string(formats::kFshTag)));
    }
    const int32_t count = in.i32(8);
    // This also turns away negative counts, which the conversion to uint64_t below would make
    // huge.
    if (count < kFillerCount + 1) {
        in.fail(8, format("%d directory entries; a bank holds at least the 8 fillers and the palette", count));
    }
    // Take away 8 fillers and the palette, and whole groups of 7 must remain: 23 entries leave 14
    // and pass, 24 leave 15 and fail.
    if ((count - kFillerCount - 1) % kGroupSize != 0) {
        in.fail(8, format("%d directory entries do not hold whole texture groups of 7 bitmaps", count));
    }
    // The count can be any large positive number at this point. The product is made in 64 bits,
    // and the directory must fit in the file before the loop runs, so a false count cannot cause a
    // long walk.
    const uint64_t directory_end = kFshHeaderSize + formats::kFshDirEntrySize * static_cast<uint64_t>(count);
    if (!in.has(0, directory_end)) {
        in.fail(in.size(), format("the file ends after %llu bytes, inside the directory of %d entries (%llu bytes)",
                                  static_cast<unsigned long long>(in.size()), count,
                                  static_cast<unsigned long long>(directory_end)));
    }

    FshFile fsh;
    // Carries the end of the last record from one turn to the next. Since each position must equal
    // it, records cannot overlap, leave gaps or stand in another order than the directory.
    uint64_t expected_position = directory_end;
    for (int32_t k = 0; k < count; ++k) {
        const uint64_t entry = kFshHeaderSize + formats::kFshDirEntrySize * static_cast<uint64_t>(k);
        const bool is_palette = k == count - 1;
        // Names are the index in four digits, such as "0008" for the first bitmap after the
        // fillers. Entry 10000 would need five, so as a bitmap it fails the comparison with the
        // four characters read.
        const std::string expected_name = is_palette ? std::string(formats::kPaletteName) : format("%04d", k);
        const std::string entry_name(in.text(entry, 4));
        if (entry_name != expected_name) {
            in.fail(entry, format("directory entry %d is named %s, expected %s", k,
                                  quote_tag(in.bytes(entry, 4)).c_str(), quoted(expected_name).c_str()));
        }
        const uint32_t position = in.u32(entry + 4);
        if (position != expected_position) {
            // The position is shown as a signed number, so a field of all one bits reads as -1.
            in.fail(
                entry + 4,
                format("directory entry %d (%s): position is %lld, expected %llu, right after the %s", k,
                       quoted(expected_name).c_str(), static_cast<long long>(static_cast<int32_t>(position)),
                       static_cast<unsigned long long>(expected_position), k == 0 ? "directory" : "record before it"));
        }
        if (!in.has(position, kRecordHeaderSize)) {
            in.fail(in.size(), format("the file ends after %llu bytes, inside the header of record %s at %llu",
                                      static_cast<unsigned long long>(in.size()), quoted(expected_name).c_str(),
                                      static_cast<unsigned long long>(position)));
        }
        const uint8_t type = in.u8(position);
        const uint8_t expected_type = is_palette ? kPaletteType : kBitmapType;
        if (type != expected_type) {
            in.fail(position, format("record %s: type is 0x%02X, expected 0x%02X", quoted(expected_name).c_str(), type,
                                     expected_type));
        }
        expect_zero(in, position, 1, 4, quoted(expected_name));
        const uint16_t width = in.u16(position + 4);
        const uint16_t height = in.u16(position + 6);
        // Without the cast the two 16-bit values would be multiplied as int, and 65535 * 65535
        // overflows that.
        const uint64_t data_size = is_palette ? kPaletteBytes : static_cast<uint64_t>(width) * height;
        if (is_palette) {
            // The palette header has a third field at offset 8, so its zero bytes start at 10,
            // where those of a bitmap start at 8.
            if (width != kPaletteColours || height != 1 || in.u16(position + 8) != kPaletteColours) {
                in.fail(position + 4, format("palette record header says %d, %d, %d; expected 128, 1, 128", width,
                                             height, in.u16(position + 8)));
            }
            expect_zero(in, position, 10, kRecordHeaderSize, quoted(expected_name));
        } else {
            expect_zero(in, position, 8, kRecordHeaderSize, quoted(expected_name));
        }
        // Must come before the pixels or colours are fetched, so that a cut-off record is reported
        // by name.
        if (!in.has(position + kRecordHeaderSize, data_size)) {
            in.fail(in.size(), format("the file ends after %llu bytes, inside record %s (%llu bytes from %llu)",
                                      static_cast<unsigned long long>(in.size()), quoted(expected_name).c_str(),
                                      static_cast<unsigned long long>(kRecordHeaderSize + data_size),
                                      static_cast<unsigned long long>(position)));
        }
        if (is_palette) {
            fsh.palette_position = position;
            const auto colours = in.bytes(position + kRecordHeaderSize, kPaletteBytes);
            for (int c = 0; c < kPaletteColours; ++c) {
                // Three bytes per colour: colour 5 is taken from bytes 15, 16 and 17.
                fsh.palette[c] = {colours[3 * c], colours[3 * c + 1], colours[3 * c + 2]};
            }
        } else {
            fsh.bitmaps.push_back({expected_name, position, width, height});
            const auto pixels = in.bytes(position + kRecordHeaderSize, data_size);
            for (size_t i = 0; i < pixels.size(); ++i) {
                if (pixels[i] == 0xFF) {
                    // The message gives column and row: index 70 in a bitmap 32 wide is (6, 2). A
                    // width of 0 never reaches the division, because such a bitmap has no pixels
                    // to loop over.
                    in.fail(position + kRecordHeaderSize + i,
                            format("bitmap %s: pixel (%zu, %zu) is 0xFF, a value the bank never holds",
                                   quoted(expected_name).c_str(), i % width, i / width));
                }
            }
        }
        expected_position = position + kRecordHeaderSize + data_size;
    }
    if (in.size() != expected_position) {
        in.fail(expected_position, format("the file goes on for %s after the palette record, the last record",
                                          counted(in.size() - expected_position, "byte", "bytes").c_str()));
    }
    // The size field is judged after the walk, so a damaged or shortened file is reported at the
    // place where it breaks rather than here.
    const uint32_t size_field = in.u32(4);
    if (size_field != in.size()) {
        in.fail(4, format("fsh_size is %lld, the file has %llu bytes",
                          static_cast<long long>(static_cast<int32_t>(size_field)),
                          static_cast<unsigned long long>(in.size())));
    }
    // The count check guarantees at least 8 bitmaps, so these indices exist.
    for (int k = 0; k < kFillerCount; ++k)
        check_filler(in, fsh.bitmaps[k]);
    // The bitmaps after the fillers come in whole groups, so first + 6 stays inside the vector on
    // each turn.
    for (int first = kFillerCount; first < static_cast<int>(fsh.bitmaps.size()); first += kGroupSize) {
        check_group(in, fsh.bitmaps, first);
    }
    return fsh;
}

// Copies the bytes, so the caller's data may go away afterwards.
FshFile read_fsh(const std::string& name, std::span<const uint8_t> bytes) {
    FshFile fsh = check_fsh(name, bytes);
    fsh.bytes.assign(bytes.begin(), bytes.end());
    return fsh;
}

FshFile read_fsh(const std::string& name, std::vector<uint8_t>&& bytes) {
    // The check must come before the move, while the vector still holds the data. The result stays
    // valid after it because bitmap positions are offsets.
    FshFile fsh = check_fsh(name, bytes);
    fsh.bytes = std::move(bytes);
    return fsh;
}

}  // namespace trackview

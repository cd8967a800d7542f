// Small FAM files built in memory, an FSH reader that walks a bank record by
// record, and the texture group of a source texture computed pixel by pixel
// from the turn formulas.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_sink.h"
#include "common/error.h"
#include "common/input_file.h"
#include "common/le.h"
#include "converter/core/converter_state.h"
#include "converter/fsh/fam_reader.h"
#include "converter/fsh/fsh_writer.h"
#include "tests/support/fatal.h"
#include "tools/cdbuilder/cd_builder.h"

namespace fsh_test {

// Bytes the converter never reads are filled with this, so a wrong offset shows.
inline constexpr uint8_t kJunk = 0xA5;

struct FamRecord {
    uint8_t type = converter::kBitmapRecordType;
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<uint8_t> data;  // pixels row after row, or the 384 palette bytes
};

struct FamEntry {
    std::string name;  // four bytes
    int record = -1;   // index into the records, or -1 for raw_offset
    int32_t raw_offset = 0;
};

struct Fam {
    std::vector<FamRecord> records;
    std::vector<FamEntry> entries;
    std::optional<int32_t> count;  // default: entries.size()
    std::optional<size_t> length;  // cut the file to this length
};

inline FamRecord texture(uint16_t width, uint16_t height, std::vector<uint8_t> pixels) {
    return FamRecord{converter::kBitmapRecordType, width, height, std::move(pixels)};
}

// A W x H texture whose every pixel differs from its neighbours and is never 0xFF.
inline std::vector<uint8_t> pattern(uint16_t width, uint16_t height, uint32_t seed = 1) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    uint32_t v = seed;
    for (auto& p : pixels) {
        v = v * 1103515245u + 12345u;
        p = static_cast<uint8_t>((v >> 16) % 0xFF);
    }
    return pixels;
}

inline FamRecord palette(std::vector<uint8_t> bytes) {
    bytes.resize(converter::kPaletteByteCount, 0x3F);
    return FamRecord{converter::kPaletteRecordType, formats::kPaletteColours, 1, std::move(bytes)};
}

// The FAM as the CD builder describes it: records one right after the other,
// every byte the converter does not read junk.
inline cdbuilder::FamDesc fam_desc(const Fam& fam) {
    cdbuilder::FamDesc desc;
    desc.gaps_between_records = false;
    for (const FamRecord& r : fam.records) {
        cdbuilder::FamRecord record;
        record.type = r.type;
        record.width = r.width;
        record.height = r.height;
        record.pixels = r.data;
        desc.records.push_back(std::move(record));
    }
    for (const FamEntry& e : fam.entries) {
        cdbuilder::FamDirEntry entry;
        std::string name = e.name;
        name.resize(4, ' ');
        std::copy_n(name.begin(), 4, entry.name.begin());
        if (e.record >= 0) entry.record = static_cast<size_t>(e.record);
        entry.raw_offset = e.raw_offset;
        desc.entries.push_back(entry);
    }
    desc.count = fam.count;
    desc.length = fam.length;
    return desc;
}

// The file position of every record, in the order the records are laid out.
inline std::vector<size_t> record_positions(const Fam& fam) {
    return cdbuilder::fam_record_positions(fam_desc(fam));
}

inline std::vector<uint8_t> build_fam(const Fam& fam) {
    return cdbuilder::build_fam(fam_desc(fam));
}

// The FAM directory name of a texture id: the two digits of id / 3, A, B or C, then 0.
inline std::string texture_name(int id) {
    const std::array<char, 4> name = cdbuilder::texture_name(id);
    return std::string(name.begin(), name.end());
}

inline std::unique_ptr<converter::ConverterState> new_state() {
    auto state = std::make_unique<converter::ConverterState>();
    state->slots.next_slot = converter::kFirstSlot;
    state->slots.max_texture_id = 0;
    return state;
}

// Gives the id a slot on one side, as the TRK pass would.
inline int32_t give_slot(converter::ConverterState& state, int id, bool lanes_5_9) {
    auto& slots = state.slots;
    const int32_t slot = slots.next_slot;
    (lanes_5_9 ? slots.slots_lanes_5_9 : slots.slots_lanes_0_4)[static_cast<size_t>(id)] = slot;
    slots.next_slot += converter::kSlotStride;
    if (id > slots.max_texture_id) slots.max_texture_id = id;
    return slot;
}

using test_support::fatal_message;

inline const std::string kWrongFormat = "Error : FAM file has wrong format.\n";
inline const std::string kNoPalette = "Error: no bitmap palette found.\n";

// Runs the three steps of a track's FSH on a FAM held in memory.
inline void convert_into(converter::ConverterState& state, const std::vector<uint8_t>& fam_bytes,
                         common::MemorySink& fsh, int32_t track_number = 1) {
    common::MemoryInputFile fam(fam_bytes);
    converter::read_fam_directory(state, fam);
    converter::read_texture_sizes(state, fam);
    converter::write_fsh(state, fam, fsh, track_number);
}

inline std::vector<uint8_t> convert(converter::ConverterState& state, const std::vector<uint8_t>& fam_bytes,
                                    int32_t track_number = 1) {
    common::MemorySink fsh;
    convert_into(state, fam_bytes, fsh, track_number);
    return fsh.bytes;
}

struct Bitmap {
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<uint8_t> pixels;
    bool operator==(const Bitmap&) const = default;
};

inline void PrintTo(const Bitmap& b, std::ostream* os) {
    *os << b.width << "x" << b.height << ":";
    for (uint8_t p : b.pixels)
        *os << " " << static_cast<int>(p);
}

struct FshEntry {
    std::string name;
    int32_t position = 0;
};

struct ParsedFsh {
    int32_t header_size = 0;
    std::vector<FshEntry> directory;
    std::vector<Bitmap> bitmaps;   // directory entries 0 .. n - 1
    std::vector<uint8_t> palette;  // the 384 bytes after the palette header
    std::vector<uint8_t> palette_header;
};

// Reads a bank front to back. Every record must start where its directory
// entry says, one after the other, and the file must end with the palette.
inline ParsedFsh parse_fsh(const std::vector<uint8_t>& bytes) {
    ParsedFsh fsh;
    auto fail = [&](const std::string& what) {
        ADD_FAILURE() << what;
        return fsh;
    };
    if (bytes.size() < 16) return fail("shorter than the header");
    if (std::string(bytes.begin(), bytes.begin() + 4) != "SHPI") return fail("no SHPI");
    if (std::string(bytes.begin() + 12, bytes.begin() + 16) != "GIMX") return fail("no GIMX");
    fsh.header_size = common::get_i32(&bytes[4]);
    const int32_t count = common::get_i32(&bytes[8]);
    if (count < 1 || bytes.size() < 16 + 8 * static_cast<size_t>(count)) return fail("bad entry count");
    for (int32_t k = 0; k < count; ++k) {
        const uint8_t* e = &bytes[16 + 8 * static_cast<size_t>(k)];
        fsh.directory.push_back({std::string(e, e + 4), common::get_i32(e + 4)});
    }
    size_t p = 16 + 8 * static_cast<size_t>(count);
    for (int32_t k = 0; k < count; ++k) {
        const FshEntry& entry = fsh.directory[static_cast<size_t>(k)];
        if (static_cast<size_t>(entry.position) != p) {
            return fail(common::format("entry %d at %d, its record at %zu", k, entry.position, p));
        }
        if (p + 16 > bytes.size()) return fail("record header past the end");
        const uint8_t* h = &bytes[p];
        const bool last = k == count - 1;
        if (h[0] != (last ? 0x24 : 0x7B)) return fail(common::format("record %d has type %d", k, h[0]));
        const size_t length = last ? 384 : static_cast<size_t>(common::get_u16(h + 4)) * common::get_u16(h + 6);
        if (p + 16 + length > bytes.size()) return fail("record past the end");
        if (last) {
            fsh.palette_header.assign(h, h + 16);
            fsh.palette.assign(h + 16, h + 16 + length);
        } else {
            for (int b = 1; b < 16; ++b) {
                if (b != 4 && b != 5 && b != 6 && b != 7 && h[b] != 0) {
                    return fail(common::format("record %d header byte %d not 0", k, b));
                }
            }
            fsh.bitmaps.push_back(
                {common::get_u16(h + 4), common::get_u16(h + 6), std::vector<uint8_t>(h + 16, h + 16 + length)});
        }
        p += 16 + length;
    }
    if (p != bytes.size()) return fail(common::format("%zu bytes after the palette", bytes.size() - p));
    return fsh;
}

// The seven bitmaps of the group of a W x H source texture for one side,
// pixel by pixel from the turn formulas, 0xFF replaced by 1.
inline std::vector<Bitmap> expected_group(const std::vector<uint8_t>& source, int w, int h, bool lanes_5_9) {
    auto s = [&](int x, int y) {
        const uint8_t v = source[static_cast<size_t>(y * w + x)];
        return static_cast<uint8_t>(v == 0xFF ? 1 : v);
    };
    auto half = [&](int x, int y) { return lanes_5_9 ? s(w - 1 - 2 * y, 2 * x) : s(2 * y, h - 1 - 2 * x); };
    auto full = [&](int x, int y) { return lanes_5_9 ? s(w - 1 - y, x) : s(y, h - 1 - x); };
    auto image = [](int width, int first_row, int rows, auto pixel) {
        Bitmap b{static_cast<uint16_t>(width), static_cast<uint16_t>(rows), {}};
        for (int y = first_row; y < first_row + rows; ++y) {
            for (int x = 0; x < width; ++x)
                b.pixels.push_back(pixel(x, y));
        }
        return b;
    };
    const int q = w >> 2;
    std::vector<Bitmap> group;
    group.push_back(image(h >> 1, 0, w >> 1, half));
    group.push_back(image(h >> 1, 0, q, half));
    group.push_back(image(h >> 1, q, q, half));
    for (int k = 0; k < 4; ++k)
        group.push_back(image(h, k * q, q, full));
    return group;
}

inline std::vector<Bitmap> group_at(const ParsedFsh& fsh, int32_t slot) {
    if (fsh.bitmaps.size() < static_cast<size_t>(slot) + 7) {
        ADD_FAILURE() << "no group at slot " << slot;
        return {};
    }
    return std::vector<Bitmap>(fsh.bitmaps.begin() + slot, fsh.bitmaps.begin() + slot + 7);
}

}  // namespace fsh_test

#include "converter/fsh/fsh_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <span>
#include <vector>

#include "common/error.h"
#include "common/le.h"
#include "converter/fsh/fam_reader.h"

namespace converter {

namespace {

using formats::kFillerPixel;
constexpr uint16_t kPaletteWidth = formats::kPaletteColours;
// A slot that no id holds gets seven empty bitmaps (a 0 x 0 source): fsh_size
// counts its headers and directory entries but no pixels for it, so the
// directory and the file length stay as fsh_size says.
constexpr uint16_t kOrphanSlotSide = 0;

void write_bytes(common::ByteSink& fsh, const uint8_t* data, size_t count) {
    fsh.write(std::span<const uint8_t>(data, count));
}

void put_entry(common::ByteWriter& out, int32_t number, uint32_t position) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(number));
    FshDirEntry entry;
    std::copy_n(digits, 4, entry.name);
    entry.position = static_cast<int32_t>(position);
    put(out, entry);
}

struct GroupSize {
    uint16_t width = 0;
    uint16_t height = 0;
};

GroupSize source_size(const FamTables& tables, const SlotSource& source) {
    if (source.id < 0) return {kOrphanSlotSide, kOrphanSlotSide};
    const auto i = static_cast<size_t>(source.id);
    return {tables.texture_width[i], tables.texture_height[i]};
}

SlotSource find_or_report(const TextureSlots& slots, int32_t slot) {
    const SlotSource source = find_slot_texture(slots, slot);
    if (source.id < 0) common::print("Incoherent texture numbering !\n");
    return source;
}

// How an image pixel (x, y) is found in the source pixels: at
// base + x * step_x + y * step_y.
struct ImageWalk {
    ptrdiff_t base = 0;
    ptrdiff_t step_x = 0;
    ptrdiff_t step_y = 0;
};

// The source turned a quarter turn: image rows are source columns. Lanes 5..9
// run the image rows from the last source column back; lanes 0..4 run the
// image columns from the last source row back. The half image picks every
// second row and column.
ImageWalk image_walk(uint32_t w, uint32_t h, bool lanes_5_9, bool half) {
    const ptrdiff_t width = w;
    const ptrdiff_t height = h;
    const ptrdiff_t pick = half ? 2 : 1;
    if (lanes_5_9) return {width - 1, pick * width, -pick};  // S(W - 1 - p*y, p*x)
    return {(height - 1) * width, -pick * width, pick};      // S(p*y, H - 1 - p*x)
}

// Builds a width x height image, replacing 0xFF by 1 on the way. One side of a
// transpose is always strided; square tiles keep the source lines it touches in
// cache.
void build_image(const uint8_t* source, const ImageWalk& walk, size_t width, size_t height, uint8_t* out) {
    constexpr size_t kTile = 32;
    for (size_t y0 = 0; y0 < height; y0 += kTile) {
        const size_t y1 = std::min(height, y0 + kTile);
        for (size_t x0 = 0; x0 < width; x0 += kTile) {
            const size_t x1 = std::min(width, x0 + kTile);
            for (size_t y = y0; y < y1; ++y) {
                const uint8_t* from = source + (walk.base + static_cast<ptrdiff_t>(y) * walk.step_y);
                uint8_t* to = out + y * width;
                for (size_t x = x0; x < x1; ++x) {
                    const uint8_t v = from[static_cast<ptrdiff_t>(x) * walk.step_x];
                    to[x] = v == 0xFF ? 1 : v;
                }
            }
        }
    }
}

void write_header(common::ByteSink& fsh, const TextureSlots& slots, const FamTables& tables) {
    common::write_record(fsh, FshHeader{static_cast<int32_t>(tables.fsh_size), slots.next_slot + 1});
}

// Positions run in the bank's int32 arithmetic, like fsh_size.
void write_directory(common::ByteSink& fsh, const TextureSlots& slots, const FamTables& tables) {
    const int32_t n = slots.next_slot;
    common::ByteWriter out(static_cast<size_t>(std::max(n + 1, 0)) * kFshDirEntrySize);
    uint32_t p = 8u * static_cast<uint32_t>(n) + 24u;
    for (int32_t k = 0; k < kFillerCount; ++k) {
        put_entry(out, k, p);
        p += kFillerRecordSize;
    }
    for (int32_t s = kFirstSlot; s < n; s += kSlotStride) {
        const GroupSize size = source_size(tables, find_or_report(slots, s));
        const uint32_t w = size.width;
        const uint32_t h = size.height;
        put_entry(out, s, p);
        p += kFshRecordHeaderSize + (h >> 1) * (w >> 1);
        for (int32_t k = 1; k <= 2; ++k) {
            put_entry(out, s + k, p);
            p += kFshRecordHeaderSize + (h >> 1) * (w >> 2);
        }
        for (int32_t k = 3; k <= 6; ++k) {
            put_entry(out, s + k, p);
            p += kFshRecordHeaderSize + h * (w >> 2);
        }
    }
    FshDirEntry palette;
    std::copy_n(formats::kPaletteName.data(), 4, palette.name);
    palette.position = static_cast<int32_t>(p);
    put(out, palette);
    fsh.write(out);
}

void write_fillers(common::ByteSink& fsh) {
    FshRecordHeader header;
    header.type = kBitmapRecordType;
    header.width = kFillerSide;
    header.height = kFillerSide;
    common::ByteWriter filler(kFillerRecordSize);
    put(filler, header);
    filler.fill(kFillerPixel, kFillerSide * kFillerSide);
    for (int32_t k = 0; k < kFillerCount; ++k)
        fsh.write(filler);
}

struct GroupBuffers {
    std::vector<uint8_t> source_pixels;
    std::vector<uint8_t> work_pixels;
};

void write_texture_group(common::ByteSink& fsh, common::InputFile& fam, const FamTables& tables,
                         const SlotSource& source, GroupBuffers& buffers) {
    const GroupSize size = source_size(tables, source);
    const uint32_t w = size.width;
    const uint32_t h = size.height;
    const size_t pixel_count = static_cast<size_t>(w) * h;
    // Both images fit: (H >> 1) x (W >> 1) and 4 (W >> 2) x H never exceed W x H.
    buffers.source_pixels.resize(pixel_count);
    buffers.work_pixels.resize(pixel_count);
    uint8_t* source_pixels = buffers.source_pixels.data();
    uint8_t* work_pixels = buffers.work_pixels.data();

    const int32_t offset = source.id >= 0 ? tables.fam_offsets[static_cast<size_t>(source.id)] : -1;
    if (offset >= 0) {
        // read_texture_sizes made sure the file holds these bytes; a file that
        // shrank since is still no reason to write garbage.
        if (!fam.seek(static_cast<uint64_t>(offset) + kFamRecordDataOffset) ||
            fam.read(source_pixels, pixel_count) != pixel_count) {
            fail_wrong_fam_format();
        }
    } else {
        std::fill_n(source_pixels, pixel_count, kFillerPixel);
    }

    FshRecordHeader header;
    header.type = kBitmapRecordType;

    // Bitmaps s .. s + 2: the half image, whole and in two halves. When W >> 1
    // is odd its last row belongs to bitmap s alone.
    const size_t half_width = h >> 1;
    const size_t half_height = w >> 1;
    const size_t quarter_rows = w >> 2;
    header.width = static_cast<uint16_t>(half_width);
    header.height = static_cast<uint16_t>(half_height);
    common::write_record(fsh, header);
    build_image(source_pixels, image_walk(w, h, source.lanes_5_9, true), half_width, half_height, work_pixels);
    write_bytes(fsh, work_pixels, half_width * half_height);
    header.height = static_cast<uint16_t>(quarter_rows);
    for (size_t k = 0; k < 2; ++k) {
        common::write_record(fsh, header);
        write_bytes(fsh, work_pixels + k * half_width * quarter_rows, half_width * quarter_rows);
    }

    // Bitmaps s + 3 .. s + 6: the full image in four strips; rows past
    // 4 (W >> 2) - 1 are in none of them and are not built.
    const size_t full_width = h;
    header.width = static_cast<uint16_t>(full_width);
    build_image(source_pixels, image_walk(w, h, source.lanes_5_9, false), full_width, 4 * quarter_rows, work_pixels);
    for (size_t k = 0; k < 4; ++k) {
        common::write_record(fsh, header);
        write_bytes(fsh, work_pixels + k * full_width * quarter_rows, full_width * quarter_rows);
    }
}

void write_palette(common::ByteSink& fsh, common::InputFile& fam, const FamTables& tables, int32_t track_number) {
    uint8_t palette[formats::kPaletteBytes];
    if (tables.palette_offset < 0 || !fam.seek(static_cast<uint64_t>(tables.palette_offset) + kFamRecordDataOffset) ||
        fam.read(palette, sizeof palette) != sizeof palette) {
        fail_wrong_fam_format();
    }

    FshRecordHeader header;
    header.type = kPaletteRecordType;
    header.width = kPaletteWidth;
    header.height = 1;
    header.palette_width = kPaletteWidth;
    common::write_record(fsh, header);
    if (track_number != 3) {
        for (uint8_t& b : palette)
            b = static_cast<uint8_t>(b * 4);
    }
    write_bytes(fsh, palette, sizeof palette);
}

}  // namespace

void put(common::ByteWriter& out, const FshHeader& header) {
    out.text(formats::kFshMagic);
    out.i32(header.fsh_size);
    out.i32(header.entry_count);
    out.text(formats::kFshTag);
}

void put(common::ByteWriter& out, const FshDirEntry& entry) {
    out.bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(entry.name), 4));
    out.i32(entry.position);
}

void put(common::ByteWriter& out, const FshRecordHeader& header) {
    out.u8(header.type);
    out.fill(0, 3);
    out.u16(header.width);
    out.u16(header.height);
    out.u16(header.palette_width);
    out.fill(0, 6);
}

SlotSource find_slot_texture(const TextureSlots& slots, int32_t slot) {
    const int32_t last_id = std::min(slots.max_texture_id, kTextureIdCount - 1);
    for (int32_t t = 0; t <= last_id; ++t) {
        const auto i = static_cast<size_t>(t);
        if (slots.slots_lanes_5_9[i] == slot) return {t, true};
        if (slots.slots_lanes_0_4[i] == slot) return {t, false};
    }
    return {};
}

void write_fsh(ConverterState& state, common::InputFile& fam, common::ByteSink& fsh, int32_t track_number) {
    const TextureSlots& slots = state.slots;
    const FamTables& tables = state.fam;
    write_header(fsh, slots, tables);
    write_directory(fsh, slots, tables);
    write_fillers(fsh);
    GroupBuffers buffers;
    for (int32_t s = kFirstSlot; s < slots.next_slot; s += kSlotStride) {
        write_texture_group(fsh, fam, tables, find_or_report(slots, s), buffers);
    }
    write_palette(fsh, fam, tables, track_number);
}

}  // namespace converter

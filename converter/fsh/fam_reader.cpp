#include "converter/fsh/fam_reader.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/le.h"
#include "formats/fsh_layout.h"

namespace converter {

namespace {

using formats::kPaletteMark;
constexpr size_t kEntriesPerRead = 4096;

// Reads exactly count bytes at position; false when the file ends first.
bool read_at(common::InputFile& fam, uint64_t position, uint8_t* buffer, size_t count) {
    if (!fam.seek(position)) return false;
    return fam.read(buffer, count) == count;
}

// True when the length bytes from position lie inside the file. Positions come
// from the file and may be anything; nothing here can overflow.
bool inside_file(const common::InputFile& fam, int64_t position, uint64_t length) {
    const uint64_t size = fam.size();
    if (position < 0 || static_cast<uint64_t>(position) > size) return false;
    return length <= size - static_cast<uint64_t>(position);
}

bool is_digit(signed char c) {
    return c >= '0' && c <= '9';
}

// offset + 36 in the file's int32 arithmetic: a stored offset near the top of
// the range wraps to a negative position, which then reads as "no record".
int32_t bank_position(int32_t offset) {
    return static_cast<int32_t>(static_cast<uint32_t>(offset) + static_cast<uint32_t>(kFamBankStart));
}

void read_directory_entries(FamTables& tables, common::InputFile& fam, int32_t count) {
    std::vector<uint8_t> chunk;
    uint64_t position = kFamDirectoryPosition;
    for (int64_t left = count; left > 0;) {
        const size_t entries = static_cast<size_t>(std::min<int64_t>(left, kEntriesPerRead));
        chunk.resize(entries * kFamDirEntrySize);
        if (!read_at(fam, position, chunk.data(), chunk.size())) fail_wrong_fam_format();
        for (size_t e = 0; e < entries; ++e) {
            const uint8_t* entry = chunk.data() + e * kFamDirEntrySize;
            const std::array<uint8_t, 4> name = {entry[0], entry[1], entry[2], entry[3]};
            const int32_t position_in_file = bank_position(common::get_i32(entry + 4));
            const int32_t id = texture_id_of_name(name);
            if (id >= 0) tables.fam_offsets[static_cast<size_t>(id)] = position_in_file;
            if (name[0] == kPaletteMark) tables.palette_offset = position_in_file;
        }
        position += chunk.size();
        left -= static_cast<int64_t>(entries);
    }
}

}  // namespace

void fail_wrong_fam_format() {
    common::fail("Error : FAM file has wrong format.\n");
}

int32_t texture_id_of_name(const std::array<uint8_t, 4>& name) {
    const auto d1 = static_cast<signed char>(name[0]);
    const auto d2 = static_cast<signed char>(name[1]);
    const auto letter = static_cast<signed char>(name[2]);
    const auto last = static_cast<signed char>(name[3]);
    if (!is_digit(d1) || !is_digit(d2) || letter < 'A' || letter > 'C' || last != '0') return -1;
    return 30 * (d1 - '0') + 3 * (d2 - '0') + (letter - 'A');
}

uint64_t texture_group_size(uint32_t width, uint32_t height) {
    const uint64_t w = width;
    const uint64_t h = height;
    return (h >> 1) * (w >> 1) + 2 * (h >> 1) * (w >> 2) + 4 * h * (w >> 2);
}

void read_fam_directory(ConverterState& state, common::InputFile& fam) {
    FamTables& tables = state.fam;
    uint8_t tag[4];
    if (!read_at(fam, kFamBankStart, tag, sizeof tag) ||
        std::string_view(reinterpret_cast<const char*>(tag), sizeof tag) != formats::kFamTag) {
        fail_wrong_fam_format();
    }
    // The count and the word after it, which is read and ignored.
    uint8_t header[8];
    if (!read_at(fam, kFamCountPosition, header, sizeof header)) fail_wrong_fam_format();
    const int32_t count = common::get_i32(header);
    const uint64_t entries = count > 0 ? static_cast<uint64_t>(count) : 0;
    if (!inside_file(fam, kFamDirectoryPosition, entries * kFamDirEntrySize)) fail_wrong_fam_format();

    tables.fam_offsets.fill(-1);
    tables.palette_offset = -1;
    read_directory_entries(tables, fam, count);
    if (tables.palette_offset == -1) common::fail("Error: no bitmap palette found.\n");
}

void read_texture_sizes(ConverterState& state, common::InputFile& fam) {
    FamTables& tables = state.fam;
    const TextureSlots& slots = state.slots;
    // Summed in 64 bits: 256 groups of large textures overflow the bank's own
    // int32 field, and the driver refuses such a bank whole.
    int64_t fsh_size = formats::fsh_frame_size(slots.next_slot);
    const int32_t last_id = std::min(slots.max_texture_id, kTextureIdCount - 1);
    for (int32_t id = 0; id <= last_id; ++id) {
        const auto i = static_cast<size_t>(id);
        const int32_t offset = tables.fam_offsets[i];
        if (offset >= 0) {
            uint8_t size[4];
            if (!read_at(fam, static_cast<uint64_t>(offset) + kFamRecordSizeOffset, size, sizeof size)) {
                fail_wrong_fam_format();
            }
            tables.texture_width[i] = common::get_u16(size);
            tables.texture_height[i] = common::get_u16(size + 2);
        } else {
            tables.texture_width[i] = formats::kMissingTextureSide;
            tables.texture_height[i] = formats::kMissingTextureSide;
        }
        const uint32_t w = tables.texture_width[i];
        const uint32_t h = tables.texture_height[i];
        const auto group = static_cast<int64_t>(texture_group_size(w, h));
        if (slots.slots_lanes_5_9[i] != 0) fsh_size += group;
        if (slots.slots_lanes_0_4[i] != 0) fsh_size += group;

        // The pixels write_fsh will read for this id's groups.
        const bool holds_slot = slots.slots_lanes_5_9[i] != 0 || slots.slots_lanes_0_4[i] != 0;
        if (holds_slot && offset >= 0 &&
            !inside_file(fam, static_cast<int64_t>(offset) + kFamRecordDataOffset, static_cast<uint64_t>(w) * h)) {
            fail_wrong_fam_format();
        }
    }
    if (!inside_file(fam, static_cast<int64_t>(tables.palette_offset) + kFamRecordDataOffset, kPaletteByteCount)) {
        fail_wrong_fam_format();
    }
    tables.fsh_size = fsh_size;
}

}  // namespace converter

#include <algorithm>
#include <cstddef>

#include "common/error.h"
#include "common/le.h"
#include "formats/fam_layout.h"
#include "formats/fsh_layout.h"
#include "tools/cdbuilder/cd_builder.h"
#include "tools/cdbuilder/junk.h"

namespace cdbuilder {

std::array<char, 4> texture_name(int id) {
    if (id < 0 || id > formats::kLastNamedTextureId)
        common::fail(common::format("No FAM name stands for texture id %d.\n", id));
    return {static_cast<char>('0' + id / 30), static_cast<char>('0' + (id % 30) / 3), static_cast<char>('A' + id % 3),
            '0'};
}

void add_texture(FamDesc& fam, int id, uint16_t width, uint16_t height, std::vector<uint8_t> pixels) {
    FamRecord texture;
    texture.width = width;
    texture.height = height;
    texture.pixels = std::move(pixels);
    fam.records.push_back(std::move(texture));
    fam.entries.push_back({texture_name(id), fam.records.size() - 1, 0});
}

void add_palette(FamDesc& fam, uint8_t value) {
    FamRecord palette;
    palette.is_palette = true;
    palette.pixels.assign(formats::kPaletteByteCount, value);
    fam.records.push_back(std::move(palette));
    std::array<char, 4> name{};
    std::copy_n(formats::kPaletteName.data(), name.size(), name.begin());
    fam.entries.push_back({name, fam.records.size() - 1, 0});
}

std::vector<size_t> fam_record_positions(const FamDesc& desc) {
    // Records follow the directory, each after its gap.
    Junk gaps(desc.junk_seed ^ 0xA5A5A5A5u);
    std::vector<size_t> positions;
    size_t end = formats::kFamDirectoryPosition + formats::kFamDirEntrySize * desc.entries.size();
    for (const FamRecord& record : desc.records) {
        const uint32_t gap = gaps.next_u32() % 24;
        if (desc.gaps_between_records) end += gap;
        positions.push_back(end);
        end += formats::kFamRecordDataOffset + record.pixels.size();
    }
    return positions;
}

std::vector<uint8_t> build_fam(const FamDesc& desc) {
    const std::vector<size_t> record_positions = fam_record_positions(desc);
    size_t end = formats::kFamDirectoryPosition + formats::kFamDirEntrySize * desc.entries.size();
    if (!desc.records.empty())
        end = record_positions.back() + formats::kFamRecordDataOffset + desc.records.back().pixels.size();
    const size_t length = desc.length.value_or(end);
    Junk junk(desc.junk_seed);
    std::vector<uint8_t> file = junk.bytes(length > end ? length : end);

    common::ByteWriter tag;
    tag.text(std::string_view(desc.tag).substr(0, 4));
    place(file, formats::kFamBankStart, tag);

    common::ByteWriter count(4);
    count.i32(desc.count.value_or(static_cast<int32_t>(desc.entries.size())));
    place(file, formats::kFamCountPosition, count);

    for (size_t i = 0; i < desc.entries.size(); ++i) {
        const FamDirEntry& entry = desc.entries[i];
        int32_t offset = entry.raw_offset;
        if (entry.record) {
            if (*entry.record >= desc.records.size()) {
                common::fail(common::format("FAM entry %zu points at record %zu of %zu.\n", i, *entry.record,
                                            desc.records.size()));
            }
            offset = static_cast<int32_t>(record_positions[*entry.record] - formats::kFamBankStart);
        }
        common::ByteWriter encoded(formats::kFamDirEntrySize);
        for (char c : entry.name)
            encoded.u8(static_cast<uint8_t>(c));
        encoded.i32(offset);
        place(file, formats::kFamDirectoryPosition + formats::kFamDirEntrySize * i, encoded);
    }

    for (size_t r = 0; r < desc.records.size(); ++r) {
        const FamRecord& record = desc.records[r];
        const size_t base = record_positions[r];
        common::ByteWriter type(1);
        type.u8(record.type.value_or(record.is_palette ? formats::kPaletteRecordType : formats::kBitmapRecordType));
        place(file, base, type);
        // A palette record's header holds nothing the converter reads but its type.
        if (!record.is_palette) {
            common::ByteWriter size(4);
            size.u16(record.width);
            size.u16(record.height);
            place(file, base + formats::kFamRecordSizeOffset, size);
        }
        common::ByteWriter pixels(record.pixels.size());
        pixels.bytes(record.pixels);
        place(file, base + formats::kFamRecordDataOffset, pixels);
    }

    file.resize(length);
    return file;
}

}  // namespace cdbuilder

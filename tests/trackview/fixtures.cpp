/*
 * Builds game files in memory for the tests, then damages them in controlled ways. A StraightTrack
 * becomes a TRI description, the CD builder turns that into bytes, and the converter loads it and
 * writes TRK and COL; build_bank takes textures through a FAM file to an FSH bank in the same
 * manner. The damage helpers work on their own copy of a finished file: they take out or add one
 * piece, then correct the sizes, counts and positions that cover it.
 */
#include "fixtures.h"

#include <algorithm>
#include <cstddef>

#include "common/byte_sink.h"
#include "common/input_file.h"
#include "converter/col/col_writer.h"
#include "converter/fsh/fam_reader.h"
#include "converter/fsh/fsh_writer.h"
#include "converter/trk/tri_reader.h"
#include "converter/trk/trk_writer.h"
#include "formats/col_layout.h"
#include "formats/fsh_layout.h"
#include "tests/support/converter_state.h"
#include "tools/cdbuilder/cd_builder.h"

namespace trackview_test {

namespace {

// Road node n of the straight track.
converter::TriPoint straight_track_node(const StraightTrack& track, int node) {
    return {node * track.step, 0, 0};
}

// The cross-section of road node `node`: point 0 on the centre line, points
// 1..5 out to +z, 6..10 out to -z; point 11, which no lane uses, on point 0.
converter::PointRow straight_row(const StraightTrack& track, int node) {
    converter::PointRow row;
    for (int k = 0; k < static_cast<int>(row.size()); ++k) {
        row[k] = straight_track_node(track, node);
        // The division comes first, so a width that is not a multiple of 5 loses its remainder.
        // With 12800 the step is 2560 and point 5 lies at exactly 12800.
        if (k >= 1 && k <= 5) row[k].z = k * (track.width_0_4 / 5);
        if (k >= 6 && k <= 10) row[k].z = -(k - 5) * (track.width_5_9 / 5);
    }
    return row;
}

cdbuilder::TriDesc straight_tri(const StraightTrack& track) {
    cdbuilder::TriDesc desc;
    const int nodes = formats::kNodesPerBlock * track.blocks;
    for (int n = 0; n < nodes; ++n)
        desc.nodes.push_back({straight_track_node(track, n), 0});
    // With no blocks the body does not run, so the modulo below cannot divide by zero. A single
    // block ends on its own first row, as (0 + 1) % 1 is 0.
    for (int b = 0; b < track.blocks; ++b) {
        cdbuilder::BlockDesc block;  // lane textures all id 0
        for (int j = 0; j < formats::kNodesPerBlock; ++j)
            block.node_rows[j] = straight_row(track, formats::kNodesPerBlock * b + j);
        // The last block ends where the road began.
        block.end_row = straight_row(track, formats::kNodesPerBlock * ((b + 1) % track.blocks));
        desc.blocks.push_back(block);
    }
    return desc;
}

}  // namespace

void put_i32(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
    // Shifting the unsigned form stores the two's complement bytes, low byte first: -1 becomes FF
    // FF FF FF.
    const uint32_t u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<uint8_t>(u >> (8 * i));
}

void put_i16(std::vector<uint8_t>& bytes, size_t offset, int16_t value) {
    const uint16_t u = static_cast<uint16_t>(value);
    bytes.at(offset) = static_cast<uint8_t>(u);
    bytes.at(offset + 1) = static_cast<uint8_t>(u >> 8);
}

int32_t get_i32(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(bytes.at(offset + i)) << (8 * i);
    return static_cast<int32_t>(u);
}

int16_t get_i16(const std::vector<uint8_t>& bytes, size_t offset) {
    // The bytes are joined as an int, and the cast restores the sign: FF FF is 65535 and comes
    // back as -1.
    return static_cast<int16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

ConvertedTrack convert_straight_track(const StraightTrack& track) {
    auto state = test_support::make_state({.track = 1});
    common::MemoryInputFile tri(cdbuilder::build_tri(straight_tri(track)));
    // Both writers work from this state, so the load has to come before them.
    converter::load_tri(*state, tri);
    common::MemorySink trk;
    converter::write_trk(*state, tri, trk);
    common::MemorySink col;
    converter::write_col(*state, col);
    return {std::move(trk.bytes), std::move(col.bytes)};
}

std::vector<uint8_t> straight_trk(const StraightTrack& track) {
    return convert_straight_track(track).trk;
}

std::vector<uint8_t> straight_col(const StraightTrack& track) {
    return convert_straight_track(track).col;
}

std::vector<uint8_t> build_bank(const BankDesc& desc) {
    constexpr int32_t kTrack = 3;
    const int groups = static_cast<int>(desc.textures.size());
    auto state =
        test_support::make_state({.track = kTrack, .next_slot = formats::kFirstSlot + formats::kSlotStride * groups});
    cdbuilder::FamDesc fam;
    for (int g = 0; g < groups; ++g) {
        const SourceTexture& t = desc.textures[g];
        cdbuilder::add_texture(fam, g, static_cast<uint16_t>(t.width), static_cast<uint16_t>(t.height), t.pixels);
        // The side picks the one table that gets slot 8 + 7 g; the other table's entry g is left
        // as it was.
        auto& side = t.lanes_5_9 ? state->slots.slots_lanes_5_9 : state->slots.slots_lanes_0_4;
        side[g] = formats::kFirstSlot + formats::kSlotStride * g;
    }
    // A bank without textures would give -1 here, so it uses 0.
    state->slots.max_texture_id = std::max(groups - 1, 0);
    cdbuilder::add_palette(fam, 0);
    // This relies on the palette being the last record, so no texture may be added between the two
    // lines.
    fam.records.back().pixels.assign(desc.palette.begin(), desc.palette.end());

    common::MemoryInputFile file(cdbuilder::build_fam(fam));
    converter::read_fam_directory(*state, file);
    converter::read_texture_sizes(*state, file);
    common::MemorySink fsh;
    converter::write_fsh(*state, file, fsh, kTrack);
    return std::move(fsh.bytes);
}

std::vector<uint8_t> without_last_texture_entry(std::vector<uint8_t> col) {
    constexpr size_t kList = formats::kColTextureListOffset;
    constexpr size_t kCount = kList + 6;
    const int16_t count = get_i16(col, kCount);
    // With 14 entries this is 24 + 8 + 10 * 13 = 162, so bytes 162 to 171 go. The list must hold
    // at least one entry.
    const size_t last = kList + formats::kExtraBlockHeaderSize + formats::kColTextureEntrySize * (count - 1);
    col.erase(col.begin() + static_cast<std::ptrdiff_t>(last),
              col.begin() + static_cast<std::ptrdiff_t>(last + formats::kColTextureEntrySize));
    put_i16(col, kCount, static_cast<int16_t>(count - 1));
    put_i32(col, kList, get_i32(col, kList) - formats::kColTextureEntrySize);
    put_i32(col, kList - 4, get_i32(col, kList - 4) - formats::kColTextureEntrySize);  // col_extra_offsets[1]
    put_i32(col, 8, get_i32(col, 8) - formats::kColTextureEntrySize);                  // the file size
    return col;
}

std::vector<uint8_t> without_last_road_node(std::vector<uint8_t> col) {
    // The road node list starts where the texture list ends: 24 + 148 = 172 for 14 entries, with
    // its count at 178.
    const size_t list =
        formats::kColTextureListOffset + static_cast<size_t>(get_i32(col, formats::kColTextureListOffset));
    // The road nodes close the file, so a shorter file loses exactly the last one.
    col.resize(col.size() - formats::kColRoadNodeSize);
    put_i16(col, list + 6, static_cast<int16_t>(get_i16(col, list + 6) - 1));
    put_i32(col, list, get_i32(col, list) - formats::kColRoadNodeSize);
    put_i32(col, 8, get_i32(col, 8) - formats::kColRoadNodeSize);
    return col;
}

std::vector<uint8_t> with_taller_bitmap(std::vector<uint8_t> fsh, int entry, int rows, uint8_t fill) {
    auto position_field = [](int k) {
        return static_cast<size_t>(formats::kFshHeaderSize + formats::kFshDirEntrySize * k + 4);
    };
    const int32_t record = get_i32(fsh, position_field(entry));
    const int16_t width = get_i16(fsh, record + 4);
    const int16_t height = get_i16(fsh, record + 6);
    const int32_t added = width * rows;
    const size_t end =
        static_cast<size_t>(record) + formats::kFshRecordHeaderSize + static_cast<size_t>(width) * height;
    fsh.insert(fsh.begin() + static_cast<std::ptrdiff_t>(end), static_cast<size_t>(added), fill);
    put_i16(fsh, record + 6, static_cast<int16_t>(height + rows));
    const int32_t entries = get_i32(fsh, 8);
    // The count includes the palette, so its position moves too. The bitmap's own position stays,
    // because its new rows go in at its end.
    for (int k = 0; k < entries; ++k) {
        const int32_t p = get_i32(fsh, position_field(k));
        if (p > record) put_i32(fsh, position_field(k), p + added);
    }
    put_i32(fsh, 4, get_i32(fsh, 4) + added);
    return fsh;
}

std::vector<uint8_t> literal_qfs(const std::vector<uint8_t>& data) {
    // The size takes three bytes, high byte first, so data must be shorter than 2^24 bytes.
    std::vector<uint8_t> out = {0x10, 0xFB, static_cast<uint8_t>(data.size() >> 16),
                                static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())};
    size_t at = 0;
    while (data.size() - at >= 4) {
        // A command carries 4 * (n + 1) bytes. The cap of 27 keeps it at 0xFB, below the end
        // commands from 0xFC. For 1587 bytes there are 14 runs of 112, one of 16, and 3 bytes
        // left.
        const size_t n = std::min<size_t>((data.size() - at) / 4 - 1, 27);
        out.push_back(static_cast<uint8_t>(0xE0 + n));
        out.insert(out.end(), data.begin() + at, data.begin() + at + 4 * (n + 1));
        at += 4 * (n + 1);
    }
    // The end command carries the 0 to 3 bytes left over, so it is written even when none remain.
    out.push_back(static_cast<uint8_t>(0xFC + (data.size() - at)));
    out.insert(out.end(), data.begin() + at, data.end());
    return out;
}

}  // namespace trackview_test

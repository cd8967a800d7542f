// Synthetic first-edition CD trees for tests and the demo: TRI and FAM files
// built from in-memory descriptions. Every byte the converter does not read is
// filled with non-zero junk, so a reader that takes a wrong offset is caught.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "converter/core/converter_state.h"

namespace cdbuilder {

using converter::PointRow;
using converter::TriPoint;

struct NodeDesc {
    TriPoint position;
    int16_t bank = 0;
};

struct BlockDesc {
    // lane_textures of the block's first and second BlockRecord.
    std::array<std::array<int8_t, 10>, 2> lane_textures{};
    // Cross-sections at block nodes 0..7 (first record: 0..3, second: 4..7).
    std::array<PointRow, 8> node_rows{};
    // The second record's end_row: the cross-section where the next block begins.
    PointRow end_row{};
};

struct TriDesc {
    std::vector<NodeDesc> nodes;  // road nodes 0.. (at most 2400); the rest is junk
    std::vector<BlockDesc> blocks;
    std::optional<int32_t> block_records_size;  // default: 2728 * blocks.size()
    std::optional<size_t> length;               // cut or pad (with junk) the file to this length
    uint32_t junk_seed = 1;
};

std::vector<uint8_t> build_tri(const TriDesc& desc);

struct FamRecord {
    // A texture record (type byte, width, height, pixels row after row) or,
    // with is_palette, a palette record with its 384 bytes.
    bool is_palette = false;
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<uint8_t> pixels;  // width * height bytes, or the 384 palette bytes
};

struct FamDirEntry {
    std::array<char, 4> name{};
    // Which record the entry points at (its offset is computed), or a raw
    // offset as stored in the file (counted from the "SHPI" tag).
    std::optional<size_t> record;
    int32_t raw_offset = 0;
};

struct FamDesc {
    std::vector<FamRecord> records;
    std::vector<FamDirEntry> entries;
    std::string tag = "SHPI";
    std::optional<int32_t> count;  // default: entries.size()
    std::optional<size_t> length;  // cut or pad (with junk) the file to this length
    uint32_t junk_seed = 2;
};

std::vector<uint8_t> build_fam(const FamDesc& desc);

// The directory entry name of texture id t: "%02dA0" .. with the letter for t % 3.
std::array<char, 4> texture_name(int id);

struct CdDesc {
    std::array<std::optional<TriDesc>, 4> tri;  // tracks 1..4
    std::array<std::optional<FamDesc>, 4> fam;
    // Names as a CD mounted on Linux may show them: lower case with ";1".
    bool lower_case_with_version = false;
};

// Writes SIMDATA/MISC/TRn.TRI and SIMDATA/TRACKFAM/TRn_001.FAM under root.
void write_cd(const std::filesystem::path& root, const CdDesc& cd);

// A closed-loop track of `blocks` blocks (curves, hills, banking), with
// plausible cross-sections and lane textures drawn from `texture_ids`.
TriDesc loop_track(int blocks, uint32_t seed, const std::vector<int>& texture_ids);

// The demo CD: four plausible tracks (track 3 with at least 45 blocks) and a
// FAM per track with recognisable pictures.
CdDesc demo_cd();

}  // namespace cdbuilder

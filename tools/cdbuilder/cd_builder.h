// Synthetic first-edition CD trees for tests and the demo: TRI and FAM files
// built from in-memory descriptions. Every byte the converter does not read is
// filled with non-zero junk, so a reader that takes a wrong offset is caught.
// A description the files cannot hold (too many nodes, a record index out of
// range, a texture id beyond a signed byte) throws common::FatalError.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "formats/fam_layout.h"
#include "formats/tri_layout.h"

namespace cdbuilder {

using formats::TriPoint;
// The points of one cross-section, as the converter reads them.
using PointRow = std::array<TriPoint, formats::kPointRowPoints>;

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

// The TRI file: header (block_records_size at 36), road nodes from 4856
// (position at 8, bank at 30 of each 36 bytes), block records from 110592.
// Points 0..10 of each row are written; point 11, the first record's end_row
// and every other byte are junk.
std::vector<uint8_t> build_tri(const TriDesc& desc);

struct FamRecord {
    // A texture record (type byte, width, height, pixels row after row) or,
    // with is_palette, a palette record with its 384 bytes. The pixels are
    // written as given, so a record may hold fewer bytes than its size claims.
    bool is_palette = false;
    std::optional<uint8_t> type;  // byte 0; default 0x7B, or 0x24 for a palette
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
    std::string tag{formats::kFamTag};  // at 36; up to 4 bytes, a shorter tag leaves junk behind it
    std::optional<int32_t> count;       // at 44; default: entries.size(); all entries are written
    std::optional<size_t> length;       // cut or pad (with junk) the file to this length
    uint32_t junk_seed = 2;
    // Each record after a gap of junk of 0..23 bytes, or right after the one before.
    bool gaps_between_records = true;
};

// The file position of every record of the FAM that build_fam writes.
std::vector<size_t> fam_record_positions(const FamDesc& desc);

// The FAM file: tag, count, the directory from 52, then the records in order,
// each after a gap of junk; record headers hold junk but for the type byte
// and, in texture records, width and height.
std::vector<uint8_t> build_fam(const FamDesc& desc);

// The directory entry name of texture id t: "%02dA0" .. with the letter for t % 3.
std::array<char, 4> texture_name(int id);

// Appends a texture record for `id` and its directory entry.
void add_texture(FamDesc& fam, int id, uint16_t width, uint16_t height, std::vector<uint8_t> pixels);
// Appends the palette record, every byte `value`, and its "!pal" entry.
void add_palette(FamDesc& fam, uint8_t value);

struct CdDesc {
    std::array<std::optional<TriDesc>, 4> tri;  // tracks 1..4
    std::array<std::optional<FamDesc>, 4> fam;
    // Names as a CD mounted on Linux may show them: lower case with ";1".
    bool lower_case_with_version = false;
};

// The places of track n's files (1..4) under a CD root, for example
// SIMDATA/MISC/TR1.TRI, or simdata/misc/tr1.tri;1 with lower_case_with_version.
std::filesystem::path tri_path(int track, bool lower_case_with_version = false);
std::filesystem::path fam_path(int track, bool lower_case_with_version = false);

// Writes SIMDATA/MISC/TRn.TRI and SIMDATA/TRACKFAM/TRn_001.FAM under root for
// every track the description holds; other files under root are left alone.
void write_cd(const std::filesystem::path& root, const CdDesc& cd);

// Which source texture ids the lanes of a loop track draw from: the two road
// lanes next to point 0 on each side (lanes 0, 1, 5, 6), the shoulder lanes
// (2, 7) and the roadside lanes (3, 4, 8, 9). Each must be -128..127.
struct LaneTexturePlan {
    std::vector<int> road;
    std::vector<int> shoulder;
    std::vector<int> roadside;
};

// A closed-loop track of `blocks` blocks (curves, hills, banking), with
// plausible cross-sections and lane textures drawn from `texture_ids`: 8
// nodes per block, 11 points across the road at each node (point 0 near the
// centre line, points 1..5 outward on one side, 6..10 on the other), and the
// end_row of block b equal to the node row of node 8(b + 1), that of the last
// block to the node row of node 0.
TriDesc loop_track(int blocks, uint32_t seed, const std::vector<int>& texture_ids);
TriDesc loop_track(int blocks, uint32_t seed, const LaneTexturePlan& textures);

// The demo CD: four plausible tracks (track 3 with at least 45 blocks) and a
// FAM per track with recognisable pictures. Another `seed` gives a CD of the
// same tracks and pictures whose noise (asphalt, grass, gravel, ...) differs.
CdDesc demo_cd(uint32_t seed = 0);

}  // namespace cdbuilder

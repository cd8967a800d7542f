// The fixed tables of a conversion run. One ConverterState is owned by the
// driver for the whole run and passed by reference; each track refills it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "formats/tri_layout.h"
#include "formats/trk_layout.h"

namespace converter {

// ---- Source track file (TRI) -------------------------------------------------

using formats::kBlockRecordSize;
using formats::kBlockRecordsPerBlock;
using formats::kBlockRecordsStart;
using formats::kMaxBlocks;
using formats::kRoadNodeCount;
using formats::kRoadNodeSize;
using formats::kSkippedAreaSize;
using formats::kTriBlockRecordsSizeOffset;
using formats::kTriHeaderSize;

using formats::TriPoint;

struct RoadNode {
    TriPoint position;  // record bytes 8..19
    int16_t bank = 0;   // record bytes 30..31
};

using PointRow = std::array<TriPoint, formats::kPointRowPoints>;

struct BlockRecord {
    std::array<int8_t, formats::kLaneCount> lane_textures{};        // record bytes 14..23
    std::array<PointRow, formats::kNodeRowsPerRecord> node_rows{};  // record bytes 48, 192, 336, 480
    PointRow end_row{};                                             // record byte 636
};

struct TriTables {
    std::array<uint8_t, kTriHeaderSize> header{};
    // The COL writer copies node 0 to index 8 * block_count (at most 1496), so
    // the last node has node 0 as its successor; the table holds 2400.
    std::array<RoadNode, kRoadNodeCount> road_node_table{};
    std::array<BlockRecord, kBlockRecordsPerBlock> block_record_buffer{};
    int32_t block_count = 0;
};

// ---- TRK file ----------------------------------------------------------------

using formats::kBlockHeaderSize;
using formats::kBlockSize;
using formats::kSuperBlockHeaderSize;
using formats::kTrkHeaderSize;

// The magic and the constant words come from the layout; put() writes them.
struct TrkHeader {
    static constexpr int32_t kSize = formats::kTrkHeaderSize;
    int32_t superblock_count = 0;
    int32_t block_count = 0;
};

struct SuperBlockHeader {
    static constexpr int32_t kSize = formats::kSuperBlockHeaderSize;
    int32_t size = 0;
    int32_t blocks_in_superblock = 0;
    int32_t unused = 0;
    std::array<int32_t, formats::kBlocksPerSuperBlock> block_offsets{};
};

struct BlockHeader {
    static constexpr int32_t kSize = formats::kBlockHeaderSize;
    int32_t block_size = 0;
    int32_t block_size_2 = 0;
    int16_t extra_block_count = 0;
    int16_t first_node = 0;
    int32_t block_index = 0;
    std::array<TriPoint, 4> corners{};
    int32_t extras_base = 0;
    std::array<int16_t, formats::kVertexCounts.size()> vertex_counts{};
    std::array<int32_t, formats::kPolygonCounts.size()> polygon_counts{};
};

struct BlockVertex {
    static constexpr int32_t kSize = formats::kVertexSize;
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
    bool operator==(const BlockVertex&) const = default;
};

struct BlockPolygon {
    static constexpr int32_t kSize = formats::kPolygonSize;
    int16_t texture = 0;
    int16_t unused = -1;
    std::array<uint8_t, 4> vertices{};
};

using VertexRow = std::array<BlockVertex, formats::kVertexRowLength>;

// The offsets of the four extra blocks, from the start of the block.
struct ExtraBlockOffsets {
    static constexpr int32_t kSize = formats::kExtraBlockOffsetsSize;
    std::array<int32_t, formats::kExtraBlockCount> offsets{};
};

struct TrkTables {
    std::array<int32_t, 250> block_sizes{};
    std::array<int32_t, 40> superblock_offsets{};
    std::array<TriPoint, 250> reference_points{};  // entry B repeats entry 0
    std::array<int16_t, 250> superblock_of_block{};
    // Kept for the whole run: slots past a short last superblock's blocks keep
    // what an earlier superblock put there.
    SuperBlockHeader superblock_header;
    BlockHeader block_header;
    std::array<BlockVertex, formats::kBlockVertexCount> vertices{};
    std::array<BlockPolygon, formats::kHighDetailPolygons> polygons{};
    VertexRow saved_first_row{};
};

// ---- Texture slots -----------------------------------------------------------

inline constexpr int32_t kTextureIdCount = 308;
using formats::kFirstSlot;
using formats::kSlotStride;

struct TextureSlots {
    std::array<int32_t, kTextureIdCount> slots_lanes_0_4{};
    std::array<int32_t, kTextureIdCount> slots_lanes_5_9{};
    int32_t next_slot = kFirstSlot;
    int32_t max_texture_id = 0;
};

// ---- COL node widths ---------------------------------------------------------

inline constexpr int32_t kWidthTableNodes = 1500;

struct NodeWidths {
    std::array<int16_t, kWidthTableNodes> side_width_0_4{};
    std::array<int16_t, kWidthTableNodes> side_width_5_9{};
};

// ---- FAM directory -----------------------------------------------------------

struct FamTables {
    std::array<int32_t, kTextureIdCount> fam_offsets{};
    int32_t palette_offset = -1;
    std::array<uint16_t, kTextureIdCount> texture_width{};
    std::array<uint16_t, kTextureIdCount> texture_height{};
    // The bank's length in full: the file's int32 field holds it only up to
    // kMaxFshSize, which the driver checks before the bank is written.
    int64_t fsh_size = 0;
};

// ---- The run -----------------------------------------------------------------

struct ConverterState {
    int32_t track_number = 0;  // set by the driver before each track
    // The path of the source file being opened, as the user will see it in
    // messages: the drive letter typed at the prompt, then the file's path.
    std::string source_path;
    // --cd: the folder or CD image that stands for drive D.
    std::optional<std::string> cd_root;
    // --out (or the program's folder when it was started by a double-click or
    // a drop): the folder the output files go into; empty for the current one.
    std::string output_dir;
    // --out was given: the hint names the bank where it is written.
    bool hint_names_output_dir = false;
    TriTables tri;
    TrkTables trk;
    TextureSlots slots;
    NodeWidths widths;
    FamTables fam;
};

}  // namespace converter

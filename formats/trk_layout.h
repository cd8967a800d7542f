// The TRK track geometry file: the header, the three tables that cover all
// blocks, the superblocks of eight blocks, the fixed layout of every block, and
// the tables that place its vertex rows, polygon strips and extra blocks.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace formats {

// ---- The file ----------------------------------------------------------------

inline constexpr std::string_view kTrkMagic = "TRAC";
inline constexpr int32_t kTrkHeaderSize = 32;
// The five int32 words between the magic and the counts, the same in every file.
inline constexpr std::array<int32_t, 5> kTrkHeaderWords = {22, 0xE000, 0x2000, 0x30000, 0x38000};
static_assert(kTrkMagic.size() + 4 * kTrkHeaderWords.size() + 4 + 4 == kTrkHeaderSize);

inline constexpr int32_t kBlocksPerSuperBlock = 8;
// Block b holds road nodes 8 b .. 8 b + 7; its reference point is node 8 b + 4's position.
inline constexpr int32_t kNodesPerBlock = 8;
inline constexpr int32_t kReferenceNode = 4;
// The three tables: per superblock an int32 offset; per block a reference
// point (3 x int32) and an int16 superblock number.
inline constexpr int32_t kSuperBlockOffsetSize = 4;
inline constexpr int32_t kReferencePointSize = 12;
inline constexpr int32_t kSuperBlockIndexSize = 2;

inline constexpr int32_t kSuperBlockHeaderSize = 44;
static_assert(kSuperBlockHeaderSize == 12 + 4 * kBlocksPerSuperBlock);

inline constexpr int64_t superblock_count_of(int64_t blocks) {
    return (blocks + kBlocksPerSuperBlock - 1) / kBlocksPerSuperBlock;
}

// The bytes of the three tables, from the end of the header to superblock 0.
inline constexpr int64_t trk_tables_size(int64_t blocks) {
    return kSuperBlockOffsetSize * superblock_count_of(blocks) + (kReferencePointSize + kSuperBlockIndexSize) * blocks;
}

// ---- One block ---------------------------------------------------------------

inline constexpr int32_t kBlockSize = 3096;
inline constexpr int32_t kBlockHeaderSize = 88;

inline constexpr int64_t trk_file_size(int64_t blocks) {
    return kTrkHeaderSize + trk_tables_size(blocks) + kSuperBlockHeaderSize * superblock_count_of(blocks) +
           int64_t{kBlockSize} * blocks;
}
static_assert(trk_file_size(0) == 32 && trk_file_size(1) == 3190 && trk_file_size(9) == 28118);

// Half the side of the square a block header's corners span: the reach of an
// int16 vertex in units of 256.
inline constexpr int32_t kCornerReach = 0x800000;

inline constexpr int32_t kVertexSize = 6;  // 3 x int16
inline constexpr int32_t kVertexRowLength = 11;
inline constexpr int32_t kVertexRowCount = 9;
inline constexpr int32_t kBlockVertexCount = kVertexRowLength * kVertexRowCount;
inline constexpr int32_t kPolygonSize = 8;  // int16 texture, int16 -1, 4 vertex bytes
inline constexpr int32_t kLaneCount = 10;
inline constexpr int32_t kStripCount = 14;
inline constexpr int32_t kBlockPolygonCount = kLaneCount * kStripCount;

// The block header's constant fields.
inline constexpr int16_t kExtraBlockCount = 4;
inline constexpr std::array<int16_t, 4> kVertexCounts = {11, 22, 44, 88};
inline constexpr std::array<int32_t, 3> kPolygonCounts = {20, 40, 80};

// Block offsets of the parts of a block.
inline constexpr int32_t kVerticesOffset = kBlockHeaderSize;
inline constexpr int32_t kPolygonsOffset = kVerticesOffset + kVertexSize * kBlockVertexCount;
inline constexpr int32_t kExtraBlockOffsetsOffset = kPolygonsOffset + kPolygonSize * kBlockPolygonCount;
inline constexpr int32_t kExtraBlockOffsetsSize = 4 * kExtraBlockCount;
static_assert(kPolygonsOffset == 682 && kExtraBlockOffsetsOffset == 1802);

// extras_base, the block header's int32 at 64, counts from that field to the
// table of extra-block offsets; the first extra block follows the table.
inline constexpr int32_t kExtrasBaseField = 64;
inline constexpr int32_t kExtrasBase = kExtraBlockOffsetsOffset - kExtrasBaseField;
inline constexpr int32_t kFirstExtraBlockOffset = kExtraBlockOffsetsOffset + kExtraBlockOffsetsSize;
static_assert(kExtrasBase == 1738 && kFirstExtraBlockOffset == kExtrasBase + 80);

// ---- Extra blocks ------------------------------------------------------------

// The header of every extra block of the TRK and COL files: int32 size (header
// included), int16 type, int16 count.
inline constexpr int32_t kExtraBlockHeaderSize = 8;

inline constexpr int32_t extra_block_size(int32_t count, int32_t entry_size) {
    return kExtraBlockHeaderSize + count * entry_size;
}

struct ExtraBlockLayout {
    int16_t type;
    int16_t count;
    int32_t entry_size;
    int32_t offset;  // from the start of the block
};

inline constexpr int32_t kHighDetailPolygons = 80;
inline constexpr int32_t kNeighbourReach = 15;
inline constexpr int32_t kHighDetailStrips = 8;

// The four extra blocks in file order: lane flags, neighbour blocks, strips,
// polygon vectors. Each begins where the one before ends.
inline constexpr ExtraBlockLayout kLaneFlagList = {5, kHighDetailPolygons, 2, kFirstExtraBlockOffset};
inline constexpr ExtraBlockLayout kNeighbourBlockList = {
    4, 2 * kNeighbourReach + 1, 2, kLaneFlagList.offset + extra_block_size(kLaneFlagList.count, 2)};
inline constexpr ExtraBlockLayout kStripList = {
    6, kHighDetailStrips, 8, kNeighbourBlockList.offset + extra_block_size(kNeighbourBlockList.count, 2)};
inline constexpr ExtraBlockLayout kPolygonVectorList = {13, kHighDetailPolygons, 12,
                                                        kStripList.offset + extra_block_size(kStripList.count, 8)};
inline constexpr std::array<ExtraBlockLayout, kExtraBlockCount> kExtraBlocks = {kLaneFlagList, kNeighbourBlockList,
                                                                                kStripList, kPolygonVectorList};
static_assert(kLaneFlagList.offset == 1818 && kNeighbourBlockList.offset == 1986 && kStripList.offset == 2056 &&
              kPolygonVectorList.offset == 2128);
static_assert(kPolygonVectorList.offset + extra_block_size(kPolygonVectorList.count, kPolygonVectorList.entry_size) ==
              kBlockSize);

// The lane flag of each lane: 1 on lanes 0, 1, 2 and 5, 6, 7.
inline constexpr std::array<uint8_t, kLaneCount> kLaneFlags = {1, 1, 1, 0, 0, 1, 1, 1, 0, 0};

// A strip list entry: first polygon 10 k, then these bytes.
inline constexpr int32_t kPolygonsPerStrip = kLaneCount;
inline constexpr std::array<uint8_t, 7> kStripEntryTail = {0, kPolygonsPerStrip, 2, 255, 255, 255, 255};

// The polygon vectors' length; entries 70..79 end on vertex row 0 of the next
// block's reference point.
inline constexpr double kVectorLength = 32760.0;
inline constexpr int32_t kLastStripFirstPolygon = 70;

// ---- Vertex rows and polygon strips ------------------------------------------

// The two points of a PointRow that bound each lane: point 0 lies between lane
// 0 and lane 5, points 1..5 run outward across lanes 0..4, 6..10 across 5..9.
inline constexpr std::array<uint8_t, kLaneCount> kLaneFirstPoint = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10};
inline constexpr std::array<uint8_t, kLaneCount> kLaneSecondPoint = {1, 2, 3, 4, 5, 0, 6, 7, 8, 9};

// One strip: ten polygons, one per lane, from the vertex row that starts at
// start_row_base to the one at end_row_base, showing bitmap `variant` of the
// texture group that `record` (the block's first or second source record)
// names; `position` is the polygon table entry of its lane 0.
struct StripLayout {
    int variant;
    int position;
    int start_row_base;
    int end_row_base;
    int record;
};

// Low level (2 strips), medium (4), high (8). The high strips stay in the
// polygon table for the polygon vectors.
inline constexpr std::array<StripLayout, kStripCount> kStrips = {{
    {0, 0, 11, 22, 0},
    {0, 0, 22, 0, 1},  //
    {2, 0, 11, 33, 0},
    {1, 0, 33, 22, 0},
    {2, 0, 22, 44, 1},
    {1, 0, 44, 0, 1},  //
    {6, 0, 11, 55, 0},
    {5, 10, 55, 33, 0},
    {4, 20, 33, 66, 0},
    {3, 30, 66, 22, 0},  //
    {6, 40, 22, 77, 1},
    {5, 50, 77, 44, 1},
    {4, 60, 44, 88, 1},
    {3, 70, 88, 0, 1},
}};
inline constexpr int32_t kFirstHighDetailStrip = 6;
inline constexpr int32_t kFirstHighDetailPolygon = kFirstHighDetailStrip * kLaneCount;

// The vertex numbers of polygon `lane` of a strip, corners 0..3.
inline constexpr std::array<uint8_t, 4> strip_polygon_vertices(const StripLayout& strip, int lane) {
    return {static_cast<uint8_t>(strip.end_row_base + kLaneSecondPoint[lane]),
            static_cast<uint8_t>(strip.end_row_base + kLaneFirstPoint[lane]),
            static_cast<uint8_t>(strip.start_row_base + kLaneFirstPoint[lane]),
            static_cast<uint8_t>(strip.start_row_base + kLaneSecondPoint[lane])};
}

// ---- Texture slots -----------------------------------------------------------

// A polygon's texture number is its FSH bitmap number minus kFirstSlot; slots
// of seven bitmaps (a texture group) follow the eight fillers.
inline constexpr int32_t kFirstSlot = 8;
inline constexpr int32_t kSlotStride = 7;

}  // namespace formats

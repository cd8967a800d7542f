// The COL road file: header, the offsets of its two extra blocks, a texture
// list and one road node record per road node.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "formats/tri_layout.h"
#include "formats/trk_layout.h"

namespace formats {

inline constexpr std::string_view kColMagic = "COLL";
inline constexpr int32_t kColHeaderSize = 16;  // magic, int32 11, int32 size, int32 extra count
inline constexpr int32_t kColVersion = 11;
inline constexpr int32_t kColExtraCount = 2;
inline constexpr int32_t kColExtraOffsetsSize = 4 * kColExtraCount;
static_assert(kColMagic.size() + 12 == kColHeaderSize);

// The texture list follows the offsets; the offsets count from their own start.
inline constexpr int32_t kColTextureListOffset = kColHeaderSize + kColExtraOffsetsSize;
inline constexpr int32_t kColTextureListType = 2;
inline constexpr int32_t kColTextureEntrySize = 10;  // int32 bitmap number, 6 zero bytes
inline constexpr int32_t kColTextureEntryZeros = 6;

inline constexpr int32_t kColRoadNodeListType = 15;
inline constexpr int32_t kColRoadNodeSize = 36;

// The fixed fields of a road node record, by offset in the record.
inline constexpr int32_t kColVectorsOffset = 12;       // up, forward, lateral: 3 x 3 int8
inline constexpr int32_t kColPadOffset = 21;           // uint8 0
inline constexpr int32_t kColBlockOfNodeOffset = 22;   // int16
inline constexpr int32_t kColField24Offset = 24;       // int16 kColField24
inline constexpr int32_t kColSideWidth5_9Offset = 26;  // int16
inline constexpr int32_t kColSideWidth0_4Offset = 28;  // int16
inline constexpr int32_t kColField30Offset = 30;       // int16 kColField30
inline constexpr int32_t kColField32Offset = 32;       // int32 kColField32
inline constexpr int16_t kColField24 = 960;
inline constexpr int16_t kColField30 = 4369;  // 0x1111
inline constexpr int32_t kColField32 = 2827;  // 0x00000B0B
static_assert(kColField32Offset + 4 == kColRoadNodeSize);

// The whole file for a track of `blocks` blocks and `next_slot`.
inline constexpr int64_t col_file_size(int64_t blocks, int64_t next_slot) {
    return kColTextureListOffset + kExtraBlockHeaderSize + kColTextureEntrySize * (next_slot - kFirstSlot) +
           kExtraBlockHeaderSize + kColRoadNodeSize * kNodesPerBlock * blocks;
}
static_assert(col_file_size(0, 8) == 40 && col_file_size(1, 22) == 468);

// The road node list's offset as col_extra_offsets[1] holds it.
inline constexpr int64_t col_road_node_list_entry(int64_t next_slot) {
    return kColExtraOffsetsSize + kExtraBlockHeaderSize + kColTextureEntrySize * (next_slot - kFirstSlot);
}
static_assert(col_road_node_list_entry(22) == 156);

// The points of a PointRow the node widths measure to from point 0, indexed by
// track number 1..4 (entry 0 unused).
inline constexpr std::array<int32_t, 5> kSideWidthPoint0_4 = {2, 2, 2, 2, 2};
inline constexpr std::array<int32_t, 5> kSideWidthPoint5_9 = {7, 7, 7, 8, 7};

// The length of the three vectors of a node frame.
inline constexpr double kFrameVectorLength = 127.0;

// One road node record, the fields that vary from node to node; the fixed
// fields are the constants above.
struct ColRoadNode {
    static constexpr int32_t kSize = kColRoadNodeSize;
    TriPoint position;
    std::array<int8_t, 3> up_vector{};
    std::array<int8_t, 3> forward_vector{};
    std::array<int8_t, 3> lateral_vector{};
    int16_t block_of_node = 0;
    int16_t side_width_5_9 = 0;
    int16_t side_width_0_4 = 0;
};

}  // namespace formats

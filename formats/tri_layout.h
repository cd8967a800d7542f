// The TRI source track file: a header, 2400 road nodes, an area the converter
// skips, then two block records per block.
#pragma once

#include <cstdint>

namespace formats {

// A point of the source track: three int32, y the vertical axis. Road nodes,
// point rows and the COL road node records hold it as it stands.
struct TriPoint {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    bool operator==(const TriPoint&) const = default;
};

inline constexpr int32_t kTriHeaderSize = 4856;
inline constexpr int32_t kTriBlockRecordsSizeOffset = 36;  // int32 in the header

inline constexpr int32_t kRoadNodeSize = 36;
inline constexpr int32_t kRoadNodeCount = 2400;
inline constexpr int32_t kRoadNodePositionOffset = 8;  // 3 x int32
inline constexpr int32_t kRoadNodeBankOffset = 30;     // int16

inline constexpr int32_t kSkippedAreaSize = 19336;
inline constexpr int32_t kBlockRecordsStart = 110592;  // 0x1B000
static_assert(kTriHeaderSize + kRoadNodeCount * kRoadNodeSize + kSkippedAreaSize == kBlockRecordsStart);

inline constexpr int32_t kBlockRecordSize = 1364;
inline constexpr int32_t kBlockRecordsPerBlock = 2;
inline constexpr int32_t kMaxBlocks = 187;

// Inside a block record.
inline constexpr int32_t kLaneTexturesOffset = 14;  // 10 signed bytes
inline constexpr int32_t kPointSize = 12;           // 3 x int32, a TriPoint
inline constexpr int32_t kPointRowPoints = 12;
inline constexpr int32_t kPointRowSize = kPointSize * kPointRowPoints;
inline constexpr int32_t kNodeRowsOffset = 48;  // four point rows, one after the other
inline constexpr int32_t kNodeRowsPerRecord = 4;
inline constexpr int32_t kEndRowOffset = 636;
static_assert(kNodeRowsOffset + kNodeRowsPerRecord * kPointRowSize <= kEndRowOffset);
static_assert(kEndRowOffset + kPointRowSize <= kBlockRecordSize);

}  // namespace formats

// The FSH texture bank: header, directory, eight filler bitmaps, one group of
// seven bitmaps per texture slot, and the palette record.
#pragma once

#include <cstdint>
#include <string_view>

#include "formats/trk_layout.h"

namespace formats {

inline constexpr std::string_view kFshMagic = "SHPI";
inline constexpr std::string_view kFshTag = "GIMX";
inline constexpr int32_t kFshHeaderSize = 16;   // magic, int32 size, int32 entry count, tag
inline constexpr int32_t kFshDirEntrySize = 8;  // 4-byte name, int32 position
inline constexpr int32_t kFshRecordHeaderSize = 16;
static_assert(kFshMagic.size() + 8 + kFshTag.size() == kFshHeaderSize);

inline constexpr uint8_t kBitmapRecordType = 0x7B;
inline constexpr uint8_t kPaletteRecordType = 0x24;

inline constexpr int32_t kFillerCount = kFirstSlot;
inline constexpr int32_t kFillerSide = 8;
inline constexpr uint8_t kFillerPixel = 1;
inline constexpr int32_t kFillerRecordSize = kFshRecordHeaderSize + kFillerSide * kFillerSide;
static_assert(kFillerRecordSize == 80);

inline constexpr int32_t kGroupSize = kSlotStride;  // bitmaps of a texture group

inline constexpr int32_t kPaletteColours = 128;
inline constexpr int32_t kPaletteBytes = 3 * kPaletteColours;
inline constexpr int32_t kPaletteRecordSize = kFshRecordHeaderSize + kPaletteBytes;
static_assert(kPaletteRecordSize == 400);
inline constexpr std::string_view kPaletteName = "!pal";

// The bank's length and positions are int32 fields.
inline constexpr int64_t kMaxFshSize = 2147483647;

// The length of a bank of `next_slot` without the pixels of its texture
// groups: header, directory, fillers, seven record headers per slot, palette.
inline constexpr int64_t fsh_frame_size(int64_t next_slot) {
    return kFshHeaderSize + kFshDirEntrySize * (next_slot + 1) + kFillerCount * kFillerRecordSize +
           kFshRecordHeaderSize * (next_slot - kFirstSlot) + kPaletteRecordSize;
}
static_assert(fsh_frame_size(8) == 1128);

}  // namespace formats

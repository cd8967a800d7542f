// The FSH texture bank: header, directory, fillers, one group of seven turned
// and sliced bitmaps per texture slot, and the palette.
#pragma once

#include <cstdint>

#include "common/byte_sink.h"
#include "common/input_file.h"
#include "converter/core/converter_state.h"

namespace converter {

inline constexpr int32_t kFshHeaderSize = 16;
inline constexpr int32_t kFshDirEntrySize = 8;
inline constexpr int32_t kFshRecordHeaderSize = 16;
inline constexpr int32_t kFillerCount = 8;
inline constexpr int32_t kFillerSide = 8;
inline constexpr int32_t kFillerRecordSize = kFshRecordHeaderSize + kFillerSide * kFillerSide;
inline constexpr int32_t kPaletteRecordSize = 400;
inline constexpr uint8_t kBitmapRecordType = 0x7B;
inline constexpr uint8_t kPaletteRecordType = 0x24;
// The bank's length and positions are int32 fields.
inline constexpr int64_t kMaxFshSize = 2147483647;
// The largest input whose size a QFS header holds.
inline constexpr int64_t kMaxCompressedFshSize = 16777215;
static_assert(kFillerRecordSize == 80);

struct FshDirEntry {
    char name[4] = {};
    int32_t position = 0;
};

struct FshRecordHeader {
    uint8_t type = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t palette_width = 0;  // bytes 8..9: 128 in the palette record, 0 in a bitmap
};

void put(common::ByteWriter& out, const FshDirEntry& entry);
void put(common::ByteWriter& out, const FshRecordHeader& header);

// The source texture of slot s and the side that holds it: the first id
// 0..max_texture_id whose lanes 5..9 slot or (then) lanes 0..4 slot is s.
struct SlotSource {
    int32_t id = -1;  // -1 when no id holds the slot
    bool lanes_5_9 = false;
};
SlotSource find_slot_texture(const TextureSlots& slots, int32_t slot);

// Writes the whole bank; the caller closes both files afterwards.
void write_fsh(ConverterState& state, common::InputFile& fam, common::ByteSink& fsh, int32_t track_number);

}  // namespace converter

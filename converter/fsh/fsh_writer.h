// The FSH texture bank: header, directory, fillers, one group of seven turned
// and sliced bitmaps per texture slot, and the palette.
#pragma once

#include <cstdint>

#include "common/byte_sink.h"
#include "common/input_file.h"
#include "converter/core/converter_state.h"
#include "formats/fsh_layout.h"
#include "formats/qfs_format.h"

namespace converter {

using formats::kBitmapRecordType;
using formats::kFillerCount;
using formats::kFillerRecordSize;
using formats::kFillerSide;
using formats::kFshDirEntrySize;
using formats::kFshHeaderSize;
using formats::kFshRecordHeaderSize;
using formats::kMaxFshSize;
using formats::kPaletteRecordSize;
using formats::kPaletteRecordType;
// The largest input whose size a QFS header holds.
inline constexpr int64_t kMaxCompressedFshSize = formats::kQfsMaxDataSize;

// The magic and the tag come from the layout.
struct FshHeader {
    static constexpr int32_t kSize = formats::kFshHeaderSize;
    int32_t fsh_size = 0;
    int32_t entry_count = 0;
};

struct FshDirEntry {
    static constexpr int32_t kSize = formats::kFshDirEntrySize;
    char name[4] = {};
    int32_t position = 0;
};

struct FshRecordHeader {
    static constexpr int32_t kSize = formats::kFshRecordHeaderSize;
    uint8_t type = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t palette_width = 0;  // bytes 8..9: 128 in the palette record, 0 in a bitmap
};

void put(common::ByteWriter& out, const FshHeader& header);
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

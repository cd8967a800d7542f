// The 8-byte header that opens every extra block of the TRK and COL files.
#pragma once

#include <cstdint>

#include "common/byte_sink.h"
#include "formats/trk_layout.h"

namespace converter {

using formats::kExtraBlockHeaderSize;

struct ExtraBlockHeader {
    static constexpr int32_t kSize = kExtraBlockHeaderSize;
    int32_t size = 0;  // header included
    int16_t type = 0;
    int16_t count = 0;
};

void put(common::ByteWriter& out, const ExtraBlockHeader& header);

// Sets type and count, derives size from the count as stored in 16 bits, and
// writes the header.
void write_extra_block_header(common::ByteSink& out, int16_t type, int32_t count, int32_t entry_size);

}  // namespace converter

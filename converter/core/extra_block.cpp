#include "converter/core/extra_block.h"

namespace converter {

void put(common::ByteWriter& out, const ExtraBlockHeader& header) {
    out.i32(header.size);
    out.i16(header.type);
    out.i16(header.count);
}

void write_extra_block_header(common::ByteSink& out, int16_t type, int32_t count, int32_t entry_size) {
    ExtraBlockHeader header;
    header.type = type;
    header.count = static_cast<int16_t>(count);
    header.size = formats::extra_block_size(header.count, entry_size);
    common::write_record(out, header);
}

}  // namespace converter

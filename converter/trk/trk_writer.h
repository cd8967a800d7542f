// The TRK pass: file header, the three tables, then every block in order with
// its superblock header, block header, geometry and extra blocks.
#pragma once

#include "common/byte_sink.h"
#include "common/input_file.h"
#include "converter/core/converter_state.h"

namespace converter {

// The records of the TRK frame, field by field in file order.
void put(common::ByteWriter& out, const TriPoint& point);
void put(common::ByteWriter& out, const TrkHeader& header);
void put(common::ByteWriter& out, const SuperBlockHeader& header);
void put(common::ByteWriter& out, const BlockHeader& header);
void put(common::ByteWriter& out, const ExtraBlockOffsets& offsets);

// With the TRI file loaded (load_tri) and the TRK sink open. Also gathers the
// node widths of every block for the COL file.
void write_trk(ConverterState& state, common::InputFile& tri, common::ByteSink& trk);

}  // namespace converter

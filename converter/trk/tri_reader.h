// Loading the source track file: its fixed part, the block count, and the two
// block records of one block at a time.
#pragma once

#include <cstdint>

#include "common/input_file.h"
#include "converter/core/converter_state.h"

namespace converter {

// (block_records_size / 1364) / 2, both divisions truncating toward zero.
int32_t block_count_from(int32_t block_records_size);

// The converter's tables hold 0 to 187 blocks; any other block_count is fatal.
void check_block_count(const ConverterState& state);

// Reads TriHeader, the 2400 road nodes and the skipped area, derives
// block_count and checks the stream position, the block count bound and the
// file's length. Messages name state.source_path.
void load_tri(ConverterState& state, common::InputFile& tri);

// Reads the next 2728 bytes into block_record_buffer and checks the lane
// textures of block `block`.
void read_block_records(ConverterState& state, common::InputFile& tri, int32_t block);

// Decodes one 1364-byte BlockRecord.
void decode_block_record(const uint8_t* bytes, BlockRecord& record);

}  // namespace converter

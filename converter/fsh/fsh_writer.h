// The FSH texture bank: header, directory, fillers, one group of seven turned
// and sliced bitmaps per texture slot, and the palette.
#pragma once

#include <cstdint>

#include "common/byte_sink.h"
#include "common/input_file.h"
#include "converter/core/converter_state.h"

namespace converter {

void write_fsh(ConverterState& state, common::InputFile& fam, common::ByteSink& fsh, int32_t track_number);

}  // namespace converter

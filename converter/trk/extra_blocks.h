// The four extra blocks that end every TRK block: lane flags, neighbour blocks,
// strips and polygon vectors.
#pragma once

#include <array>

#include "common/byte_sink.h"
#include "converter/core/converter_state.h"

namespace converter {

using PolygonVector = std::array<int16_t, 6>;  // normal x, y, z, direction x, y, z

PolygonVector compute_polygon_normal(const ConverterState& state, int polygon);

void write_extra_blocks(const ConverterState& state, common::ByteSink& trk);

}  // namespace converter

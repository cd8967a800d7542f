// The vertex rows and polygon strips of one block, and texture slot allocation.
#pragma once

#include "common/byte_sink.h"
#include "converter/core/converter_state.h"

namespace converter {

// Converts points 0..10 of `source` into 11 vertices relative to `reference`,
// after the track 3 geometry patch (which changes `source` in place).
void pack_vertex_row(const ConverterState& state, const TriPoint& reference, PointRow& source, VertexRow& row);

// Fills polygon table entries position..position+9 for lanes 0..9, allocating
// texture slots, and appends the ten polygons to the TRK file.
void emit_polygon_strip(ConverterState& state, common::ByteSink& trk, int variant, int position, int start_row_base,
                        int end_row_base, int record);

// The block's 99 vertices (594 bytes) and 140 polygons (1120 bytes).
void write_block_vertices(ConverterState& state, common::ByteSink& trk);
void write_block_polygons(ConverterState& state, common::ByteSink& trk);

}  // namespace converter

/*
 * Turns the two source records of the current block into its vertex rows and polygon strips and
 * appends both to the TRK sink. The results also stay in state.trk, where the polygon vectors of
 * the same block are computed from them. Blocks must be handled in ascending order from 0: the
 * last block borrows a row saved from block 0, and texture slots carry over from block to block,
 * numbered by first use.
 */
#include "converter/trk/block_geometry.h"

#include <algorithm>
#include <cassert>
#include <iterator>

#include "common/le.h"
#include "converter/core/wrapping.h"

namespace converter {

namespace {

constexpr int32_t kPatchedTrack = 3;
constexpr int32_t kPatchRise = 65536;

using formats::kLaneCount;
using formats::kVertexRowLength;

// Which source row becomes vertex row r, and against which reference point.
struct VertexRowSource {
    int record;    // 0: first BlockRecord, 1: second
    int node_row;  // index into node_rows, or -1 for end_row
    int next_block_reference;
};
// Row 0 is the block's far end, measured from the next block's reference point, so
// reference_points needs a valid entry at block index + 1. The other eight rows use the block's
// own point.
constexpr VertexRowSource kVertexRowSources[formats::kVertexRowCount] = {
    {1, -1, 1}, {0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {1, 2, 0}, {0, 1, 0}, {0, 3, 0}, {1, 1, 0}, {1, 3, 0},
};

// The difference wraps in 32 bits, the division truncates toward zero and the result is clamped to
// int16. Value 1000 against reference 1300 gives -300 / 256 = -1, not -2.
int16_t pack_coordinate(int32_t value, int32_t reference) {
    const int32_t q = wrapping_sub(value, reference) / 256;
    if (q > 32767) return 32767;
    if (q < -32768) return -32768;
    return static_cast<int16_t>(q);
}

// Track 3: in two stretches of blocks point 5 of a row is lifted onto point 4,
// raised by 65536, depending on which side of point 4 point 1 lies.
void patch_track_3_row(int32_t block, PointRow& source) {
    // The rise of 65536 is 256 vertex units after the division by 256. Point 4 is left alone, so
    // lifting the same row again gives the same result.
    const auto lift_point_5 = [&source] {
        source[5] = TriPoint{source[4].x, wrapping_add(source[4].y, kPatchRise), source[4].z};
    };
    if (block >= 8 && block <= 13 && source[1].x > source[4].x) lift_point_5();
    if (block >= 40 && block <= 44 && source[1].x < source[4].x) lift_point_5();
}

void put(common::ByteWriter& out, const BlockVertex& v) {
    out.i16(v.x);
    out.i16(v.y);
    out.i16(v.z);
}

void put(common::ByteWriter& out, const BlockPolygon& p) {
    out.i16(p.texture);
    out.i16(p.unused);
    for (uint8_t v : p.vertices)
        out.u8(v);
}

}  // namespace

void pack_vertex_row(const ConverterState& state, const TriPoint& reference, PointRow& source, VertexRow& row) {
    if (state.track_number == kPatchedTrack) patch_track_3_row(state.trk.block_header.block_index, source);
    for (size_t k = 0; k < row.size(); ++k) {
        row[k].x = pack_coordinate(source[k].x, reference.x);
        row[k].y = pack_coordinate(source[k].y, reference.y);
        row[k].z = pack_coordinate(source[k].z, reference.z);
    }
}

void write_block_vertices(ConverterState& state, common::ByteSink& trk) {
    TrkTables& t = state.trk;
    const int32_t b = t.block_header.block_index;
    for (size_t r = 0; r < std::size(kVertexRowSources); ++r) {
        const VertexRowSource& src = kVertexRowSources[r];
        BlockRecord& record = state.tri.block_record_buffer[src.record];
        PointRow& source = src.node_row < 0 ? record.end_row : record.node_rows[src.node_row];
        VertexRow row;
        pack_vertex_row(state, t.reference_points[b + src.next_block_reference], source, row);
        std::copy(row.begin(), row.end(), t.vertices.begin() + kVertexRowLength * r);
    }
    // Row 1 is node row 0 of the first record, where the block starts. With a single block, both
    // this copy and the one below run in the same call.
    if (b == 0) {
        std::copy(t.vertices.begin() + kVertexRowLength, t.vertices.begin() + 2 * kVertexRowLength,
                  t.saved_first_row.begin());
    }
    // The last block ends on block 0's first row, so the loop closes.
    if (b == state.tri.block_count - 1)
        std::copy(t.saved_first_row.begin(), t.saved_first_row.end(), t.vertices.begin());

    common::ByteWriter out(t.vertices.size() * BlockVertex::kSize);
    for (const BlockVertex& v : t.vertices)
        put(out, v);
    trk.write(out);
}

void emit_polygon_strip(ConverterState& state, common::ByteSink& trk, int variant, int position, int start_row_base,
                        int end_row_base, int record) {
    TextureSlots& slots = state.slots;
    const BlockRecord& source = state.tri.block_record_buffer[record];
    common::ByteWriter out(kLaneCount * BlockPolygon::kSize);
    for (int lane = 0; lane < kLaneCount; ++lane) {
        const int32_t t = source.lane_textures[lane];
        // read_block_records rejects negative ids, which index no slot.
        assert(t >= 0);
        if (t > slots.max_texture_id) slots.max_texture_id = t;
        auto& side = lane < kLaneCount / 2 ? slots.slots_lanes_0_4 : slots.slots_lanes_5_9;
        // 0 marks a texture without a slot, so next_slot must not be 0 here. Each half of the
        // lanes has its own table: a texture used in lanes 2 and 7 takes two slots.
        if (side[t] == 0) {
            side[t] = slots.next_slot;
            slots.next_slot += kSlotStride;
        }
        BlockPolygon& polygon = state.trk.polygons[position + lane];
        polygon.texture = static_cast<int16_t>(side[t] - kFirstSlot + variant);
        polygon.unused = -1;
        polygon.vertices =
            formats::strip_polygon_vertices({variant, position, start_row_base, end_row_base, record}, lane);
        put(out, polygon);
    }
    trk.write(out);
}

void write_block_polygons(ConverterState& state, common::ByteSink& trk) {
    // The sink receives the strips in kStrips order, while the table is filled by position.
    // Reordering the strips would also change which texture gets which slot.
    for (const formats::StripLayout& s : formats::kStrips) {
        emit_polygon_strip(state, trk, s.variant, s.position, s.start_row_base, s.end_row_base, s.record);
    }
}

}  // namespace converter

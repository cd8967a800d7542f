#include "converter/trk/block_geometry.h"

#include <algorithm>

#include "common/error.h"
#include "common/le.h"
#include "converter/core/wrapping.h"

namespace converter {

namespace {

constexpr int32_t kPatchedTrack = 3;
constexpr int32_t kPatchRise = 65536;

constexpr uint8_t kLaneFirstPoint[10] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10};
constexpr uint8_t kLaneSecondPoint[10] = {1, 2, 3, 4, 5, 0, 6, 7, 8, 9};

// Which source row becomes vertex row r, and against which reference point.
struct VertexRowSource {
    int record;    // 0: first BlockRecord, 1: second
    int node_row;  // index into node_rows, or -1 for end_row
    int next_block_reference;
};
constexpr VertexRowSource kVertexRowSources[9] = {
    {1, -1, 1}, {0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {1, 2, 0}, {0, 1, 0}, {0, 3, 0}, {1, 1, 0}, {1, 3, 0},
};

struct StripDesc {
    int variant;
    int position;
    int start_row_base;
    int end_row_base;
    int record;
};
// Low level (2 strips), medium (4), high (8). The high strips stay in the
// polygon table for the polygon vectors.
constexpr StripDesc kStrips[14] = {
    {0, 0, 11, 22, 0},  {0, 0, 22, 0, 1},                                            //
    {2, 0, 11, 33, 0},  {1, 0, 33, 22, 0},  {2, 0, 22, 44, 1},  {1, 0, 44, 0, 1},    //
    {6, 0, 11, 55, 0},  {5, 10, 55, 33, 0}, {4, 20, 33, 66, 0}, {3, 30, 66, 22, 0},  //
    {6, 40, 22, 77, 1}, {5, 50, 77, 44, 1}, {4, 60, 44, 88, 1}, {3, 70, 88, 0, 1},
};

int16_t pack_coordinate(int32_t value, int32_t reference) {
    const int32_t q = wrapping_sub(value, reference) / 256;
    if (q > 32767) return 32767;
    if (q < -32768) return -32768;
    return static_cast<int16_t>(q);
}

// Track 3: in two stretches of blocks point 5 of a row is lifted onto point 4,
// raised by 65536, depending on which side of point 4 point 1 lies.
void patch_track_3_row(int32_t block, PointRow& source) {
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
    for (size_t r = 0; r < 9; ++r) {
        const VertexRowSource& src = kVertexRowSources[r];
        BlockRecord& record = state.tri.block_record_buffer[src.record];
        PointRow& source = src.node_row < 0 ? record.end_row : record.node_rows[src.node_row];
        VertexRow row;
        pack_vertex_row(state, t.reference_points[b + src.next_block_reference], source, row);
        std::copy(row.begin(), row.end(), t.vertices.begin() + 11 * r);
    }
    if (b == 0) std::copy(t.vertices.begin() + 11, t.vertices.begin() + 22, t.saved_first_row.begin());
    // The last block ends on block 0's first row, so the loop closes.
    if (b == state.tri.block_count - 1)
        std::copy(t.saved_first_row.begin(), t.saved_first_row.end(), t.vertices.begin());

    common::ByteWriter out(t.vertices.size() * 6);
    for (const BlockVertex& v : t.vertices)
        put(out, v);
    trk.write(out);
}

void emit_polygon_strip(ConverterState& state, common::ByteSink& trk, int variant, int position, int start_row_base,
                        int end_row_base, int record) {
    TextureSlots& slots = state.slots;
    const BlockRecord& source = state.tri.block_record_buffer[record];
    common::ByteWriter out(80);
    for (int lane = 0; lane < 10; ++lane) {
        const int32_t t = source.lane_textures[lane];
        // read_block_records rejects negative ids; they index no slot.
        if (t < 0) {
            common::fail(common::format("Error : track file %s uses texture %d in block %d, outside 0 to 127.\n",
                                        state.source_path.c_str(), t, state.trk.block_header.block_index));
        }
        if (t > slots.max_texture_id) slots.max_texture_id = t;
        auto& side = lane < 5 ? slots.slots_lanes_0_4 : slots.slots_lanes_5_9;
        if (side[t] == 0) {
            side[t] = slots.next_slot;
            slots.next_slot += kSlotStride;
        }
        BlockPolygon& polygon = state.trk.polygons[position + lane];
        polygon.texture = static_cast<int16_t>(side[t] - kFirstSlot + variant);
        polygon.unused = -1;
        polygon.vertices = {static_cast<uint8_t>(end_row_base + kLaneSecondPoint[lane]),
                            static_cast<uint8_t>(end_row_base + kLaneFirstPoint[lane]),
                            static_cast<uint8_t>(start_row_base + kLaneFirstPoint[lane]),
                            static_cast<uint8_t>(start_row_base + kLaneSecondPoint[lane])};
        put(out, polygon);
    }
    trk.write(out);
}

void write_block_polygons(ConverterState& state, common::ByteSink& trk) {
    for (const StripDesc& s : kStrips) {
        emit_polygon_strip(state, trk, s.variant, s.position, s.start_row_base, s.end_row_base, s.record);
    }
}

}  // namespace converter

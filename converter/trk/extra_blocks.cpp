/*
 * Writes four lists to the TRK sink, each a header followed by fixed-size entries. The first three
 * come from constants, the block index and the block count. The last works out a normal and a
 * direction for each polygon from the vertices and polygons in state.trk, so those tables must
 * already hold the same block. The state itself is only read.
 */
#include "converter/trk/extra_blocks.h"

#include <cmath>

#include "common/le.h"
#include "converter/core/extra_block.h"
#include "converter/core/wrapping.h"

namespace converter {

namespace {

using formats::kLastStripFirstPolygon;
using formats::kNeighbourReach;
using formats::kVectorLength;

struct Vec3 {
    double x, y, z;
};

Vec3 vertex_difference(const BlockVertex& a, const BlockVertex& b) {
    return Vec3{static_cast<double>(a.x - b.x), static_cast<double>(a.y - b.y), static_cast<double>(a.z - b.z)};
}

// Wraps and truncates as pack_coordinate does, which puts the step in vertex units, but does not
// clamp.
double reference_step(int32_t next, int32_t current) {
    return static_cast<double>(wrapping_sub(next, current) / 256);
}

// The vectors are bounded by 32760; anything that is not a number (a zero
// length slipping through) or out of range cannot reach the int16.
int16_t to_int16(double v) {
    // This test has to come first: NaN fails both range comparisons below and would reach the
    // cast.
    if (!std::isfinite(v)) return 0;
    v = std::trunc(v);
    if (v > 32767.0) return 32767;
    if (v < -32768.0) return -32768;
    return static_cast<int16_t>(v);
}

// (x * 32760) / length per component, all zero for a vector of length 0.
void scale_to_32760(double x, double y, double z, double length, int16_t* out) {
    if (length == 0.0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    // (3, 0, 4) with length 5 becomes (19656, 0, 26208). Dividing first would round the quotient
    // before scaling, and the truncation could then lower a result by one.
    out[0] = to_int16((x * kVectorLength) / length);
    out[1] = to_int16((y * kVectorLength) / length);
    out[2] = to_int16((z * kVectorLength) / length);
}

// The remainder takes the sign of the dividend: with 100 blocks, block -1 leaves -1 and becomes
// 99. count must not be 0.
int16_t wrap_block(int32_t block, int32_t count) {
    int32_t m = block % count;
    if (m < 0) m += count;
    return static_cast<int16_t>(m);
}

void write_extra_block_header(common::ByteSink& trk, const formats::ExtraBlockLayout& layout) {
    // The qualifier is needed because the overload declared here hides the one in converter.
    converter::write_extra_block_header(trk, layout.type, layout.count, layout.entry_size);
}

void write_lane_flag_list(common::ByteSink& trk) {
    constexpr formats::ExtraBlockLayout kList = formats::kLaneFlagList;
    write_extra_block_header(trk, kList);
    common::ByteWriter out(kList.count * kList.entry_size);
    for (int i = 0; i < kList.count; ++i) {
        out.u8(static_cast<uint8_t>(i));
        out.u8(formats::kLaneFlags[i % formats::kLaneCount]);
    }
    trk.write(out);
}

void write_neighbour_block_list(const ConverterState& state, common::ByteSink& trk) {
    const int32_t b = state.trk.block_header.block_index;
    const int32_t count = state.tri.block_count;
    constexpr formats::ExtraBlockLayout kList = formats::kNeighbourBlockList;
    write_extra_block_header(trk, kList);
    common::ByteWriter out(kList.count * kList.entry_size);
    out.i16(static_cast<int16_t>(b));
    // Each distance gives the block ahead, then the block behind: for block 0 of 100, distance 1
    // gives 1 and 99.
    for (int32_t k = 1; k <= kNeighbourReach; ++k) {
        out.i16(wrap_block(b + k, count));
        out.i16(wrap_block(b - k, count));
    }
    trk.write(out);
}

void write_strip_list(common::ByteSink& trk) {
    constexpr formats::ExtraBlockLayout kList = formats::kStripList;
    write_extra_block_header(trk, kList);
    common::ByteWriter out(kList.count * kList.entry_size);
    for (int k = 0; k < kList.count; ++k) {
        out.u8(static_cast<uint8_t>(formats::kPolygonsPerStrip * k));
        for (uint8_t b : formats::kStripEntryTail)
            out.u8(b);
    }
    trk.write(out);
}

void write_polygon_vector_list(const ConverterState& state, common::ByteSink& trk) {
    constexpr formats::ExtraBlockLayout kList = formats::kPolygonVectorList;
    write_extra_block_header(trk, kList);
    common::ByteWriter out(kList.count * kList.entry_size);
    for (int i = 0; i < kList.count; ++i) {
        for (int16_t v : compute_polygon_normal(state, i))
            out.i16(v);
    }
    trk.write(out);
}

}  // namespace

PolygonVector compute_polygon_normal(const ConverterState& state, int polygon) {
    const TrkTables& t = state.trk;
    const BlockPolygon& p = t.polygons[polygon];
    const BlockVertex& v0 = t.vertices[p.vertices[0]];
    const BlockVertex& v1 = t.vertices[p.vertices[1]];
    const BlockVertex& v2 = t.vertices[p.vertices[2]];

    Vec3 u = vertex_difference(v1, v2);
    if (polygon >= kLastStripFirstPolygon) {
        // The last strip ends on vertex row 0, stored against the next block's
        // reference point.
        const int32_t b = t.block_header.block_index;
        const TriPoint& r0 = t.reference_points[b];
        const TriPoint& r1 = t.reference_points[b + 1];
        // Brings vertex 1 to the reference point of vertex 2. If r1.z - r0.z is 5120 the step is
        // 20, so z values 0 and 15 give 0 - 15 + 20 = 5. w gets no step, which relies on vertices
        // 0 and 1 sharing a reference point.
        u.x += reference_step(r1.x, r0.x);
        u.y += reference_step(r1.y, r0.y);
        u.z += reference_step(r1.z, r0.z);
    }
    const Vec3 w = vertex_difference(v0, v1);

    PolygonVector entry{};
    const double u_length = std::sqrt((u.y * u.y + u.z * u.z) + u.x * u.x);
    scale_to_32760(u.x, u.y, u.z, u_length, entry.data() + 3);

    // The cross product of u and w: (0, 0, 5) and (3, 0, 0) give (0, 15, 0), stored as (0, 32760,
    // 0). Swapping the two would flip the normal; parallel edges give all zeros.
    const double nx = u.y * w.z - u.z * w.y;
    const double ny = u.z * w.x - u.x * w.z;
    const double nz = u.x * w.y - u.y * w.x;
    const double n_length = std::sqrt((nz * nz + nx * nx) + ny * ny);
    scale_to_32760(nx, ny, nz, n_length, entry.data());
    return entry;
}

void write_extra_blocks(const ConverterState& state, common::ByteSink& trk) {
    write_lane_flag_list(trk);
    write_neighbour_block_list(state, trk);
    write_strip_list(trk);
    write_polygon_vector_list(state, trk);
}

}  // namespace converter

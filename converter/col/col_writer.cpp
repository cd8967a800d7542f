#include "converter/col/col_writer.h"

#include <algorithm>
#include <cmath>

#include "converter/core/extra_block.h"
#include "converter/core/wrapping.h"

namespace converter {

namespace {

using formats::kNodesPerBlock;

static_assert(kWidthTableNodes / kNodesPerBlock == kMaxBlocks, "the width tables hold exactly kMaxBlocks blocks");
static_assert(kNodesPerBlock * kMaxBlocks < kRoadNodeCount,
              "the wrap-around copy of node 0 needs a free road node entry");

constexpr double kFrame = formats::kFrameVectorLength;

// Truncation toward zero into a signed byte. A value that a division by zero
// left undefined (NaN, infinity) gives 0.
int8_t to_vector_byte(double v) {
    if (!(v > -129.0 && v < 128.0)) return 0;
    return static_cast<int8_t>(static_cast<int32_t>(v));
}

int32_t width_point(const std::array<int32_t, 5>& points, int32_t track_number) {
    const bool known = track_number >= 1 && track_number < static_cast<int32_t>(points.size());
    return points[known ? track_number : 1];
}

}  // namespace

void put(common::ByteWriter& out, const ColHeader& header) {
    out.text(formats::kColMagic);
    out.i32(formats::kColVersion);
    out.i32(header.size);
    out.i32(formats::kColExtraCount);
}

void put(common::ByteWriter& out, const ColExtraOffsets& offsets) {
    for (int32_t offset : offsets.offsets)
        out.i32(offset);
}

void put(common::ByteWriter& out, const ColTextureEntry& entry) {
    out.i32(entry.bitmap_number);
    out.fill(0, formats::kColTextureEntryZeros);
}

void put(common::ByteWriter& out, const ColRoadNode& node) {
    out.i32(node.position.x);
    out.i32(node.position.y);
    out.i32(node.position.z);
    for (int8_t v : node.up_vector)
        out.u8(static_cast<uint8_t>(v));
    for (int8_t v : node.forward_vector)
        out.u8(static_cast<uint8_t>(v));
    for (int8_t v : node.lateral_vector)
        out.u8(static_cast<uint8_t>(v));
    out.u8(0);
    out.i16(node.block_of_node);
    out.i16(formats::kColField24);
    out.i16(node.side_width_5_9);
    out.i16(node.side_width_0_4);
    out.i16(formats::kColField30);
    out.i32(formats::kColField32);
}

int16_t point_distance(const TriPoint& a, const TriPoint& b) {
    const double dy = wrapping_sub(a.y, b.y);
    const double dz = wrapping_sub(a.z, b.z);
    const double dx = wrapping_sub(a.x, b.x);
    const double sum = dy * dy + dz * dz + dx * dx;
    double v = std::sqrt(sum) / 256;
    if (v > 32767) v = 32767;
    return static_cast<int16_t>(v);
}

void compute_node_widths(ConverterState& state, int32_t block) {
    if (block < 0 || block >= kWidthTableNodes / kNodesPerBlock) return;
    const int32_t k0 = width_point(kSideWidthPoint0_4, state.track_number);
    const int32_t k5 = width_point(kSideWidthPoint5_9, state.track_number);
    NodeWidths& widths = state.widths;
    for (int32_t j = 0; j < kNodesPerBlock; ++j) {
        const BlockRecord& record = state.tri.block_record_buffer[j / formats::kNodeRowsPerRecord];
        const PointRow& row = record.node_rows[j % formats::kNodeRowsPerRecord];
        const int32_t n = kNodesPerBlock * block + j;
        widths.side_width_0_4[n] = point_distance(row[0], row[k0]);
        widths.side_width_5_9[n] = point_distance(row[0], row[k5]);
    }
}

void compute_node_orientation(const ConverterState& state, int32_t node, ColRoadNode& record) {
    record.up_vector = {};
    record.forward_vector = {};
    record.lateral_vector = {};
    if (node < 0 || node + 1 >= kRoadNodeCount) return;

    const RoadNode& here = state.tri.road_node_table[node];
    const TriPoint& p = here.position;
    const TriPoint& q = state.tri.road_node_table[node + 1].position;
    const double dx = wrapping_sub(q.x, p.x);
    const double dy = wrapping_sub(q.y, p.y);
    const double dz = wrapping_sub(q.z, p.z);
    const double len = std::sqrt(dz * dz + dx * dx + dy * dy);

    const double fx = dx * kFrame / len;
    const double fy = dy * kFrame / len;
    const double fz = dz * kFrame / len;
    const double h = std::sqrt(fz * fz + fx * fx);

    const double ux = -(fx * fy) / h;
    const double uy = h;
    const double uz = -(fz * fy) / h;
    const double lx = fz * kFrame / h;
    const double ly = 0;
    const double lz = -(fx * kFrame / h);

    const double sn = here.bank * 0.000032 / 1.06;
    const double cs = std::sqrt(1 - sn * sn);

    record.up_vector = {to_vector_byte(ux * cs - lx * sn), to_vector_byte(uy * cs - ly * sn),
                        to_vector_byte(uz * cs - lz * sn)};
    record.forward_vector = {to_vector_byte(fx), to_vector_byte(fy), to_vector_byte(fz)};
    record.lateral_vector = {to_vector_byte(ux * sn + lx * cs), to_vector_byte(uy * sn + ly * cs),
                             to_vector_byte(uz * sn + lz * cs)};
}

void write_col(ConverterState& state, common::ByteSink& col) {
    // The loader rejects any other block count; the clamp only keeps the
    // width tables and the wrap-around copy inside their tables.
    const int32_t blocks = std::clamp(state.tri.block_count, 0, kMaxBlocks);
    const int32_t next_slot = state.slots.next_slot;
    const int32_t texture_count = next_slot - kFirstSlot;
    const int32_t node_count = kNodesPerBlock * blocks;

    common::write_record(col, ColHeader{static_cast<int32_t>(formats::col_file_size(blocks, next_slot))});
    const ColExtraOffsets offsets{
        {formats::kColExtraOffsetsSize, static_cast<int32_t>(formats::col_road_node_list_entry(next_slot))}};
    common::write_record(col, offsets);

    write_extra_block_header(col, formats::kColTextureListType, texture_count, ColTextureEntry::kSize);
    common::ByteWriter textures(static_cast<size_t>(std::max(texture_count, 0)) * ColTextureEntry::kSize);
    for (int32_t i = 0; i < texture_count; ++i)
        put(textures, ColTextureEntry{kFirstSlot + i});
    col.write(textures);

    write_extra_block_header(col, formats::kColRoadNodeListType, node_count, ColRoadNode::kSize);
    // The last node's successor is node 0.
    state.tri.road_node_table[node_count] = state.tri.road_node_table[0];

    common::ByteWriter nodes(static_cast<size_t>(node_count) * kColRoadNodeSize);
    ColRoadNode record;
    for (int32_t n = 0; n < node_count; ++n) {
        record.position = state.tri.road_node_table[n].position;
        compute_node_orientation(state, n, record);
        record.block_of_node = static_cast<int16_t>(n / kNodesPerBlock);
        record.side_width_5_9 = state.widths.side_width_5_9[n];
        record.side_width_0_4 = state.widths.side_width_0_4[n];
        put(nodes, record);
    }
    col.write(nodes);
}

}  // namespace converter

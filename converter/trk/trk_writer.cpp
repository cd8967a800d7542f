/*
 * Lays out the TRK file front to back: the frame (header and tables) first, then the blocks one by
 * one, with a superblock header ahead of each eighth. The put overloads fix the field order of
 * each record, and write_record sends a filled record to the sink. Block sizes, superblock offsets
 * and reference points are worked out once in write_trk_frame and kept in state.trk, where the
 * later header writers read them back, so the frame has to be written first. The sink only moves
 * forward, so offsets are computed ahead and checked on arrival.
 */
#include "converter/trk/trk_writer.h"

#include <stdexcept>

#include "common/error.h"
#include "common/le.h"
#include "converter/col/col_writer.h"
#include "converter/core/wrapping.h"
#include "converter/trk/block_geometry.h"
#include "converter/trk/extra_blocks.h"
#include "converter/trk/tri_reader.h"

namespace converter {

void put(common::ByteWriter& out, const TriPoint& p) {
    out.i32(p.x);
    out.i32(p.y);
    out.i32(p.z);
}

void put(common::ByteWriter& out, const TrkHeader& h) {
    out.text(formats::kTrkMagic);
    for (int32_t word : formats::kTrkHeaderWords)
        out.i32(word);
    out.i32(h.superblock_count);
    out.i32(h.block_count);
}

// All eight offsets go out even for a short last superblock, which keeps the header at its fixed
// 44 bytes.
void put(common::ByteWriter& out, const SuperBlockHeader& h) {
    out.i32(h.size);
    out.i32(h.blocks_in_superblock);
    out.i32(h.unused);
    for (int32_t offset : h.block_offsets)
        out.i32(offset);
}

void put(common::ByteWriter& out, const BlockHeader& h) {
    out.i32(h.block_size);
    out.i32(h.block_size_2);
    out.i16(h.extra_block_count);
    out.i16(h.first_node);
    out.i32(h.block_index);
    for (const TriPoint& corner : h.corners)
        put(out, corner);
    out.i32(h.extras_base);
    for (int16_t count : h.vertex_counts)
        out.i16(count);
    for (int32_t count : h.polygon_counts)
        out.i32(count);
}

void put(common::ByteWriter& out, const ExtraBlockOffsets& o) {
    for (int32_t offset : o.offsets)
        out.i32(offset);
}

namespace {

using formats::kBlocksPerSuperBlock;
using formats::kCornerReach;
using formats::kExtrasBase;

// Writes TrkHeader and the three tables that cover all blocks.
void write_trk_frame(ConverterState& state, common::ByteSink& trk) {
    TrkTables& t = state.trk;
    const int32_t block_count = state.tri.block_count;
    const auto superblock_count = static_cast<int32_t>(formats::superblock_count_of(block_count));
    common::write_record(trk, TrkHeader{superblock_count, block_count});

    const auto tables_size = static_cast<int32_t>(formats::trk_tables_size(block_count));
    common::ByteWriter out(static_cast<size_t>(tables_size));

    // Filled before anything else because the superblock offsets below and both header writers
    // read these sizes.
    for (int32_t b = 0; b < block_count; ++b)
        t.block_sizes[b] = kBlockSize;

    // With no blocks there is no superblock 0 to place. For 9 blocks the tables take 4 * 2 + 14 *
    // 9 = 134 bytes, so superblock 0 starts at 32 + 134 = 166 and superblock 1 at 166 + 44 + 8 *
    // 3096 = 24978.
    if (superblock_count > 0) t.superblock_offsets[0] = kTrkHeaderSize + tables_size;
    // Only the last superblock can be short, and its own size is never summed here, so adding
    // eight block sizes for each earlier one is exact.
    for (int32_t s = 1; s < superblock_count; ++s) {
        int32_t offset = t.superblock_offsets[s - 1] + kSuperBlockHeaderSize;
        for (int32_t j = 0; j < kBlocksPerSuperBlock; ++j)
            offset += t.block_sizes[kBlocksPerSuperBlock * (s - 1) + j];
        t.superblock_offsets[s] = offset;
    }
    for (int32_t s = 0; s < superblock_count; ++s)
        out.i32(t.superblock_offsets[s]);

    for (int32_t b = 0; b < block_count; ++b)
        t.reference_points[b] =
            state.tri.road_node_table[formats::kNodesPerBlock * b + formats::kReferenceNode].position;
    // One entry past the last block repeats the first, so block b + 1 has a reference point for
    // the last block too. It stays in memory: the loop below writes block_count entries.
    t.reference_points[block_count] = t.reference_points[0];
    for (int32_t b = 0; b < block_count; ++b)
        put(out, t.reference_points[b]);

    for (int32_t b = 0; b < block_count; ++b)
        t.superblock_of_block[b] = static_cast<int16_t>(b / kBlocksPerSuperBlock);
    for (int32_t b = 0; b < block_count; ++b)
        out.i16(t.superblock_of_block[b]);

    // Superblock 0's offset was derived from tables_size, so a table of another length would shift
    // everything after it.
    if (out.size() != static_cast<size_t>(tables_size)) throw std::logic_error("the TRK tables came out wrong");
    trk.write(out);
}

// Zero can stand for "no slot yet" because real slots start at kFirstSlot, which is 8.
void reset_texture_slots(TextureSlots& slots) {
    slots.next_slot = kFirstSlot;
    slots.slots_lanes_0_4.fill(0);
    slots.slots_lanes_5_9.fill(0);
}

// Checks that superblock b / 8 starts where the offset table says, then
// writes its header. Only the slots of its own blocks are assigned.
void write_superblock_header(ConverterState& state, common::ByteSink& trk, int32_t b) {
    TrkTables& t = state.trk;
    const int32_t s = b / kBlocksPerSuperBlock;
    // Going through uint32_t widens the offset without sign extension.
    if (trk.position() != static_cast<uint64_t>(static_cast<uint32_t>(t.superblock_offsets[s]))) {
        common::fail(common::format("Superblock %d starts at wrong offset !\n", s));
    }
    // The last superblock holds what is left: with 9 blocks, b = 8 gives n = 1.
    const int32_t remaining = state.tri.block_count - b;
    const int32_t n = remaining < kBlocksPerSuperBlock ? remaining : kBlocksPerSuperBlock;
    SuperBlockHeader& h = t.superblock_header;
    h.blocks_in_superblock = n;
    h.size = kSuperBlockHeaderSize;
    // h.size doubles as the running offset: 44 for the first block, 3140 for the second, and 24812
    // as the final size of a full superblock. Entries from n on are not touched here.
    for (int32_t j = 0; j < n; ++j) {
        h.block_offsets[j] = h.size;
        h.size += t.block_sizes[b + j];
    }
    h.unused = 0;
    common::write_record(trk, h);
}

void write_block_header(ConverterState& state, common::ByteSink& trk, int32_t b) {
    TrkTables& t = state.trk;
    BlockHeader& h = t.block_header;
    const TriPoint& r = t.reference_points[b];
    h.block_size = t.block_sizes[b];
    h.block_size_2 = t.block_sizes[b];
    h.extra_block_count = formats::kExtraBlockCount;
    h.first_node = static_cast<int16_t>(formats::kNodesPerBlock * b);
    h.block_index = b;
    // The corners go round a square centred on the reference point, from low x and low z, all at
    // the point's own height. The sums use wrapping_add because a point near the int32 limits
    // would overflow plain signed addition.
    const int32_t minus = -kCornerReach;
    h.corners[0] = TriPoint{wrapping_add(r.x, minus), r.y, wrapping_add(r.z, minus)};
    h.corners[1] = TriPoint{wrapping_add(r.x, kCornerReach), r.y, wrapping_add(r.z, minus)};
    h.corners[2] = TriPoint{wrapping_add(r.x, kCornerReach), r.y, wrapping_add(r.z, kCornerReach)};
    h.corners[3] = TriPoint{wrapping_add(r.x, minus), r.y, wrapping_add(r.z, kCornerReach)};
    h.extras_base = kExtrasBase;
    h.vertex_counts = formats::kVertexCounts;
    h.polygon_counts = formats::kPolygonCounts;
    common::write_record(trk, h);
}

// Every block has the same layout, so the offsets come straight from the constants: 1818, 1986,
// 2056 and 2128 from the block's start.
void write_extra_block_offsets(common::ByteSink& trk) {
    ExtraBlockOffsets o;
    for (size_t i = 0; i < o.offsets.size(); ++i)
        o.offsets[i] = formats::kExtraBlocks[i].offset;
    common::write_record(trk, o);
}

}  // namespace

void write_trk(ConverterState& state, common::InputFile& tri, common::ByteSink& trk) {
    check_block_count(state);  // load_tri made it; every table below is sized by it
    write_trk_frame(state, trk);
    reset_texture_slots(state.slots);
    for (int32_t b = 0; b < state.tri.block_count; ++b) {
        read_block_records(state, tri, b);
        // True for blocks 0, 8, 16 and so on; the header must precede the block header because it
        // sits in front of its first block.
        if (b % kBlocksPerSuperBlock == 0) write_superblock_header(state, trk, b);
        write_block_header(state, trk, b);
        write_block_vertices(state, trk);
        write_block_polygons(state, trk);
        write_extra_block_offsets(trk);
        write_extra_blocks(state, trk);
        // Takes no sink, so it adds nothing to the TRK bytes.
        compute_node_widths(state, b);
    }
}

}  // namespace converter

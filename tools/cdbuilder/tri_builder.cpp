/*
 * Encodes a TriDesc as a TRI file in memory. build_tri fills a buffer with seeded junk, then
 * writes the block records' size, the road nodes and two records per block over it, through
 * place_node and place_record. Node slots and fields that the description does not fill keep their
 * junk, so a reader that takes them gets nonzero bytes.
 */
#include <cstddef>

#include "common/error.h"
#include "common/le.h"
#include "formats/tri_layout.h"
#include "tools/cdbuilder/cd_builder.h"
#include "tools/cdbuilder/junk.h"

namespace cdbuilder {

namespace {

using formats::kBlockRecordSize;
using formats::kBlockRecordsStart;
using formats::kEndRowOffset;
using formats::kLaneTexturesOffset;
using formats::kNodeRowsOffset;
using formats::kPointRowSize;
using formats::kRoadNodeCount;
using formats::kRoadNodeSize;
using formats::kTriBlockRecordsSizeOffset;
using formats::kTriHeaderSize;

constexpr size_t kBlockBytes = formats::kBlockRecordsPerBlock * kBlockRecordSize;
constexpr size_t kPointsRead = formats::kPointRowPoints - 1;  // point 11 of a row stays junk

common::ByteWriter encode_row(const PointRow& row) {
    common::ByteWriter out(formats::kPointSize * kPointsRead);
    for (size_t k = 0; k < kPointsRead; ++k) {
        out.i32(row[k].x);
        out.i32(row[k].y);
        out.i32(row[k].z);
    }
    return out;
}

// Does not check the index itself: build_tri refuses more than kRoadNodeCount nodes before the
// first call. Position and bank are placed separately, so the node's other bytes stay junk.
void place_node(std::vector<uint8_t>& file, size_t index, const NodeDesc& node) {
    const size_t base = kTriHeaderSize + index * kRoadNodeSize;
    common::ByteWriter position(12);
    position.i32(node.position.x);
    position.i32(node.position.y);
    position.i32(node.position.z);
    place(file, base + formats::kRoadNodePositionOffset, position);
    common::ByteWriter bank(2);
    bank.i16(node.bank);
    place(file, base + formats::kRoadNodeBankOffset, bank);
}

// `rows` must point at kNodeRowsPerRecord consecutive rows. A null `end_row` leaves that field as
// it is.
void place_record(std::vector<uint8_t>& file, size_t base, const std::array<int8_t, 10>& lane_textures,
                  const PointRow* rows, const PointRow* end_row) {
    common::ByteWriter textures(10);
    for (int8_t t : lane_textures)
        textures.u8(static_cast<uint8_t>(t));
    place(file, base + kLaneTexturesOffset, textures);
    for (size_t j = 0; j < formats::kNodeRowsPerRecord; ++j)
        place(file, base + kNodeRowsOffset + j * kPointRowSize, encode_row(rows[j]));
    if (end_row != nullptr) place(file, base + kEndRowOffset, encode_row(*end_row));
}

}  // namespace

std::vector<uint8_t> build_tri(const TriDesc& desc) {
    if (desc.nodes.size() > static_cast<size_t>(kRoadNodeCount)) {
        common::fail(
            common::format("A TRI file holds at most %d road nodes, not %zu.\n", kRoadNodeCount, desc.nodes.size()));
    }
    // The block records start at a fixed position, however few nodes are given, so only the number
    // of blocks changes the natural length.
    const size_t natural = kBlockRecordsStart + kBlockBytes * desc.blocks.size();
    const size_t length = desc.length.value_or(natural);
    Junk junk(desc.junk_seed);
    std::vector<uint8_t> file = junk.bytes(length > natural ? length : natural);

    common::ByteWriter records_size(4);
    // A size set in the description wins over the real one, so the header can disagree with the
    // blocks that follow.
    records_size.i32(desc.block_records_size.value_or(static_cast<int32_t>(kBlockBytes * desc.blocks.size())));
    place(file, kTriBlockRecordsSizeOffset, records_size);

    for (size_t i = 0; i < desc.nodes.size(); ++i)
        place_node(file, i, desc.nodes[i]);

    for (size_t b = 0; b < desc.blocks.size(); ++b) {
        const BlockDesc& block = desc.blocks[b];
        const size_t first = kBlockRecordsStart + kBlockBytes * b;
        // The first record's end_row is never read: it stays junk.
        place_record(file, first, block.lane_textures[0], &block.node_rows[0], nullptr);
        // The second record takes the block's rows from index 4 on and also the end row, which
        // closes the block after its last node. In a loop_track description that is the first row
        // of the next block, or of block 0 after the last one.
        place_record(file, first + kBlockRecordSize, block.lane_textures[1], &block.node_rows[4], &block.end_row);
    }

    // A shorter length cuts the finished file, possibly in the middle of a record; a longer one
    // keeps junk after the last block.
    file.resize(length);
    return file;
}

}  // namespace cdbuilder

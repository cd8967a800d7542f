/*
 * Reads the source track file front to back in two stages. load_tri takes the fixed part, works
 * out the block count and leaves the stream at the first block record; read_block_records then
 * takes the next two records from wherever the stream stands. Nothing here seeks, so blocks must
 * be read in order, and each one overwrites the record buffer of the one before. Bad input ends in
 * common::fail.
 */
#include "converter/trk/tri_reader.h"

#include <array>
#include <vector>

#include "common/error.h"
#include "common/le.h"

namespace converter {

namespace {

using formats::kEndRowOffset;
using formats::kLaneTexturesOffset;
using formats::kNodeRowsOffset;
using formats::kPointRowSize;
using formats::kPointSize;
using formats::kRoadNodeBankOffset;
using formats::kRoadNodePositionOffset;
constexpr size_t kBlockRecordsBytes = kBlockRecordSize * kBlockRecordsPerBlock;

TriPoint decode_point(const uint8_t* p) {
    return TriPoint{common::get_i32(p), common::get_i32(p + 4), common::get_i32(p + 8)};
}

void decode_point_row(const uint8_t* p, PointRow& row) {
    for (size_t k = 0; k < row.size(); ++k)
        row[k] = decode_point(p + kPointSize * k);
}

[[noreturn]] void fail_too_short(const ConverterState& state) {
    common::fail(common::format("Error : track file %s is too short for its %d blocks.\n", state.source_path.c_str(),
                                state.tri.block_count));
}

}  // namespace

// 4092 bytes make 3 records and so 1 block: an odd record is dropped. A negative size can give a
// negative count, which check_block_count rejects.
int32_t block_count_from(int32_t block_records_size) {
    return (block_records_size / kBlockRecordSize) / kBlockRecordsPerBlock;
}

void decode_block_record(const uint8_t* bytes, BlockRecord& record) {
    for (size_t lane = 0; lane < record.lane_textures.size(); ++lane) {
        // The cast turns bytes above 127 negative, 200 becoming -56; read_block_records rejects
        // them after decoding.
        record.lane_textures[lane] = static_cast<int8_t>(bytes[kLaneTexturesOffset + lane]);
    }
    for (size_t r = 0; r < record.node_rows.size(); ++r)
        decode_point_row(bytes + kNodeRowsOffset + kPointRowSize * r, record.node_rows[r]);
    decode_point_row(bytes + kEndRowOffset, record.end_row);
}

void check_block_count(const ConverterState& state) {
    if (state.tri.block_count < 0 || state.tri.block_count > kMaxBlocks) {
        common::fail(common::format("Error : track file %s has a block count of %d, outside 0 to %d.\n",
                                    state.source_path.c_str(), state.tri.block_count, kMaxBlocks));
    }
}

void load_tri(ConverterState& state, common::InputFile& tri) {
    TriTables& t = state.tri;
    // The reads are not checked one by one: they stop at the end of a short
    // file, and the position check below reports it.
    tri.read(t.header.data(), t.header.size());

    std::vector<uint8_t> nodes(static_cast<size_t>(kRoadNodeCount) * kRoadNodeSize);
    const size_t nodes_read = tri.read(nodes.data(), nodes.size());
    // Only whole nodes are decoded. After a short read the remaining entries keep what they held,
    // and the position check stops the load.
    for (size_t n = 0; n < nodes_read / kRoadNodeSize; ++n) {
        const uint8_t* p = nodes.data() + n * kRoadNodeSize;
        t.road_node_table[n].position = decode_point(p + kRoadNodePositionOffset);
        t.road_node_table[n].bank = common::get_i16(p + kRoadNodeBankOffset);
    }

    std::vector<uint8_t> skipped_area(kSkippedAreaSize);
    // Read rather than sought past, so that position() shows whether the bytes are there.
    tri.read(skipped_area.data(), skipped_area.size());

    t.block_count = block_count_from(common::get_i32(t.header.data() + kTriBlockRecordsSizeOffset));

    if (tri.position() != static_cast<uint64_t>(kBlockRecordsStart)) {
        common::fail(common::format("TRI file offset wrong : %d\n", static_cast<int>(tri.position())));
    }
    // Has to come before the size calculation, where a negative count cast to uint64_t would
    // become huge. A count of 0 passes.
    check_block_count(state);
    // 10 blocks need 27280 bytes from kBlockRecordsStart on; a longer file is accepted.
    const uint64_t needed =
        static_cast<uint64_t>(kBlockRecordsStart) + kBlockRecordsBytes * static_cast<uint64_t>(t.block_count);
    if (tri.size() < needed) fail_too_short(state);
}

void read_block_records(ConverterState& state, common::InputFile& tri, int32_t block) {
    std::array<uint8_t, kBlockRecordsBytes> bytes;
    // The length was checked by load_tri; a short read now is an I/O failure.
    if (tri.read(bytes.data(), bytes.size()) != bytes.size()) fail_too_short(state);
    for (size_t r = 0; r < kBlockRecordsPerBlock; ++r) {
        decode_block_record(bytes.data() + r * kBlockRecordSize, state.tri.block_record_buffer[r]);
    }
    // Texture ids index the slot tables in emit_polygon_strip, so a negative one has to stop here.
    // `block` only labels the message and does not choose what is read.
    for (const BlockRecord& record : state.tri.block_record_buffer) {
        for (int8_t texture : record.lane_textures) {
            if (texture < 0) {
                common::fail(common::format("Error : track file %s uses texture %d in block %d, outside 0 to 127.\n",
                                            state.source_path.c_str(), texture, block));
            }
        }
    }
}

}  // namespace converter

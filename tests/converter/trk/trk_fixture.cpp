/*
 * Builds a synthetic track, converts it wholly in memory and computes where a block should lie in
 * the result. load_tri has to run before write_trk on the same stream and state, since it supplies
 * the block count and leaves the stream at the first block's records.
 */
#include "trk_fixture.h"

#include "common/byte_sink.h"
#include "common/input_file.h"
#include "common/le.h"
#include "converter/trk/tri_reader.h"
#include "converter/trk/trk_writer.h"
#include "formats/trk_layout.h"

namespace trk_test {

TriDesc simple_track(int blocks) {
    TriDesc desc;
    desc.nodes.resize(static_cast<size_t>(8 * blocks));
    for (int n = 0; n < 8 * blocks; ++n) {
        const int b = n / 8;
        const int j = n % 8;
        desc.nodes[n].position = TriPoint{1000 * b + 125 * j, 7 * b, -3000 * b + j};
        // Tracks of more than 40 blocks pass the int16 range here and wrap: node 328 gives 32800,
        // stored as -32736.
        desc.nodes[n].bank = static_cast<int16_t>(100 * n);
    }
    desc.blocks.resize(static_cast<size_t>(blocks));
    for (int b = 0; b < blocks; ++b) {
        BlockDesc& block = desc.blocks[b];
        for (int r = 0; r < 2; ++r) {
            for (int lane = 0; lane < 10; ++lane)
                block.lane_textures[r][lane] = static_cast<int8_t>(lane);
        }
        for (int j = 0; j < 9; ++j) {
            PointRow& row = j < 8 ? block.node_rows[j] : block.end_row;
            for (int k = 0; k < 12; ++k) {
                row[k] = TriPoint{1000 * b + 125 * j + 256 * k, 7 * b + 512 * k, -3000 * b + 1024 * j - 256 * k};
            }
        }
    }
    return desc;
}

std::vector<uint8_t> convert(converter::ConverterState& state, const TriDesc& desc) {
    common::MemoryInputFile tri(build_tri(desc));
    converter::load_tri(state, tri);
    common::MemorySink trk;
    converter::write_trk(state, tri, trk);
    return trk.bytes;
}

size_t block_offset(int blocks, int b) {
    using namespace formats;
    const int64_t superblock = kSuperBlockHeaderSize + int64_t{kBlocksPerSuperBlock} * kBlockSize;
    // For block 9 of 10: 32 + 148 of tables + one superblock of 24812 + 44 + 3096 = 28132.
    return static_cast<size_t>(kTrkHeaderSize + trk_tables_size(blocks) + superblock * (b / kBlocksPerSuperBlock) +
                               kSuperBlockHeaderSize + int64_t{kBlockSize} * (b % kBlocksPerSuperBlock));
}

}  // namespace trk_test

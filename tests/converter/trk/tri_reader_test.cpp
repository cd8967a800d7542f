/*
 * Tests the reading of TRI track files: the fixed part with its road nodes, the block count
 * derived from a size field, and the two records of each block. Files are built in memory from a
 * TriDesc. load_tri checks length and count and leaves the stream at byte 110592;
 * read_block_records then takes the blocks in order, 2728 bytes each, into one buffer of two
 * records that the next call overwrites. Failures are fatal errors whose text is caught and
 * compared, an empty string meaning there was none.
 */
#include "converter/trk/tri_reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "common/byte_sink.h"
#include "common/error.h"
#include "converter/trk/trk_writer.h"
#include "trk_fixture.h"

namespace {

using converter::ConverterState;
using trk_test::build_tri;
using trk_test::fatal_message;
using trk_test::make_state;
using trk_test::TriDesc;

const char* const kPath = "D:\\SIMDATA\\MISC\\TR2.TRI";

// The file contents come from memory, so the path matters just for the error texts, which take it
// from the state.
const test_support::StateSetup kTrack2{.track = 2, .source_path = kPath};

// Returns the fatal message, or an empty string if the file was accepted. The input file is gone
// when this returns, so callers can check only what load_tri left in the state.
std::string load(ConverterState& state, const TriDesc& desc) {
    common::MemoryInputFile tri(build_tri(desc));
    return fatal_message([&] { converter::load_tri(state, tri); });
}

// The size is divided by 1364, the length of one record, and then by 2. An odd record is dropped:
// 5455 / 1364 = 3, then 3 / 2 = 1. A small negative size counts as no blocks: -2727 / 1364 = -1,
// then 0.
TEST(BlockCountFrom, TruncatesBothDivisionsTowardZero) {
    struct Case {
        int32_t size;
        int32_t blocks;
    };
    const Case cases[] = {
        {0, 0},
        {2727, 0},
        {2728, 1},
        {5455, 1},
        {5456, 2},
        {-1, 0},
        {-2727, 0},
        {-2728, -1},
        {-4092, -1},  // -4092 / 1364 = -3, then -1
        {INT_MAX, 787200},
        {INT_MIN, -787200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(converter::block_count_from(c.size), c.blocks) << c.size;
}

TEST(LoadTri, ReadsTheFixedPartAtItsOffsets) {
    TriDesc desc;
    desc.nodes.resize(2400);
    // Values differ from node to node, so a wrong stride or offset shows. The largest bank, -13 x
    // 2399 = -31187, still fits an int16.
    for (int n = 0; n < 2400; ++n) {
        desc.nodes[n].position = {n * 3 - 70000, -n, n * 1000 + 7};
        desc.nodes[n].bank = static_cast<int16_t>(-13 * n);
    }
    desc.block_records_size = 5455;  // three records, so one block
    desc.length = 110592 + 2728;
    auto state = make_state(kTrack2);
    EXPECT_EQ(load(*state, desc), "");
    EXPECT_EQ(state->tri.block_count, 1);
    // Node 1495 is the last one that 187 blocks of eight nodes can use, and 2399 is the last in
    // the table.
    for (int n : {0, 1, 4, 1495, 2399}) {
        const converter::RoadNode& node = state->tri.road_node_table[n];
        EXPECT_EQ(node.position, (converter::TriPoint{n * 3 - 70000, -n, n * 1000 + 7})) << n;
        EXPECT_EQ(node.bank, static_cast<int16_t>(-13 * n)) << n;
    }
}

TEST(LoadTri, AcceptsAFileOfExactlyTheFixedPartWithNoBlocks) {
    TriDesc desc;
    desc.length = 110592;
    auto state = make_state(kTrack2);
    EXPECT_EQ(load(*state, desc), "");
    EXPECT_EQ(state->tri.block_count, 0);
}

// The number in the message is where reading stopped, which here equals the file's length. One
// missing byte is enough to fail.
TEST(LoadTri, ReportsTheStreamPositionOfAShortFile) {
    TriDesc desc;
    desc.length = 100000;
    desc.block_records_size = 2728 * 188;  // the position check comes first
    auto state = make_state(kTrack2);
    EXPECT_EQ(load(*state, desc), "TRI file offset wrong : 100000\n");

    desc.length = 110591;
    EXPECT_EQ(load(*state, desc), "TRI file offset wrong : 110591\n");
    desc.length = 0;
    EXPECT_EQ(load(*state, desc), "TRI file offset wrong : 0\n");
}

// The limits apply to the truncated count, not to the size. 2728 x 188 - 1 still gives 187 and
// passes, 2728 x 189 - 1 gives 188 and fails, and -1 gives 0 and passes.
TEST(LoadTri, BoundsTheBlockCount) {
    struct Case {
        int32_t block_records_size;
        const char* message;
    };
    const Case cases[] = {
        {-2728, "Error : track file D:\\SIMDATA\\MISC\\TR2.TRI has a block count of -1, outside 0 to 187.\n"},
        {INT_MIN, "Error : track file D:\\SIMDATA\\MISC\\TR2.TRI has a block count of -787200, outside 0 to 187.\n"},
        {2728 * 188, "Error : track file D:\\SIMDATA\\MISC\\TR2.TRI has a block count of 188, outside 0 to 187.\n"},
        {2728 * 189 - 1, "Error : track file D:\\SIMDATA\\MISC\\TR2.TRI has a block count of 188, outside 0 to 187.\n"},
        {2728 * 187, ""},
        {2728 * 188 - 1, ""},
        {0, ""},
        {-1, ""},
    };
    for (const Case& c : cases) {
        TriDesc desc;
        desc.block_records_size = c.block_records_size;
        desc.length = 110592 + 2728 * 188;  // long enough for any count that passes
        auto state = make_state(kTrack2);
        EXPECT_EQ(load(*state, desc), c.message) << c.block_records_size;
    }
}

// Three blocks need 110592 + 3 x 2728 = 118776 bytes. One byte fewer is refused, while bytes
// beyond that are tolerated.
TEST(LoadTri, RejectsAFileTooShortForItsBlocks) {
    const std::string message = "Error : track file D:\\SIMDATA\\MISC\\TR2.TRI is too short for its 3 blocks.\n";
    struct Case {
        size_t length;
        bool too_short;
    };
    const Case cases[] = {
        {110592, true}, {110592 + 2728 * 3 - 1, true}, {110592 + 2728 * 3, false}, {110592 + 2728 * 3 + 5000, false}};
    for (const Case& c : cases) {
        TriDesc desc;
        desc.block_records_size = 2728 * 3;
        desc.length = c.length;
        auto state = make_state(kTrack2);
        EXPECT_EQ(load(*state, desc), c.too_short ? message : "") << c.length;
    }
}

// Each texture and each point encodes its own block, row and place, so a swapped field cannot
// compare equal. The largest texture, 100 + 10 + 9 = 119, still fits an int8.
TriDesc two_blocks_with_distinct_records() {
    TriDesc desc;
    desc.blocks.resize(2);
    for (int b = 0; b < 2; ++b) {
        for (int r = 0; r < 2; ++r) {
            for (int lane = 0; lane < 10; ++lane) {
                desc.blocks[b].lane_textures[r][lane] = static_cast<int8_t>(100 * b + 10 * r + lane);
            }
        }
        for (int j = 0; j < 9; ++j) {
            // Row 8, the closing row, is kept apart from the eight node rows.
            converter::PointRow& row = j < 8 ? desc.blocks[b].node_rows[j] : desc.blocks[b].end_row;
            for (int k = 0; k < 11; ++k)
                row[k] = {1000000 * b + 1000 * j + k, -(1000 * j + k), 7 * k - b};
        }
    }
    return desc;
}

TEST(ReadBlockRecords, DecodesTheFieldsOfBothRecordsInBlockOrder) {
    const TriDesc desc = two_blocks_with_distinct_records();
    auto state = make_state(kTrack2);
    common::MemoryInputFile tri(build_tri(desc));
    converter::load_tri(*state, tri);
    ASSERT_EQ(state->tri.block_count, 2);
    for (int b = 0; b < 2; ++b) {
        // Block 0's records start at 110592, block 1's at 113320.
        EXPECT_EQ(tri.position(), 110592u + 2728u * b);
        converter::read_block_records(*state, tri, b);
        for (int r = 0; r < 2; ++r) {
            const converter::BlockRecord& record = state->tri.block_record_buffer[r];
            for (int lane = 0; lane < 10; ++lane) {
                EXPECT_EQ(record.lane_textures[lane], 100 * b + 10 * r + lane);
            }
            for (int j = 0; j < 4; ++j) {
                for (int k = 0; k < 11; ++k) {
                    // Record 0 carries rows 0 to 3 and record 1 rows 4 to 7; the closing row is
                    // read from record 1.
                    const int node = 4 * r + j;
                    EXPECT_EQ(record.node_rows[j][k],
                              (converter::TriPoint{1000000 * b + 1000 * node + k, -(1000 * node + k), 7 * k - b}));
                }
            }
        }
        for (int k = 0; k < 11; ++k) {
            EXPECT_EQ(state->tri.block_record_buffer[1].end_row[k],
                      (converter::TriPoint{1000000 * b + 8000 + k, -(8000 + k), 7 * k - b}));
        }
    }
}

// Lane textures are signed bytes, so none can exceed 127 and just the negative half has to be
// refused. The cases take the first and last lane of both records.
TEST(ReadBlockRecords, RejectsANegativeLaneTexture) {
    struct Case {
        int record;
        int lane;
        int8_t texture;
    };
    const Case cases[] = {{0, 0, -1}, {0, 9, -128}, {1, 0, -5}, {1, 9, -128}};
    for (const Case& c : cases) {
        TriDesc desc = two_blocks_with_distinct_records();
        desc.blocks[1].lane_textures[c.record][c.lane] = c.texture;
        auto state = make_state(kTrack2);
        common::MemoryInputFile tri(build_tri(desc));
        converter::load_tri(*state, tri);
        // Block 0 still reads without error, because textures are checked block by block as they
        // are read and not by load_tri.
        EXPECT_EQ(fatal_message([&] { converter::read_block_records(*state, tri, 0); }), "");
        EXPECT_EQ(fatal_message([&] { converter::read_block_records(*state, tri, 1); }),
                  common::format("Error : track file D:\\SIMDATA\\MISC\\TR2.TRI uses texture %d in block 1, outside 0 "
                                 "to 127.\n",
                                 c.texture));
    }
}

TEST(ReadBlockRecords, ReportsTheFirstNegativeTextureInRecordThenLaneOrder) {
    TriDesc desc = two_blocks_with_distinct_records();
    // By lane number alone -7 would come first, but record 0 is checked in full before record 1,
    // so lane 8 with -3 is the one reported.
    desc.blocks[0].lane_textures[1][0] = -7;
    desc.blocks[0].lane_textures[0][8] = -3;
    desc.blocks[0].lane_textures[0][9] = -4;
    auto state = make_state(kTrack2);
    common::MemoryInputFile tri(build_tri(desc));
    converter::load_tri(*state, tri);
    EXPECT_EQ(fatal_message([&] { converter::read_block_records(*state, tri, 0); }),
              "Error : track file D:\\SIMDATA\\MISC\\TR2.TRI uses texture -3 in block 0, outside 0 to 127.\n");
}

// A file whose size passed load_tri's check but whose reads then stop short,
// as on an I/O error.
class VanishingFile final : public common::InputFile {
  public:
    VanishingFile(std::vector<uint8_t> bytes, uint64_t claimed_size)
        : inner_(std::move(bytes)), claimed_size_(claimed_size) {}
    size_t read(void* buffer, size_t count) override { return inner_.read(buffer, count); }
    bool seek(uint64_t position) override { return inner_.seek(position); }
    uint64_t position() const override { return inner_.position(); }
    // Only the size is false: reads and seeks go to the real, shorter data.
    uint64_t size() const override { return claimed_size_; }

  private:
    common::MemoryInputFile inner_;
    uint64_t claimed_size_;
};

TEST(ReadBlockRecords, TreatsAShortReadAsATooShortFile) {
    TriDesc desc = two_blocks_with_distinct_records();
    // The data ends 1000 bytes into block 1's 2728, while the claimed size covers both blocks.
    // load_tri and block 0 therefore succeed, and the shortage first shows when block 1 is read.
    desc.length = 110592 + 2728 + 1000;
    auto state = make_state(kTrack2);
    VanishingFile tri(build_tri(desc), 110592 + 2728 * 2);
    converter::load_tri(*state, tri);
    EXPECT_EQ(fatal_message([&] { converter::read_block_records(*state, tri, 0); }), "");
    EXPECT_EQ(fatal_message([&] { converter::read_block_records(*state, tri, 1); }),
              "Error : track file D:\\SIMDATA\\MISC\\TR2.TRI is too short for its 2 blocks.\n");
}

// Blocks are read one at a time while the TRK is being written, so an error in a later block
// leaves the earlier output in the sink. Callers must not take such a file for a complete one.
TEST(WriteTrk, ANegativeTextureLeavesTheTrkAsFarAsWritten) {
    TriDesc desc = trk_test::simple_track(2);
    desc.blocks[1].lane_textures[1][4] = -100;
    auto state = make_state(kTrack2);
    common::MemoryInputFile tri(build_tri(desc));
    converter::load_tri(*state, tri);
    common::MemorySink trk;
    EXPECT_EQ(fatal_message([&] { converter::write_trk(*state, tri, trk); }),
              "Error : track file D:\\SIMDATA\\MISC\\TR2.TRI uses texture -100 in block 1, outside 0 to 127.\n");
    // Header, the tables of one superblock and two blocks, the superblock header
    // and block 0.
    EXPECT_EQ(trk.bytes.size(), 32u + 4 + 12 * 2 + 2 * 2 + 44 + 3096);
}

}  // namespace

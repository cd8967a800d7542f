// Invariants of the TRK pass over plausible closed-loop tracks of every size.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "converter/core/converter_state.h"
#include "trk_fixture.h"

namespace {

using trk_test::block_offset;
using trk_test::i16_at;
using trk_test::i32_at;

// The sum needs 64 bits: three squared int16 values can reach 3 x 32768 x 32768 = 3221225472, more
// than an int32 holds.
int64_t squared_length(const std::vector<uint8_t>& trk, size_t at) {
    int64_t sum = 0;
    for (int c = 0; c < 3; ++c) {
        const int64_t v = i16_at(trk, at + 2 * c);
        sum += v * v;
    }
    return sum;
}

// A vector of length 32760 whose components were truncated is shorter by less
// than sqrt(3); a degenerate one is all zeros.
bool is_scaled_unit_or_zero(int64_t squared) {
    return squared == 0 || (squared > 32758LL * 32758 && squared <= 32760LL * 32760);
}

TEST(LoopTracks, EveryBlockKeepsTheLayoutInvariants) {
    const std::vector<int> textures = {0, 3, 7, 12, 40, 127};
    for (int track : {1, 3}) {
        for (int blocks : {1, 2, 7, 9, 45, 64, 187}) {
            SCOPED_TRACE(testing::Message() << "track " << track << ", " << blocks << " blocks");
            auto state = std::make_unique<converter::ConverterState>();
            state->track_number = track;
            const trk_test::TriDesc desc = cdbuilder::loop_track(blocks, 17u * blocks + track, textures);
            const std::vector<uint8_t> trk = trk_test::convert(*state, desc);
            const int s_count = (blocks + 7) / 8;
            // A superblock costs 48 bytes, 4 in a table and 44 of header, and a block 3110, 14 in
            // the tables and 3096 of its own. The test stops here on a mismatch because the reads
            // below rely on these offsets.
            ASSERT_EQ(trk.size(), static_cast<size_t>(32 + 48 * s_count + 3110 * blocks));

            const int32_t next_slot = state->slots.next_slot;
            // Slots are handed out in sevens starting from 8, at most once per texture for each
            // half of the road. Six textures can therefore reach 8 + 7 x 12 = 92.
            EXPECT_EQ((next_slot - 8) % 7, 0);
            EXPECT_LE(next_slot, 8 + 7 * 2 * static_cast<int32_t>(textures.size()));
            for (int b = 0; b < blocks; ++b) {
                const size_t at = block_offset(blocks, b);
                ASSERT_EQ(i32_at(trk, at + 12), b);
                for (int p = 0; p < 140; ++p) {
                    // Polygons start at byte 682, after 99 vertices of 6 bytes from byte 88, hence
                    // the highest vertex index of 98.
                    const size_t polygon = at + 682 + 8 * p;
                    const int texture = i16_at(trk, polygon);
                    EXPECT_GE(texture, 0);
                    EXPECT_LT(texture, next_slot - 8);
                    for (int v = 4; v < 8; ++v)
                        EXPECT_LE(trk[polygon + v], 98);
                }
                for (int e = 0; e < 31; ++e) {
                    // On a track of one block these two bounds leave 0 as the sole legal
                    // neighbour.
                    const int16_t neighbour = i16_at(trk, at + 1986 + 8 + 2 * e);
                    EXPECT_GE(neighbour, 0);
                    EXPECT_LT(neighbour, blocks);
                }
                for (int i = 0; i < 80; ++i) {
                    const size_t entry = at + 2128 + 8 + 12 * i;
                    EXPECT_TRUE(is_scaled_unit_or_zero(squared_length(trk, entry))) << b << " normal " << i;
                    EXPECT_TRUE(is_scaled_unit_or_zero(squared_length(trk, entry + 6))) << b << " direction " << i;
                }
            }
            // The loop closes: the last block's row 0 is block 0's row 1.
            const size_t last = block_offset(blocks, blocks - 1) + 88;
            const size_t first = block_offset(blocks, 0) + 88 + 66;
            EXPECT_TRUE(std::equal(trk.begin() + last, trk.begin() + last + 66, trk.begin() + first));
        }
    }
}

}  // namespace

/*
 * Checks compressor::find_match against worked answers on small inputs and against an exhaustive
 * reference search on large ones. A test loads bytes into a fresh CompressorState and then queries
 * positions in rising order. The finder leaves the match in the state as bestlen and bestoffs and
 * also returns the length, so both routes are compared. The small inputs fix one rule each, such
 * as tie-breaking, the longest match or the reach of the window, while the last test walks whole
 * inputs with steps of varying size.
 */
#include "compressor/match_finder.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "tests/compressor/reference_compressor.h"
#include "tests/compressor/test_inputs.h"

namespace {

using compressor::CompressorState;
using namespace compressor_test;

// state_ is null until load() has run, so every test loads before it queries.
class MatchFinderTest : public ::testing::Test {
  protected:
    // Builds a whole new state instead of refilling the old one, so a test that loads many inputs
    // in a loop carries nothing over. The resize has to come before the copy, which writes through
    // input_buf.begin() and needs the room.
    void load(const Bytes& input) {
        state_ = std::make_unique<CompressorState>();
        state_->resize_input(static_cast<uint32_t>(input.size()));
        std::copy(input.begin(), input.end(), state_->input_buf.begin());
        next_ = 0;
    }

    // Queries every position from `next_` up to `index` one after another, as
    // the driver may, and returns the match at `index`.
    Match query_up_to(uint32_t index) {
        Match m;
        // An index below next_ runs no query at all, so calls after one load must ask for rising
        // positions, such as 1, 1990 and 1997.
        for (; next_ <= index; ++next_) {
            returned_ = compressor::find_match(*state_, next_);
            m = {state_->bestlen, state_->bestoffs};
        }
        return m;
    }

    std::unique_ptr<CompressorState> state_;
    uint32_t next_ = 0;
    uint32_t returned_ = 0;  // by the last query
};

TEST_F(MatchFinderTest, NothingAtPositionZero) {
    load(repeated(0x41, 100));
    EXPECT_EQ(compressor::find_match(*state_, 0), 0u);
    EXPECT_EQ(state_->bestlen, 0u);
    EXPECT_EQ(state_->bestoffs, 0u);
}

TEST_F(MatchFinderTest, OneByteValueIsCappedByLongestMatchAndByWhatRemains) {
    load(repeated(0x41, 2000));
    // At position 1 there are 1999 equal bytes left, so the cap of 1028 decides. At 1990 and 1997
    // only 10 and 3 bytes remain, and these decide instead. The distance of 1 means that source
    // and target overlap.
    EXPECT_EQ(query_up_to(1), (Match{1028, 1}));
    EXPECT_EQ(returned_, 1028u);
    EXPECT_EQ(query_up_to(1990), (Match{10, 1}));
    EXPECT_EQ(query_up_to(1997), (Match{3, 1}));
}

TEST_F(MatchFinderTest, NearestOfEquallyLongRunsLongestOverNearest) {
    // "ABCDx" twice, then "ABCDEFGH" far back and "ABCDy" near, queried on "ABCDEFGHz".
    const Bytes a = {'A', 'B', 'C', 'D', 'x', 'A', 'B', 'C', 'D', 'x', 'q', 'A', 'B', 'C', 'D', 'x'};
    load(concat({a, {'r'}, {'A', 'B', 'C', 'D', 'x', 'w'}}));
    // The earlier runs start at 0, 5 and 11 and are followed by A, q and r, none of which equals
    // the w after the queried run, so each stops at 5. The nearest gives 17 - 11 = 6.
    EXPECT_EQ(query_up_to(17), (Match{5, 6})) << "of three runs of 5, the nearest";

    const Bytes b = concat({{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '1'},
                            {'A', 'B', 'C', 'D', '2'},
                            {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'z'}});
    load(b);
    // The run at 9 is only 5 back but ends after ABCD. The one at 0 goes on to H, so 8 bytes at
    // distance 14 win.
    EXPECT_EQ(query_up_to(14), (Match{8, 14})) << "a longer run farther back beats a shorter one nearer";
}

TEST_F(MatchFinderTest, WindowReachesExactly8192Back) {
    struct Case {
        uint32_t distance;
        Match expected;
    };
    for (const Case c : {Case{8192, {8, 8192}}, Case{8193, {0, 0}}}) {
        // Puts the far copy at the very start of the input and also behind 37 other bytes.
        for (uint32_t before : {0u, 37u}) {
            // Eight bytes, then filler without them, then the eight bytes again.
            const Bytes head = {1, 2, 3, 4, 5, 6, 7, 8};
            // The filler is split into `before` bytes ahead of the first head and distance - 8
            // bytes after it, so the two heads start exactly `distance` apart.
            Bytes filler = unrepeating_bytes(c.distance - 8 + before, 7);
            // With the top bit set no filler byte can equal one of the head bytes 1 to 8, so the
            // first head is the only possible candidate.
            for (auto& f : filler)
                f = static_cast<uint8_t>(f | 0x80);
            const Bytes lead(filler.begin(), filler.begin() + before);
            load(concat({lead, head, Bytes(filler.begin() + before, filler.end()), head}));
            EXPECT_EQ(query_up_to(before + c.distance), c.expected) << "distance " << c.distance << " at " << before;
        }
    }
}

// Candidates at every distance up to 300: the farthest one (at the start of
// the input) alone, and with a nearer one.
TEST_F(MatchFinderTest, FindsCandidatesAtEveryDistance) {
    const Bytes filler = unrepeating_bytes(400, 8);
    // Starting at 6 keeps the three planted bytes at distance / 2 = 3 or distance - 3 = 3 clear of
    // those at 0. Staying below 300 keeps the tail, taken from 300 on, out of the part already
    // used.
    for (uint32_t distance = 6; distance < 300; ++distance) {
        for (uint32_t nearer : {0u, 3u, distance / 2, distance - 3}) {
            Bytes input(filler.begin(), filler.begin() + distance);
            if (nearer > 0) std::copy(filler.begin(), filler.begin() + 3, input.begin() + nearer);
            input.insert(input.end(), filler.begin(), filler.begin() + 3);
            input.insert(input.end(), filler.begin() + 300, filler.end());
            load(input);
            const ReferenceFinder reference(input);
            EXPECT_EQ(query_up_to(distance), reference.find(distance)) << distance << " " << nearer;
            // Agreement with the reference would also hold if both found nothing. With a single
            // candidate its distance is known, so it is checked directly.
            if (nearer == 0) {
                EXPECT_EQ(state_->bestoffs, distance);
            }
        }
    }
}

TEST_F(MatchFinderTest, SharingOnlyTwoBytesIsNoCandidate) {
    load({'A', 'B', 'X', 'D', 'E', 'F', 'G', 'A', 'B', 'C', 'D', 'E', 'F', 'G'});
    EXPECT_EQ(query_up_to(7), (Match{0, 0}));
    EXPECT_EQ(returned_, 0u);
}

TEST_F(MatchFinderTest, LastTwoPositionsGiveAtMostTwoBytes) {
    const Bytes input = random_bytes(3000, 3, 2);
    load(input);
    const ReferenceFinder reference(input);
    for (uint32_t index : {2998u, 2999u}) {
        const Match m = query_up_to(index);
        // This bound does not depend on the reference: 2 bytes remain at 2998 and 1 at 2999.
        EXPECT_LE(m.length, 3000u - index);
        EXPECT_EQ(m, reference.find(index));
    }
}

// The finder's result at every query equals the exhaustive search, whatever
// the driver decided before (next query at index + 1 or at index + bestlen).
TEST_F(MatchFinderTest, EqualsExhaustiveSearchUnderAnyCallOrder) {
    struct Input {
        const char* name;
        Bytes bytes;
    };
    const Input inputs[] = {
        {"random", random_bytes(20000, 11)},
        {"four symbols", random_bytes(40000, 12, 4)},
        {"structured", structured_bytes(70000, 13)},
        {"pictures", picture_bytes(50000, 14)},
        {"runs and copies", structured_bytes(34000, 15)},
        {"broken runs", broken_runs(34000, 16, 200)},
        {"period 3", short_period(34000, 17, 3, 300)},
        {"records", records(34000, 18)},
    };
    for (const auto& input : inputs) {
        load(input.bytes);
        const ReferenceFinder reference(input.bytes);
        // A fixed seed gives the same walk on every run, so a reported position can be reached
        // again.
        std::mt19937 rng(99);
        uint32_t mismatches = 0;
        for (uint32_t index = 0; index < input.bytes.size();) {
            const uint32_t returned = compressor::find_match(*state_, index);
            const Match got{state_->bestlen, state_->bestoffs};
            const Match want = reference.find(index);
            if (got != want || returned != want.length) {
                ADD_FAILURE() << input.name << " at " << index << ": got " << got.length << "/" << got.distance
                              << " returned " << returned << ", want " << want.length << "/" << want.distance;
                // The sixth mismatch ends the walk of this input only; the next input still runs.
                if (++mismatches > 5) break;
            }
            // A match is skipped over about three times in four. Without a match the step must be
            // 1, since adding a length of 0 would never end the loop.
            const bool skip = got.length > 0 && rng() % 4 != 0;
            index += skip ? got.length : 1;
        }
    }
}

}  // namespace

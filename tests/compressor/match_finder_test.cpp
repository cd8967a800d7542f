#include "compressor/match_finder.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>

#include "tests/compressor/reference_compressor.h"
#include "tests/compressor/test_inputs.h"

namespace {

using compressor::CompressorState;
using namespace compressor_test;

// The finder is queried through the entry the driver's loop takes, so that the
// block policy chooses how each block is searched as it does in a run; what
// it answers is the first position whose match the driver takes.
class MatchFinderTest : public ::testing::Test {
  protected:
    void load(const Bytes& input) {
        state_ = std::make_unique<CompressorState>();
        state_->resize_input(static_cast<uint32_t>(input.size()));
        std::copy(input.begin(), input.end(), state_->input_buf.begin());
        finder_ = std::make_unique<compressor::MatchFinder>(static_cast<uint32_t>(input.size()));
        next_ = 0;
    }

    // Queries the positions from `next_` up to `index`, passing over every
    // match taken before it as the driver may (the next query one position
    // on), and returns the match taken at `index`, {0, 0} when none is.
    Match query_up_to(uint32_t index) {
        while (next_ <= index) {
            const uint32_t p = finder_->find_accepted_match(*state_, next_, index + 1);
            next_ = std::min(p + 1, index + 1);
            if (p == index) return {state_->bestlen, state_->bestoffs};
            if (p > index) break;
        }
        EXPECT_EQ(state_->bestlen, 0u);
        EXPECT_EQ(state_->bestoffs, 0u);
        return {};
    }

    std::unique_ptr<CompressorState> state_;
    std::unique_ptr<compressor::MatchFinder> finder_;
    uint32_t next_ = 0;
};

// What the driver takes at `index`: the exhaustive search's match where the
// accept rule takes it.
Match taken(const ReferenceFinder& reference, uint32_t index) {
    const Match m = reference.find(index);
    return accepted(m) ? m : Match{};
}

TEST_F(MatchFinderTest, NothingAtPositionZeroThenTheRestOfTheRun) {
    load(repeated(0x41, 100));
    EXPECT_EQ(query_up_to(0), (Match{0, 0}));
    EXPECT_EQ(query_up_to(1), (Match{99, 1}));
}

TEST_F(MatchFinderTest, OneByteValueIsCappedByLongestMatchAndByWhatRemains) {
    load(repeated(0x41, 2000));
    EXPECT_EQ(query_up_to(1), (Match{1028, 1}));
    EXPECT_EQ(query_up_to(1990), (Match{10, 1}));
    EXPECT_EQ(query_up_to(1997), (Match{3, 1}));
    EXPECT_EQ(query_up_to(1998), (Match{0, 0})) << "two bytes remain";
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
}

// The last positions, whose three-byte groups read the spare bytes after the
// data: nothing there is taken beyond what remains.
TEST_F(MatchFinderTest, LastPositionsTakeAtMostWhatRemains) {
    for (const uint32_t alphabet : {2u, 4u, 256u}) {
        const Bytes input = random_bytes(3000, 3, alphabet);
        load(input);
        const ReferenceFinder reference(input);
        for (uint32_t index = 2960; index < 3000; ++index) {
            const Match m = query_up_to(index);
            EXPECT_LE(m.length, 3000u - index);
            EXPECT_EQ(m, taken(reference, index)) << alphabet << " values, at " << index;
        }
    }
}

// What the driver's loop is given at every call equals the exhaustive search:
// the first position from the call's on whose match the accept rule takes,
// with that match, whatever the calls before did (the next one at the match
// taken, one position on, or at the end of a stretch of any length, as the
// progress numbers cut the loop) and however the blocks were searched.
struct Input {
    std::string name;
    Bytes bytes;
};

// What the driver takes at each position of an input, from the exhaustive
// search, each computed once when first asked for.
class TakenMatches {
  public:
    explicit TakenMatches(const Bytes& bytes) : reference_(bytes), known_(bytes.size()) {}
    Match at(uint32_t p) {
        if (!known_[p]) known_[p] = taken(reference_, p);
        return *known_[p];
    }

  private:
    ReferenceFinder reference_;
    std::vector<std::optional<Match>> known_;
};

void expect_exhaustive_under_any_call_order(const Input& input, TakenMatches& want_at_each, uint32_t seed) {
    CompressorState state;
    state.set_input(input.bytes);
    compressor::MatchFinder finder(state.input_size);
    const auto size = static_cast<uint32_t>(input.bytes.size());
    std::mt19937 rng(seed);
    uint32_t mismatches = 0;
    for (uint32_t from = 0; from < size;) {
        const uint32_t until = std::min(size, from + 1 + static_cast<uint32_t>(rng() % 700));
        const uint32_t got_at = finder.find_accepted_match(state, from, until);
        const Match got{state.bestlen, state.bestoffs};
        uint32_t want_at = from;
        while (want_at < until && want_at_each.at(want_at) == Match{})
            ++want_at;
        const Match want = want_at < until ? want_at_each.at(want_at) : Match{};
        if (got_at != want_at || got != want) {
            ADD_FAILURE() << input.name << " from " << from << " to " << until << ": got " << got.length << "/"
                          << got.distance << " at " << got_at << ", want " << want.length << "/" << want.distance
                          << " at " << want_at;
            if (++mismatches > 5) break;
        }
        if (got_at == until) {
            from = until;
        } else {
            from = rng() % 4 != 0 ? got_at + got.length : got_at + 1;
        }
    }
}

// The same with every position queried by itself, in order.
void expect_exhaustive_at_every_position(const Input& input, TakenMatches& want_at_each) {
    CompressorState state;
    state.set_input(input.bytes);
    compressor::MatchFinder finder(state.input_size);
    uint32_t mismatches = 0;
    for (uint32_t p = 0; p < state.input_size; ++p) {
        const bool found = finder.find_accepted_match(state, p, p + 1) == p;
        const Match got = found ? Match{state.bestlen, state.bestoffs} : Match{};
        const Match want = want_at_each.at(p);
        if (got != want) {
            ADD_FAILURE() << input.name << " at " << p << ": got " << got.length << "/" << got.distance << ", want "
                          << want.length << "/" << want.distance;
            if (++mismatches > 5) break;
        }
    }
}

TEST(MatchFinderExhaustiveTest, EqualsExhaustiveSearchUnderAnyCallOrder) {
    const Input inputs[] = {
        {"random", random_bytes(20000, 11)},
        {"four symbols", random_bytes(40000, 12, 4)},
        {"structured", structured_bytes(70000, 13)},
        {"pictures", picture_bytes(50000, 14)},
        {"noise and random bytes in turns", noise_and_random_turns(40000, 19)},
        {"runs and copies", structured_bytes(34000, 15)},
        {"broken runs", broken_runs(34000, 16, 200)},
        {"period 3", short_period(34000, 17, 3, 300)},
        {"records", records(34000, 18)},
        {"flat shapes", flat_shapes(40000, 20, 64)},
    };
    for (const auto& input : inputs) {
        TakenMatches want(input.bytes);
        expect_exhaustive_under_any_call_order(input, want, 99);
    }
}

// Inputs that repeat short patterns, where a walk takes one candidate of each
// earlier stretch of the pattern and then the chain of the bytes just past
// its best. Each at every position and under random call orders.
TEST(MatchFinderExhaustiveTest, PeriodicStretchesEqualExhaustiveSearch) {
    // Patterns of 2 to 8 bytes none of whose rotations equals another.
    const std::vector<Bytes> primitive = {pattern("01"),     pattern("012"),     pattern("0123"),    pattern("01234"),
                                          pattern("012345"), pattern("0123456"), pattern("01234567")};
    // Patterns whose rotations share their first three or four bytes with
    // another rotation: "aba" twice in "aabab", "abab" twice in "abababc",
    // "aaa" twice in "aaabaaac".
    const std::vector<Bytes> sharing = {pattern("aaab"), pattern("aabab"), pattern("ababac"), pattern("abababc"),
                                        pattern("aaabaaac")};
    // Patterns that repeat a shorter one ("abab" is "ab" twice), beside the
    // shorter one and runs of one value: the walk takes the shortest period,
    // or run skipping where the pattern starts with a run.
    const std::vector<Bytes> nested = {pattern("ab"),       pattern("abab"), pattern("abcabc"), pattern("abc"),
                                       pattern("aaaaaaab"), pattern("a"),    pattern("aab"),    pattern("aabaab")};
    const Input inputs[] = {
        // Periods 2 to 8 changed every few bytes, every few dozen, and every
        // few hundred and thousand: stretches shorter than every run and
        // longer than the longest match and the window.
        {"periods 2-8, changed every 8-24 bytes", periodic_stretches(20000, 31, primitive, 8, 24, 0)},
        {"periods 2-8, changed every 20-100 bytes", periodic_stretches(20000, 32, primitive, 20, 100, 2)},
        {"periods 2-8, changed every 300-3000 bytes", periodic_stretches(30000, 33, primitive, 300, 3000, 1)},
        {"periods 2-8, stretches up to 12000 bytes", periodic_stretches(30000, 34, primitive, 2000, 12000, 3)},
        // Stretches around the longest match: their repeats reach 1028 or
        // stop just short of it.
        {"period 2 and 3, stretches of 1020-1040 bytes",
         periodic_stretches(20000, 35, {pattern("01"), pattern("012")}, 1020, 1040, 0)},
        // One pattern throughout, changed at random: every stretch of the
        // window is a candidate's, and the changed bytes sometimes repeat.
        {"period 2, one change every 64 bytes", short_period(20000, 36, 2, 64)},
        {"period 4, one change every 30 bytes", short_period(20000, 37, 4, 30)},
        {"period 2, gaps of 16 values", periodic_stretches(20000, 38, {pattern("01")}, 10, 200, 6, 16)},
        {"rotations sharing bytes", periodic_stretches(20000, 39, sharing, 6, 400, 2)},
        {"shorter repeats and runs", periodic_stretches(20000, 40, nested, 4, 300, 2)},
        // Between random bytes and low noise, so that blocks are searched
        // both ways.
        {"stretches between random bytes", periodic_stretches(40000, 41, primitive, 30, 600, 3000)},
        {"stretches between noise", periodic_stretches(40000, 42, primitive, 30, 600, 2000, 16)},
    };
    for (const auto& input : inputs) {
        TakenMatches want(input.bytes);
        expect_exhaustive_at_every_position(input, want);
        expect_exhaustive_under_any_call_order(input, want, 7);
    }
}

// Stretches that start or end at the window's farthest position: a stretch
// of `before` bytes, `distance` bytes before the first byte of the same
// pattern again, at every position of the second stretch and at its end,
// which the input's end cuts at several distances.
TEST(MatchFinderExhaustiveTest, StretchesAtTheWindowsEdgeAndTheInputsEnd) {
    for (const uint32_t distance : {8190u, 8192u, 8193u, 8196u}) {
        for (const uint32_t period : {2u, 3u, 5u}) {
            Bytes stretch(1200);
            for (uint32_t i = 0; i < stretch.size(); ++i)
                stretch[i] = static_cast<uint8_t>('0' + i % period);
            const Bytes first(stretch.begin(), stretch.begin() + 600);
            Bytes filler = unrepeating_bytes(distance - first.size(), 51);
            for (auto& f : filler)
                f = static_cast<uint8_t>(f | 0x80);
            for (const uint32_t tail : {0u, 30u, 33u, 200u}) {
                const Bytes second(stretch.begin(), stretch.begin() + 1100);
                const Bytes bytes = concat({first, filler, second, random_bytes(tail, 52)});
                const Input input{"distance " + std::to_string(distance) + ", period " + std::to_string(period) +
                                      ", tail " + std::to_string(tail),
                                  bytes};
                TakenMatches want(input.bytes);
                expect_exhaustive_at_every_position(input, want);
            }
        }
    }
}

}  // namespace

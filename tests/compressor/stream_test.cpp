// Whole streams: MURLOX's compressor against the plain reference of the tests,
// on seeded random and structured inputs, each stream decoded back.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "common/error.h"
#include "compressor/driver.h"
#include "compressor/match_finder.h"
#include "compressor/match_index.h"
#include "qfs/qfs_decoder.h"
#include "tests/compressor/reference_compressor.h"
#include "tests/compressor/test_inputs.h"

namespace {

using namespace compressor_test;

struct Input {
    std::string name;
    Bytes bytes;
};

// `stretch`, then copies of it that break off sooner the nearer they are (two
// of them at the same byte, the nearest after 20 bytes), then the stretch
// itself `distance` bytes after the first, followed by `tail` bytes, or, with
// no tail, cut by the input's end after 200 bytes. The walk there meets a run
// of 20 bytes first, then goes on along the chain of the bytes just past its
// best, and the best grows copy by copy.
Bytes behind_broken_copies(const Bytes& stretch, uint32_t distance, uint32_t tail) {
    static constexpr uint32_t kBreaks[] = {250, 120, 120, 60, 20};
    const uint32_t filler = distance - static_cast<uint32_t>((std::size(kBreaks) + 1) * stretch.size());
    Bytes bytes = concat({stretch, random_bytes(filler, 961)});
    for (const uint32_t at : kBreaks) {
        Bytes copy = stretch;
        copy[at] ^= 0x55;
        bytes = concat({bytes, copy});
    }
    if (tail == 0) return concat({bytes, Bytes(stretch.begin(), stretch.begin() + 200)});
    return concat({bytes, stretch, random_bytes(tail, 962)});
}

// Bytes of 16 values, searched along the four-byte chains first, then rows of
// a gradient, whose long copies leave few queries to a block, with groups of
// three bytes of their own set in: each a number of bytes from `distances`
// (and, for the second of each pair, once more three bytes farther) before the
// same three bytes followed by a byte of their own. The rows' runs of three
// lie a row back; the groups' runs of three lie only at those distances, some
// compared one position after another, some found along the three-byte chains.
Bytes runs_of_three_among_rows(std::initializer_list<uint32_t> distances) {
    constexpr uint32_t kRow = 64;
    Bytes bytes = random_bytes(20000, 970, 16);
    const auto grow_to = [&](size_t size) {
        while (bytes.size() < size)
            bytes.push_back(static_cast<uint8_t>(0x30 + (bytes.size() - 20000) % kRow));
    };
    uint8_t group = 0x80;
    for (const uint32_t distance : distances) {
        for (const bool twice : {false, true}) {
            const uint8_t three[] = {group, static_cast<uint8_t>(group + 1), 0xFF};
            group = static_cast<uint8_t>(group + 2);
            grow_to(bytes.size() + 1500);
            const size_t nearest = bytes.size() + (twice ? 3 : 0);
            for (uint32_t k = 0; k < (twice ? 2u : 1u); ++k)
                bytes.insert(bytes.end(), std::begin(three), std::end(three));
            grow_to(nearest + distance);
            bytes.insert(bytes.end(), std::begin(three), std::end(three));
            bytes.push_back(0xFE);
        }
    }
    grow_to(bytes.size() + 2000);
    return bytes;
}

std::vector<Input> corpus() {
    std::vector<Input> inputs;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        inputs.push_back({"random " + std::to_string(seed), random_bytes(500 * seed * seed, seed)});
        inputs.push_back({"structured " + std::to_string(seed), structured_bytes(6000 * seed, 100 + seed)});
        inputs.push_back({"pictures " + std::to_string(seed), picture_bytes(7000 * seed, 200 + seed)});
        inputs.push_back({"alphabet " + std::to_string(seed), random_bytes(3000 * seed, 300 + seed, 1 + seed)});
    }
    inputs.push_back({"random, 3 tables", random_bytes(50000, 400)});
    inputs.push_back({"structured, 5 tables", structured_bytes(82000, 401)});
    inputs.push_back({"pictures, 4 tables", picture_bytes(66000, 402)});
    inputs.push_back({"one value", repeated(0x41, 3000)});
    inputs.push_back({"two values", concat({repeated(1, 2100), repeated(2, 2100), repeated(1, 9000)})});
    inputs.push_back({"unrepeating", unrepeating_bytes(9000, 403)});
    // Each turn starts the chains again over positions entered the other way,
    // whose buckets hold positions entered after them.
    inputs.push_back({"noise and random bytes in turns", noise_and_random_turns(66000, 38)});
    // Three bytes of 16 values recur about 4096 positions back: long chains,
    // many of them to the window's end, over six turns of the rings.
    inputs.push_back({"alphabet 16, 6 tables", random_bytes(100000, 404, 16)});
    // Short runs of one value, each broken by one of a few bytes: a walk in a
    // run goes on along the chain of the value and the byte after the run.
    for (const uint32_t gap : {9u, 24u, 40u})
        inputs.push_back({"broken runs, gap " + std::to_string(gap), broken_runs(60000, 405 + gap, gap)});
    // Inputs just below and at the size from which the chains take more
    // buckets, of both kinds of block in turns.
    for (const uint32_t size : {compressor::kFewBucketsBelow - 1, compressor::kFewBucketsBelow})
        inputs.push_back(
            {"noise and random bytes in turns, " + std::to_string(size) + " bytes", noise_and_random_turns(size, 39)});
    for (uint32_t size = 0; size < 12; ++size)
        inputs.push_back({"tiny " + std::to_string(size), random_bytes(size, 2, 2)});
    // Inputs that end just before, on and just after a multiple of 32 and 128
    // bytes and of the window.
    for (const uint32_t size : {31u, 32u, 33u, 127u, 128u, 129u, 8191u, 8192u, 8193u})
        inputs.push_back({"alphabet 3, " + std::to_string(size) + " bytes", random_bytes(size, 500 + size, 3)});
    // Hard inputs for an exhaustive finder: many candidates share the bytes.
    for (const uint32_t gap : {40u, 300u, 2000u})
        inputs.push_back({"broken runs " + std::to_string(gap), broken_runs(40000, 600 + gap, gap)});
    for (const uint32_t period : {2u, 3u, 4u}) {
        for (const uint32_t change : {30u, 700u}) {
            inputs.push_back({"period " + std::to_string(period) + ", change every " + std::to_string(change),
                              short_period(40000, 700 + period, period, change)});
        }
    }
    inputs.push_back({"two values at random", random_bytes(40000, 800, 2)});
    inputs.push_back({"records", records(40000, 801)});
    inputs.push_back({"changed copies", changed_copies(40000, 802, 1500)});
    for (const uint32_t width : {32u, 64u, 100u})
        inputs.push_back({"flat shapes, rows of " + std::to_string(width), flat_shapes(50000, 803 + width, width)});
    // Long chains of four equal bytes whose positions mostly share fewer than
    // eight, then a stretch of bytes whose chains are short, then such chains
    // again: the second part's eight-byte links are made after a gap, some of
    // it within the window.
    for (const uint32_t gap : {3000u, 8100u, 8192u, 8300u, 20000u}) {
        inputs.push_back(
            {"two values around " + std::to_string(gap) + " random bytes",
             concat({random_bytes(12000, 810, 2), random_bytes(gap, 811 + gap), random_bytes(12000, 812, 2)})});
    }
    // Stretches searched in turn along the three-byte chains alone (random
    // bytes) and along the four-byte chains first (bytes of 16 values, runs,
    // two values), each change entering the chains taken up again, some
    // within the window of the stretch before.
    inputs.push_back({"stretches searched in turn both ways",
                      concat({random_bytes(20000, 880), random_bytes(30000, 881, 16), random_bytes(5000, 882),
                              random_bytes(20000, 883, 16), random_bytes(24000, 884), broken_runs(12000, 885, 300),
                              random_bytes(9000, 886), random_bytes(12000, 887, 2), random_bytes(30000, 888),
                              random_bytes(3000, 889, 16)})});
    // Bytes of 16 values, where the four- and three-byte chains are entered
    // in one pass, with runs of one value of 1 to 40 bytes among them, after
    // random bytes, ending at several points of a block and of its last eight
    // positions.
    Bytes sixteen_with_runs = random_bytes(3000, 890);
    std::mt19937 rng(891);
    while (sixteen_with_runs.size() < 41000) {
        const Bytes part = random_bytes(20 + rng() % 200, rng(), 16);
        sixteen_with_runs.insert(sixteen_with_runs.end(), part.begin(), part.end());
        sixteen_with_runs.insert(sixteen_with_runs.end(), 1 + rng() % 40, static_cast<uint8_t>(rng() % 16));
    }
    for (const uint32_t size : {40000u, 40003u, 40006u, 40130u}) {
        inputs.push_back({"16 values and runs, " + std::to_string(size) + " bytes",
                          Bytes(sixteen_with_runs.begin(), sixteen_with_runs.begin() + size)});
    }
    // Runs of one of three values, 8 to 100 bytes long, whose starts the walks
    // find from the bytes or from the run held 8 bytes before, between random
    // bytes (searched along the three-byte chains alone) or bytes of 16 values
    // (along the four-byte chains first); runs of 9000 and 8193 bytes across
    // a turn of the rings and longer than the window.
    for (const uint32_t alphabet : {256u, 16u}) {
        std::mt19937 rng(900 + alphabet);
        const uint32_t lengths[] = {8, 9, 10, 15, 16, 17, 18, 24, 25, 33, 100};
        Bytes bytes;
        for (uint32_t k = 0; bytes.size() < 60000; ++k) {
            const Bytes part = random_bytes(3 + rng() % 28, rng(), alphabet);
            bytes.insert(bytes.end(), part.begin(), part.end());
            const uint32_t length = bytes.size() > 15000 && bytes.size() < 15400   ? 9000
                                    : bytes.size() > 40000 && bytes.size() < 40200 ? 8193
                                                                                   : lengths[k % std::size(lengths)];
            bytes.insert(bytes.end(), length, static_cast<uint8_t>(rng() % 3));
        }
        inputs.push_back({"runs of 8 to 100 bytes, alphabet " + std::to_string(alphabet), bytes});
    }
    // Bursts of 16 values, two blocks long, between gradients whose walks find
    // long runs at once: too short to change how blocks are searched; then a
    // long burst that changes it, and gradients again.
    {
        Bytes gradient;
        for (uint32_t y = 0; y < 48; ++y) {
            for (uint32_t x = 0; x < 64; ++x)
                gradient.push_back(static_cast<uint8_t>(0x30 + x));
        }
        Bytes bytes;
        for (uint32_t k = 0; k < 6; ++k)
            bytes = concat({bytes, gradient, random_bytes(512, 910 + k, 16)});
        inputs.push_back(
            {"short bursts of 16 values between gradients, then a long one",
             concat({bytes, random_bytes(9000, 920, 16), gradient, random_bytes(300, 921, 16), gradient})});
    }
    // Sizes around one, two, four and eight turns of the rings.
    for (const uint32_t size : {16383u, 16384u, 16385u, 32767u, 32768u, 32769u, 65535u, 65536u, 65537u}) {
        inputs.push_back({"pictures, " + std::to_string(size) + " bytes", picture_bytes(size, size)});
        inputs.push_back({"broken runs, " + std::to_string(size) + " bytes", broken_runs(size, size, 500)});
    }
    // A stretch of 40 bytes, D bytes later sixteen copies of it with one byte
    // changed, then the stretch itself: its longest match is the first one,
    // the first position of the window when D is 8192.
    for (const uint32_t distance : {6000u, 8150u, 8192u}) {
        const Bytes stretch = random_bytes(40, 820);
        Bytes changed = stretch;
        changed[20] ^= 0x55;
        Bytes bytes = concat({stretch, random_bytes(distance - 40 - 16 * 48, 821)});
        for (uint32_t k = 0; k < 16; ++k)
            bytes = concat({bytes, changed, random_bytes(8, 830 + k)});
        inputs.push_back(
            {"a stretch " + std::to_string(distance) + " bytes back", concat({bytes, stretch, random_bytes(50, 850)})});
    }
    // The same stretch D bytes back, then 24 groups of its first five bytes
    // with other bytes after them, then one copy with byte 20 changed: the
    // walk meets the copy (20 bytes), then groups that repeat five, and goes
    // on along the eight-byte chain from the copy to the stretch.
    for (const uint32_t distance : {6000u, 8150u, 8192u}) {
        const Bytes stretch = random_bytes(40, 860);
        Bytes changed = stretch;
        changed[20] ^= 0x55;
        Bytes bytes = concat({stretch, random_bytes(distance - 40 - 24 * 16 - 48, 861)});
        for (uint32_t k = 0; k < 24; ++k)
            bytes = concat({bytes, Bytes(stretch.begin(), stretch.begin() + 5), random_bytes(11, 870 + k)});
        bytes = concat({bytes, changed, random_bytes(8, 899)});
        inputs.push_back({"a stretch " + std::to_string(distance) + " bytes back behind groups of its first five",
                          concat({bytes, stretch, random_bytes(50, 900)})});
    }
    // Bytes of 16 values with a stretch of them copied 3000 bytes later: the
    // nearest position of the copy's four bytes is mostly the only one in the
    // window, and the run it repeats is read without a walk: shorter than,
    // as long as and longer than 32 bytes, longer than a match can be, and
    // starting with a run of one value, which is left to the walk.
    for (const uint32_t length : {31u, 32u, 33u, 200u, 1100u}) {
        for (const bool run_first : {false, true}) {
            const Bytes stretch =
                concat({run_first ? repeated(7, 6) : Bytes{}, random_bytes(length, 910 + length, 16)});
            inputs.push_back({"16 values, a stretch of " + std::to_string(stretch.size()) + " copied",
                              concat({random_bytes(12000, 920 + length, 16), stretch, random_bytes(3000, 930, 16),
                                      stretch, random_bytes(2000, 940 + length, 16)})});
        }
    }
    // The window's farthest position, one past it, and nearer.
    for (const uint32_t distance : {3000u, 8192u, 8193u}) {
        for (const uint32_t tail : {0u, 50u}) {
            inputs.push_back({"a stretch " + std::to_string(distance) +
                                  " bytes back behind copies that break off, tail " + std::to_string(tail),
                              behind_broken_copies(random_bytes(300, 960), distance, tail)});
        }
    }
    // Runs of three, in blocks searched along the four-byte chains first, at
    // distances from 3 up to kShortCopyMaxDistance, the nearest of two three
    // bytes apart, and just within and beyond kShortCopyMaxDistance.
    inputs.push_back({"runs of three among rows, near",
                      runs_of_three_among_rows({3, 4, 15, 16, 17, 47, 48, 49, 63, 64, 65, 66, 100, 127, 128, 129})});
    inputs.push_back(
        {"runs of three among rows, far",
         runs_of_three_among_rows({255, 256, 257, 300, 317, 383,  384,  385,  447,  448,  449,  511,  512,  700,
                                   767, 768, 769, 959, 960, 1000, 1008, 1020, 1021, 1022, 1023, 1024, 1025, 1100})});
    return inputs;
}

TEST(StreamTest, SameAsReferenceAndDecodesBack) {
    for (const auto& input : corpus()) {
        const Bytes stream = compressor::compress_bytes(input.bytes);
        EXPECT_EQ(stream, reference_stream(input.bytes)) << input.name;
        const auto decoded = qfs::decode_qfs(stream);
        ASSERT_TRUE(decoded.ok) << input.name << ": " << decoded.error << " at " << decoded.error_offset;
        EXPECT_EQ(decoded.data, input.bytes) << input.name;
    }
}

// Three-byte groups that all fall in one bucket of the index: `count` of them,
// found by trying every group of three bytes.
std::vector<Bytes> same_bucket_triples(uint32_t count) {
    std::vector<Bytes> triples;
    const uint32_t bucket = compressor::hash3(0x414141);
    for (uint32_t three = 0; three < (1u << 24) && triples.size() < count; ++three) {
        if (compressor::hash3(three) == bucket) {
            triples.push_back(
                {static_cast<uint8_t>(three), static_cast<uint8_t>(three >> 8), static_cast<uint8_t>(three >> 16)});
        }
    }
    return triples;
}

// The groups among group_of(0), group_of(1), ... below `tries` whose bucket,
// by hash_of, holds the most of them, whatever the hash's constant.
template <typename Make, typename Hash>
std::vector<Bytes> same_bucket_groups(uint32_t tries, Make group_of, Hash hash_of) {
    std::map<uint32_t, uint32_t> count;
    for (uint32_t rest = 0; rest < tries; ++rest)
        ++count[hash_of(group_of(rest))];
    const uint32_t bucket = std::max_element(count.begin(), count.end(), [](const auto& a, const auto& b) {
                                return a.second < b.second;
                            })->first;
    std::vector<Bytes> groups;
    for (uint32_t rest = 0; rest < tries; ++rest) {
        if (hash_of(group_of(rest)) == bucket) groups.push_back(group_of(rest));
    }
    return groups;
}

// The bytes of `b`, the first in the lowest bits.
uint64_t little_endian(const Bytes& b) {
    uint64_t value = 0;
    for (size_t i = 0; i < b.size(); ++i)
        value |= static_cast<uint64_t>(b[i]) << (8 * i);
    return value;
}

// Four-byte groups that all fall in one bucket of the four-byte chains: "A",
// then any three bytes below 64, so that some share their first three bytes
// and some do not.
std::vector<Bytes> same_bucket_fours() {
    return same_bucket_groups(
        1u << 18,
        [](uint32_t rest) {
            return Bytes{'A', static_cast<uint8_t>(rest & 63), static_cast<uint8_t>((rest >> 6) & 63),
                         static_cast<uint8_t>(rest >> 12)};
        },
        [](const Bytes& b) { return compressor::hash4(static_cast<uint32_t>(little_endian(b))); });
}

// Eight-byte groups that all fall in one bucket of the eight-byte chains:
// "AB", one of four bytes, any two, then "FGH", so that some share their first
// three or four bytes and some do not.
std::vector<Bytes> same_bucket_eights() {
    return same_bucket_groups(
        4u << 16,
        [](uint32_t rest) {
            return Bytes{'A',
                         'B',
                         static_cast<uint8_t>('C' + (rest >> 16)),
                         static_cast<uint8_t>(rest),
                         static_cast<uint8_t>(rest >> 8),
                         'F',
                         'G',
                         'H'};
        },
        [](const Bytes& b) { return compressor::hash8(little_endian(b)); });
}

// Inputs whose positions crowd one chain of the index: groups of three bytes
// of one bucket strung together at random (whole, or cut so that the groups
// overlap), one pair followed by every third byte, and groups of four and of
// eight bytes of one bucket of the four- and eight-byte chains.
TEST(StreamTest, CollidingInputsSameAsReference) {
    std::mt19937 rng(1234);
    struct Case {
        std::string name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    for (const uint32_t count : {2u, 16u, 200u}) {
        const auto triples = same_bucket_triples(count);
        ASSERT_EQ(triples.size(), count);
        Bytes whole;
        Bytes cut;
        while (whole.size() < 30000) {
            const Bytes& t = triples[rng() % count];
            whole.insert(whole.end(), t.begin(), t.end());
            cut.insert(cut.end(), t.begin(), t.begin() + 1 + rng() % 3);
        }
        cases.push_back({std::to_string(count) + " triples of one bucket", whole});
        cases.push_back({std::to_string(count) + " triples of one bucket, cut", cut});
    }
    Bytes pairs;
    while (pairs.size() < 30000) {
        pairs.push_back('P');
        pairs.push_back('Q');
        pairs.push_back(static_cast<uint8_t>(rng() % (rng() % 2 == 0 ? 4 : 256)));
    }
    cases.push_back({"one pair, every third byte", pairs});
    const auto fours = same_bucket_fours();
    ASSERT_GE(fours.size(), 2u);
    // Groups of one bucket strung together, each followed by `tail` bytes of
    // its own out of `alphabet` values, so that the runs differ past the group.
    const auto strung = [&rng](const std::vector<Bytes>& groups, uint32_t tail, uint32_t alphabet) {
        Bytes crowded;
        while (crowded.size() < 30000) {
            const Bytes& g = groups[rng() % groups.size()];
            crowded.insert(crowded.end(), g.begin(), g.end());
            for (uint32_t i = 0; i < tail; ++i)
                crowded.push_back(static_cast<uint8_t>(rng() % alphabet));
        }
        return crowded;
    };
    for (const uint32_t tail : {0u, 2u, 9u})
        cases.push_back({"four-byte groups of one bucket, tails of " + std::to_string(tail), strung(fours, tail, 4)});
    const auto eights = same_bucket_eights();
    ASSERT_GE(eights.size(), 4u);
    for (const uint32_t tail : {0u, 3u, 40u})
        cases.push_back({"eight-byte groups of one bucket, tails of " + std::to_string(tail), strung(eights, tail, 3)});
    // A stretch of four-byte groups of one bucket, with copies that break off
    // sooner, amid such groups: the chains walked past the best runs are
    // crowded with positions of other bytes.
    {
        Bytes stretch;
        while (stretch.size() < 300) {
            const Bytes& g = fours[rng() % fours.size()];
            stretch.insert(stretch.end(), g.begin(), g.end());
        }
        stretch.resize(300);
        cases.push_back({"four-byte groups of one bucket, a stretch behind copies that break off",
                         concat({strung(fours, 1, 4), behind_broken_copies(stretch, 4000, 50), strung(fours, 0, 4)})});
    }
    for (const auto& c : cases) {
        const Bytes stream = compressor::compress_bytes(c.bytes);
        EXPECT_EQ(stream, reference_stream(c.bytes)) << c.name;
        const auto decoded = qfs::decode_qfs(stream);
        ASSERT_TRUE(decoded.ok) << c.name << ": " << decoded.error;
        EXPECT_EQ(decoded.data, c.bytes) << c.name;
    }
}

// An input file that says it holds more than it delivers.
class ShortFile final : public common::InputFile {
  public:
    ShortFile(uint64_t size, size_t delivers) : size_(size), delivers_(delivers) {}
    size_t read(void* buffer, size_t count) override {
        const size_t n = std::min(count, delivers_);
        std::fill_n(static_cast<uint8_t*>(buffer), n, 0x41);
        delivers_ -= n;
        return n;
    }
    bool seek(uint64_t) override { return true; }
    uint64_t position() const override { return 0; }
    uint64_t size() const override { return size_; }

  private:
    uint64_t size_;
    size_t delivers_;
};

std::string load_message(uint64_t size, size_t delivers) {
    compressor::CompressorState state;
    ShortFile file(size, delivers);
    try {
        compressor::load_input(state, file, "IN.FSH");
    } catch (const common::FatalError& error) {
        return error.what();
    }
    return "";
}

TEST(LoadInputTest, ShortReadAndTooLarge) {
    EXPECT_EQ(load_message(10, 4), "BUG FILESIZE 10 4\n");
    EXPECT_EQ(load_message(10, 0), "BUG FILESIZE 10 0\n");
    EXPECT_EQ(load_message(10, 10), "");
    EXPECT_EQ(load_message(16777216, 0), "Error : IN.FSH is too large: a QFS stream holds at most 16777215 bytes.\n");
    EXPECT_EQ(load_message(1ull << 40, 0), "Error : IN.FSH is too large: a QFS stream holds at most 16777215 bytes.\n");
}

}  // namespace

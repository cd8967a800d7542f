#include "qfs/qfs_decoder.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/compressor/test_inputs.h"
#include "tests/qfs/reference_decoder.h"

namespace {

using compressor_test::Bytes;
using qfs::decode_qfs;
using qfs::DecodeFault;

struct GoodCase {
    const char* name;
    Bytes stream;
    Bytes data;
};

Bytes abc_times(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i)
        b.insert(b.end(), {0x41, 0x42, 0x43});
    return b;
}

TEST(QfsDecoderTest, DecodesEveryCommandForm) {
    const GoodCase cases[] = {
        {"empty", {0x10, 0xFB, 0x00, 0x00, 0x00, 0xFC}, {}},
        {"one literal", {0x10, 0xFB, 0x00, 0x00, 0x01, 0xFD, 0x41}, {0x41}},
        {"three literals", {0x10, 0xFB, 0x00, 0x00, 0x03, 0xFF, 0x41, 0x42, 0x43}, {0x41, 0x42, 0x43}},
        {"short copy", {0x10, 0xFB, 0x00, 0x00, 0x06, 0x03, 0x02, 0x41, 0x42, 0x43, 0xFC}, abc_times(2)},
        {"overlapping short copy", {0x10, 0xFB, 0x00, 0x00, 0x0C, 0x1B, 0x02, 0x41, 0x42, 0x43, 0xFC}, abc_times(4)},
        {"long copies of one byte",
         {0x10, 0xFB, 0x00, 0x07, 0xD0, 0xCD, 0x00, 0x00, 0xFF, 0x41, 0xCC, 0x00, 0x00, 0xC6, 0xFC},
         Bytes(2000, 0x41)},
        {"medium copy",
         {0x10, 0xFB, 0x00, 0x00, 0x0F, 0x80 | 8, 0xC0 | 0x00, 0x02, 0x41, 0x42, 0x43, 0xFC},
         abc_times(5)},
        {"literal run", {0x10, 0xFB, 0x00, 0x00, 0x05, 0xE0, 1, 2, 3, 4, 0xFD, 5}, {1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        const auto result = decode_qfs(c.stream);
        EXPECT_TRUE(result.ok) << c.name << ": " << result.error;
        EXPECT_EQ(result.data, c.data) << c.name;
    }
}

TEST(QfsDecoderTest, LongCopyReachesBeyond65536) {
    // 65537 bytes as literal runs, then a copy of 5 bytes from 65537 back.
    const Bytes data = compressor_test::random_bytes(65537, 4);
    const uint32_t size = 65537 + 5;
    Bytes stream = {0x10, 0xFB, static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
                    static_cast<uint8_t>(size)};
    size_t at = 0;
    for (; data.size() - at >= 4;) {
        const size_t run = std::min<size_t>((data.size() - at) / 4 * 4, 112);
        stream.push_back(static_cast<uint8_t>(0xE0 + run / 4 - 1));
        stream.insert(stream.end(), data.begin() + at, data.begin() + at + run);
        at += run;
    }
    ASSERT_EQ(data.size() - at, 1u);
    // long copy, k 1, L 5, D 65537: D-1 = 0x10000 sets bit 4 of the first byte.
    stream.insert(stream.end(), {0xC0 | 0x10 | 1, 0x00, 0x00, 0x00, data[at], 0xFC});
    const auto result = decode_qfs(stream);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), result.data.begin()));
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 5, result.data.begin() + 65537));
}

struct BadCase {
    const char* name;
    Bytes stream;
    DecodeFault fault;
    size_t offset;
};

const BadCase kBadCases[] = {
    {"no bytes at all", {}, DecodeFault::kEndsEarly, 0},
    {"wrong first magic byte", {0x11, 0xFB, 0x00, 0x00, 0x00, 0xFC}, DecodeFault::kWrongMagic, 0},
    {"wrong second magic byte", {0x10, 0xFA, 0x00, 0x00, 0x00, 0xFC}, DecodeFault::kWrongMagic, 1},
    {"wrong magic, short", {0x00}, DecodeFault::kWrongMagic, 0},
    {"header cut off", {0x10, 0xFB, 0x00, 0x00}, DecodeFault::kEndsEarly, 4},
    {"no command", {0x10, 0xFB, 0x00, 0x00, 0x00}, DecodeFault::kEndsEarly, 5},
    {"no end command", {0x10, 0xFB, 0x00, 0x00, 0x04, 0xE0, 1, 2, 3, 4}, DecodeFault::kEndsEarly, 10},
    {"literal run cut off", {0x10, 0xFB, 0x00, 0x00, 0x04, 0xE0, 1, 2}, DecodeFault::kEndsEarly, 5},
    {"end literals cut off", {0x10, 0xFB, 0x00, 0x00, 0x02, 0xFE, 1}, DecodeFault::kEndsEarly, 5},
    {"short copy cut off", {0x10, 0xFB, 0x00, 0x00, 0x04, 0x01}, DecodeFault::kEndsEarly, 5},
    {"medium copy cut off", {0x10, 0xFB, 0x00, 0x00, 0x04, 0x80, 0x00}, DecodeFault::kEndsEarly, 5},
    {"long copy cut off", {0x10, 0xFB, 0x00, 0x00, 0x04, 0xC0, 0x00, 0x00}, DecodeFault::kEndsEarly, 5},
    {"copy literals cut off", {0x10, 0xFB, 0x00, 0x00, 0x06, 0x03, 0x02, 0x41}, DecodeFault::kEndsEarly, 5},
    {"copy of nothing", {0x10, 0xFB, 0x00, 0x00, 0x03, 0x00, 0x00, 0xFC}, DecodeFault::kCopyBeforeStart, 5},
    {"copy one byte too far", {0x10, 0xFB, 0x00, 0x00, 0x04, 0x01, 0x01, 0x41, 0xFC}, DecodeFault::kCopyBeforeStart, 5},
    {"long copy far before",
     {0x10, 0xFB, 0x00, 0x00, 0x06, 0xD1, 0x00, 0x00, 0x00, 0x41, 0xFC},
     DecodeFault::kCopyBeforeStart,
     5},
    {"byte after end", {0x10, 0xFB, 0x00, 0x00, 0x00, 0xFC, 0x00}, DecodeFault::kBytesAfterEnd, 6},
    {"command after end", {0x10, 0xFB, 0x00, 0x00, 0x01, 0xFD, 0x41, 0xFC}, DecodeFault::kBytesAfterEnd, 7},
    {"shorter than header", {0x10, 0xFB, 0x00, 0x00, 0x02, 0xFD, 0x41}, DecodeFault::kSizeMismatch, 5},
    {"literals longer than header", {0x10, 0xFB, 0x00, 0x00, 0x00, 0xFD, 0x41}, DecodeFault::kSizeMismatch, 5},
    {"copy longer than header", {0x10, 0xFB, 0x00, 0x00, 0x04, 0x1D, 0x00, 0x41, 0xFC}, DecodeFault::kSizeMismatch, 5},
    {"run longer than header", {0x10, 0xFB, 0x00, 0x00, 0x02, 0xE0, 1, 2, 3, 4, 0xFC}, DecodeFault::kSizeMismatch, 5},
};

TEST(QfsDecoderTest, RejectsWithReasonAndOffset) {
    for (const auto& c : kBadCases) {
        const auto result = decode_qfs(c.stream);
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_EQ(result.fault, c.fault) << c.name << ": " << result.error;
        EXPECT_EQ(result.error_offset, c.offset) << c.name;
        EXPECT_FALSE(result.error.empty()) << c.name;
        EXPECT_TRUE(result.data.empty()) << c.name;
    }
}

// Every cut of a sound stream is refused, and changed command bytes are
// refused or decoded to exactly the header's size; under the sanitizers this also shows
// that nothing is read or written out of bounds.
TEST(QfsDecoderTest, CutAndDamagedStreamsNeverGoOutOfBounds) {
    const Bytes stream = {0x10, 0xFB, 0x00, 0x07, 0xDA, 0xE0, 1,    2,    3,    4,    0x03, 0x02, 9,
                          8,    7,    0xCD, 0x00, 0x00, 0xFF, 0x41, 0xCC, 0x00, 0x00, 0xC6, 0xFC};
    const auto whole = decode_qfs(stream);
    ASSERT_TRUE(whole.ok) << whole.error;
    ASSERT_EQ(whole.data.size(), 2010u);
    for (size_t cut = 0; cut < stream.size(); ++cut) {
        const auto result = decode_qfs(std::span<const uint8_t>(stream.data(), cut));
        EXPECT_FALSE(result.ok) << "cut at " << cut;
    }
    std::mt19937 rng(17);
    for (int round = 0; round < 3000; ++round) {
        Bytes damaged = stream;
        const int changes = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < changes; ++i)
            damaged[5 + rng() % (damaged.size() - 5)] = static_cast<uint8_t>(rng());
        const auto result = decode_qfs(damaged);
        if (result.ok) {
            const size_t size = (damaged[2] << 16) | (damaged[3] << 8) | damaged[4];
            EXPECT_EQ(result.data.size(), size);
        }
    }
}

// Streams built command by command: literal runs, and copies in the form
// asked for, each with 0 to 3 literals, as any writer of the format may
// produce them (not only the forms MURLOX picks).
class StreamWriter {
  public:
    enum class Form { kShort, kMedium, kLong };

    void literal_run(const Bytes& bytes) {  // 4 to 112 bytes, a multiple of 4
        body_.push_back(static_cast<uint8_t>(0xE0 + bytes.size() / 4 - 1));
        append(bytes);
    }
    void copy(Form form, size_t length, size_t distance, const Bytes& literals) {
        const size_t k = literals.size(), l = length, d = distance - 1;
        if (form == Form::kShort) {
            body_.insert(body_.end(),
                         {static_cast<uint8_t>((d >> 8) << 5 | (l - 3) << 2 | k), static_cast<uint8_t>(d)});
        } else if (form == Form::kMedium) {
            body_.insert(body_.end(), {static_cast<uint8_t>(0x80 | (l - 4)), static_cast<uint8_t>(k << 6 | d >> 8),
                                       static_cast<uint8_t>(d)});
        } else {
            body_.insert(body_.end(),
                         {static_cast<uint8_t>(0xC0 | (d >> 16) << 4 | ((l - 5) >> 8) << 2 | k),
                          static_cast<uint8_t>(d >> 8), static_cast<uint8_t>(d), static_cast<uint8_t>(l - 5)});
        }
        append(literals);
        for (size_t i = 0; i < length; ++i)
            data_.push_back(data_[data_.size() - distance]);
    }
    size_t produced() const { return data_.size(); }
    const Bytes& data() const { return data_; }
    Bytes finish(const Bytes& literals) const {
        const size_t size = data_.size() + literals.size();
        Bytes stream = {0x10, 0xFB, static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
                        static_cast<uint8_t>(size)};
        stream.insert(stream.end(), body_.begin(), body_.end());
        stream.push_back(static_cast<uint8_t>(0xFC + literals.size()));
        stream.insert(stream.end(), literals.begin(), literals.end());
        return stream;
    }

  private:
    void append(const Bytes& bytes) {
        body_.insert(body_.end(), bytes.begin(), bytes.end());
        data_.insert(data_.end(), bytes.begin(), bytes.end());
    }
    Bytes body_, data_;
};

struct FormRange {
    StreamWriter::Form form;
    size_t min_length, max_length, max_distance;
};
const FormRange kForms[] = {
    {StreamWriter::Form::kShort, 3, 10, 1024},
    {StreamWriter::Form::kMedium, 4, 67, 16384},
    {StreamWriter::Form::kLong, 5, 1028, 131072},
};

// A sound stream of `commands` random commands. Half the copies reach back 1
// to 20 bytes, where a copy longer than its distance repeats a pattern.
Bytes random_stream(uint32_t seed, int commands, Bytes* data = nullptr) {
    std::mt19937 rng(seed);
    StreamWriter out;
    auto some_bytes = [&](size_t n) {
        return compressor_test::random_bytes(n, static_cast<uint32_t>(rng()), 1 + rng() % 256);
    };
    for (int i = 0; i < commands; ++i) {
        if (out.produced() == 0 || rng() % 8 == 0) {
            out.literal_run(some_bytes(4 * (1 + rng() % 28)));
            continue;
        }
        const FormRange& f = kForms[rng() % 3];
        const size_t length = f.min_length + rng() % (f.max_length - f.min_length + 1);
        const size_t reach = std::min(f.max_distance, out.produced());
        const size_t distance = 1 + (rng() % 2 ? rng() % std::min<size_t>(20, reach) : rng() % reach);
        out.copy(f.form, length, distance, some_bytes(rng() % 4));
    }
    const Bytes end = some_bytes(rng() % 4);
    if (data) {
        *data = out.data();
        data->insert(data->end(), end.begin(), end.end());
    }
    return out.finish(end);
}

void expect_same_as_reference(std::span<const uint8_t> stream, const std::string& what) {
    const qfs::DecodeResult expected = qfs_test::reference_decode(stream);
    const qfs::DecodeResult result = decode_qfs(stream);
    EXPECT_EQ(result.ok, expected.ok) << what << ": " << result.error;
    EXPECT_EQ(result.fault, expected.fault) << what;
    EXPECT_EQ(result.error, expected.error) << what;
    EXPECT_EQ(result.error_offset, expected.error_offset) << what;
    EXPECT_TRUE(result.data == expected.data) << what;
}

// Every distance from 1 to 40 with every length of the medium form and some
// long ones, then the same with the copies right before the end command,
// where the decoder takes its last commands one careful step at a time.
TEST(QfsDecoderTest, OverlappingCopiesRepeatTheirPattern) {
    for (const bool at_the_end : {false, true}) {
        for (size_t distance = 1; distance <= 40; ++distance) {
            StreamWriter out;
            out.literal_run(compressor_test::random_bytes(40, static_cast<uint32_t>(distance)));
            for (size_t length = 4; length <= 67; ++length)
                out.copy(StreamWriter::Form::kMedium, length, distance, {});
            for (const size_t length : {68, 100, 257, 1028})
                out.copy(StreamWriter::Form::kLong, length, distance, {7});
            if (!at_the_end) out.literal_run(Bytes(112, 9));
            const Bytes stream = out.finish({1, 2});
            const auto result = decode_qfs(stream);
            ASSERT_TRUE(result.ok) << result.error;
            Bytes expected = out.data();
            expected.insert(expected.end(), {1, 2});
            EXPECT_TRUE(result.data == expected) << "distance " << distance << (at_the_end ? ", at the end" : "");
        }
    }
}

TEST(QfsDecoderTest, SoundStreamsDecodeAsTheReference) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        const int commands = static_cast<int>(seed * seed);  // 1 to 3600 commands
        Bytes data;
        const Bytes stream = random_stream(seed, commands, &data);
        const auto result = decode_qfs(stream);
        ASSERT_TRUE(result.ok) << "seed " << seed << ": " << result.error;
        EXPECT_TRUE(result.data == data) << "seed " << seed;
    }
}

// Damage anywhere in a stream, near its start, deep inside or in its last
// commands, is refused with the reference's fault, message and offset (or,
// where the damaged bytes still make a sound stream, decoded as it would).
TEST(QfsDecoderTest, DamagedStreamsFailAsTheReference) {
    std::mt19937 rng(5);
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const Bytes stream = random_stream(seed, static_cast<int>(seed * 20));
        for (int round = 0; round < 60; ++round) {
            Bytes damaged = stream;
            const std::string what = "seed " + std::to_string(seed) + ", round " + std::to_string(round);
            switch (round % 4) {
                case 0:  // some bytes changed
                    for (int i = 0; i < 1 + round % 3; ++i)
                        damaged[5 + rng() % (damaged.size() - 5)] = static_cast<uint8_t>(rng());
                    break;
                case 1:  // cut off
                    damaged.resize(rng() % damaged.size());
                    break;
                case 2:  // another size in the header
                    damaged[2 + rng() % 3] ^= static_cast<uint8_t>(1 << rng() % 8);
                    break;
                default:  // a copy reaching farther back
                    damaged[5 + rng() % (damaged.size() - 5)] |= 0x60;
                    break;
            }
            expect_same_as_reference(damaged, what);
        }
    }
}

}  // namespace

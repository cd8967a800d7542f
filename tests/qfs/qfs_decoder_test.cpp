#include "qfs/qfs_decoder.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/compressor/test_inputs.h"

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

}  // namespace

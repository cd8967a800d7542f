#include "compressor/command_encoder.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/error.h"
#include "tests/compressor/test_inputs.h"

namespace {

using compressor::CompressorState;
using compressor_test::Bytes;

struct Encoder {
    explicit Encoder(const Bytes& input) : state(std::make_unique<CompressorState>()) {
        state->resize_input(static_cast<uint32_t>(input.size()));
        std::copy(input.begin(), input.end(), state->input_buf.begin());
        state->out_file = &sink;
    }
    // Passes over `literals` bytes, then emits a copy of length/distance.
    void emit(uint32_t literals, uint32_t length, uint32_t distance) {
        state->encode_pos += literals;
        state->bestlen = length;
        state->bestoffs = distance;
        compressor::emit_command(*state);
    }
    common::MemorySink sink;
    std::unique_ptr<CompressorState> state;
};

struct CopyCase {
    uint32_t length;
    uint32_t distance;
    uint32_t k;
    Bytes command;  // from the bit layouts of the three copy forms
};

const CopyCase kCopyCases[] = {
    {3, 3, 3, {0x03, 0x02}},  // short: k 3, L 3, D 3
    {9, 3, 3, {0x1B, 0x02}},  // short: k 3, L 9, D 3
    {3, 1, 0, {0x00, 0x00}},
    {10, 1024, 2, {0x7E, 0xFF}},        // short at both limits: D-1 = 0x3FF, L-3 = 7
    {3, 257, 1, {0x21, 0x00}},          // D-1 = 0x100: bit 8 goes to bit 5
    {4, 1025, 1, {0x80, 0x44, 0x00}},   // length 4 beyond 1024: medium
    {10, 1025, 0, {0x86, 0x04, 0x00}},  // medium: L-4 = 6, D-1 = 0x400
    {11, 1, 0, {0x87, 0x00, 0x00}},     // length 11 at distance 1: medium
    {67, 16384, 3, {0xBF, 0xFF, 0xFF}},
    {68, 1, 0, {0xC0, 0x00, 0x00, 0x3F}},  // length 68: long whatever the distance
    {68, 8192, 1, {0xC1, 0x1F, 0xFF, 0x3F}},
    {1028, 1, 1, {0xCD, 0x00, 0x00, 0xFF}},  // long: k 1, L 1028, D 1
    {971, 1, 0, {0xCC, 0x00, 0x00, 0xC6}},   // long: k 0, L 971, D 1
    {1028, 8192, 2, {0xCE, 0x1F, 0xFF, 0xFF}},
    {261, 300, 3, {0xC7, 0x01, 0x2B, 0x00}},  // L-5 = 0x100, D-1 = 0x12B
};

TEST(CommandEncoderTest, CopyFormsFollowTheBitLayouts) {
    for (const auto& c : kCopyCases) {
        const Bytes input = compressor_test::random_bytes(c.k + c.length, 5);
        Encoder encoder(input);
        encoder.emit(c.k, c.length, c.distance);
        Bytes expected = c.command;
        expected.insert(expected.end(), input.begin(), input.begin() + c.k);
        EXPECT_EQ(encoder.sink.bytes, expected) << "L " << c.length << " D " << c.distance << " k " << c.k;
        EXPECT_EQ(encoder.state->encode_pos, c.k + c.length);
        EXPECT_EQ(encoder.state->literal_start, c.k + c.length);
    }
}

TEST(CommandEncoderTest, PendingLiteralsGoOutInRunsOfUpTo112) {
    struct Case {
        uint32_t pending;
        std::vector<uint32_t> runs;  // literal run lengths, then the end command carries the rest
    };
    const Case cases[] = {{0, {}},
                          {1, {}},
                          {3, {}},
                          {4, {4}},
                          {7, {4}},
                          {112, {112}},
                          {115, {112}},
                          {116, {112, 4}},
                          {117, {112, 4}},
                          {227, {112, 112}},
                          {300, {112, 112, 76}}};
    for (const auto& c : cases) {
        const Bytes input = compressor_test::random_bytes(c.pending, 6);
        Encoder encoder(input);
        encoder.emit(c.pending, 0, 0);
        Bytes expected;
        size_t at = 0;
        for (uint32_t run : c.runs) {
            expected.push_back(static_cast<uint8_t>(0xE0 + run / 4 - 1));
            expected.insert(expected.end(), input.begin() + at, input.begin() + at + run);
            at += run;
        }
        expected.push_back(static_cast<uint8_t>(0xFC + (c.pending - at)));
        expected.insert(expected.end(), input.begin() + at, input.end());
        EXPECT_EQ(encoder.sink.bytes, expected) << c.pending << " pending";
        EXPECT_EQ(encoder.state->literal_start, c.pending);
    }
}

TEST(CommandEncoderTest, CopyAfterLiteralRunsCarriesTheLastFew) {
    const Bytes input = compressor_test::random_bytes(130, 8);
    Encoder encoder(input);
    encoder.emit(122, 8, 100);  // 112 + 8 in runs, then k = 2 with the copy
    ASSERT_EQ(encoder.sink.bytes.size(), 1 + 112 + 1 + 8 + 2 + 2u);
    EXPECT_EQ(encoder.sink.bytes[0], 0xFB);
    EXPECT_EQ(encoder.sink.bytes[113], 0xE1);
    const size_t copy_at = 1 + 112 + 1 + 8;
    EXPECT_EQ(encoder.sink.bytes[copy_at], ((99 >> 8) << 5) | (5 << 2) | 2);
    EXPECT_EQ(encoder.sink.bytes[copy_at + 1], 99);
    EXPECT_EQ(encoder.sink.bytes[copy_at + 2], input[120]);
    EXPECT_EQ(encoder.sink.bytes[copy_at + 3], input[121]);
    EXPECT_EQ(encoder.state->encode_pos, 130u);
}

// Beyond what any form holds: the guard ends the run with its message; the
// literal runs already went out, the position stays.
TEST(CommandEncoderTest, GuardRefusesWhatNoFormHolds) {
    struct Case {
        uint32_t length;
        uint32_t distance;
    };
    for (const Case c : {Case{1029, 1}, Case{68, 8193}, Case{11, 16385}, Case{5, 20000}}) {
        const Bytes input = compressor_test::random_bytes(6 + 1029, 9);
        Encoder encoder(input);
        encoder.state->encode_pos = 6;
        encoder.state->bestlen = c.length;
        encoder.state->bestoffs = c.distance;
        try {
            compressor::emit_command(*encoder.state);
            ADD_FAILURE() << "no guard for " << c.length << "/" << c.distance;
        } catch (const common::FatalError& error) {
            EXPECT_EQ(std::string(error.what()),
                      common::format("What happened ? bestlen = %u bestoffs = %u\n", c.length, c.distance));
        }
        EXPECT_EQ(encoder.sink.bytes.size(), 5u) << "the run of 4 literals only";
        EXPECT_EQ(encoder.state->encode_pos, 6u);
        EXPECT_EQ(encoder.state->literal_start, 4u);
    }
}

}  // namespace

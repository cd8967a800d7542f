#include "compressor/command_encoder.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/error.h"
#include "compressor/driver.h"
#include "tests/compressor/reference_compressor.h"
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
    // Passes over `literals` bytes, then emits a copy of length/distance, and
    // flushes the block into `sink`.
    void emit(uint32_t literals, uint32_t length, uint32_t distance) {
        state->encode_pos += literals;
        state->bestlen = length;
        state->bestoffs = distance;
        compressor::emit_command(*state, block);
        block.flush();
    }
    common::MemorySink sink;
    compressor::OutputBlock block{sink};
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
    for (const auto& c : compressor_test::kLiteralRunCases) {
        const Bytes input = compressor_test::random_bytes(c.size, 6);
        Encoder encoder(input);
        encoder.emit(c.size, 0, 0);
        // The encoder writes the commands after the header.
        Bytes expected = compressor_test::literal_stream(input);
        EXPECT_EQ(compressor_test::literal_runs_of(expected), compressor_test::expected_runs(c)) << c.size;
        expected.erase(expected.begin(), expected.begin() + 5);
        EXPECT_EQ(encoder.sink.bytes, expected) << c.size << " pending";
        EXPECT_EQ(encoder.state->literal_start, c.size);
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
            compressor::emit_command(*encoder.state, encoder.block);
            ADD_FAILURE() << "no guard for " << c.length << "/" << c.distance;
        } catch (const common::FatalError& error) {
            EXPECT_EQ(std::string(error.what()),
                      common::format("What happened ? bestlen = %u bestoffs = %u\n", c.length, c.distance));
        }
        // The block was flushed before the message.
        EXPECT_EQ(encoder.sink.bytes.size(), 5u) << "the run of 4 literals only";
        EXPECT_EQ(encoder.state->encode_pos, 6u);
        EXPECT_EQ(encoder.state->literal_start, 4u);
    }
}

// A sink that keeps every write apart.
struct PieceSink final : common::ByteSink {
    void write(std::span<const uint8_t> data) override { pieces.emplace_back(data.begin(), data.end()); }
    uint64_t position() const override { return 0; }
    std::vector<Bytes> pieces;
};

// The stream reaches the sink in the header's write, then in pieces of at
// least OutputBlock::kFill bytes but the last; together they are the stream.
TEST(CommandEncoderTest, CommandsReachTheSinkInLargePieces) {
    for (const size_t size : {size_t{0}, size_t{1000}, size_t{300000}}) {
        const Bytes input = compressor_test::random_bytes(size, 12, 64);
        auto state = std::make_unique<CompressorState>();
        state->resize_input(static_cast<uint32_t>(size));
        std::copy(input.begin(), input.end(), state->input_buf.begin());
        PieceSink sink;
        state->out_file = &sink;
        compressor::compress(*state, compressor::Progress::kSilent);
        ASSERT_GE(sink.pieces.size(), 2u) << size;
        EXPECT_EQ(sink.pieces[0].size(), 5u) << size;
        Bytes stream;
        for (size_t i = 0; i < sink.pieces.size(); ++i) {
            if (i != 0 && i + 1 != sink.pieces.size()) {
                EXPECT_GE(sink.pieces[i].size(), compressor::OutputBlock::kFill) << size << " piece " << i;
            }
            stream.insert(stream.end(), sink.pieces[i].begin(), sink.pieces[i].end());
        }
        if (size == 300000) {
            EXPECT_GE(sink.pieces.size(), 4u);
        }
        EXPECT_EQ(stream, compressor_test::reference_stream(input)) << size;
    }
}

}  // namespace

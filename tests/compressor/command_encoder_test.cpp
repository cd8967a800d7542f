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

// Every count of pending literals, up to past two of the longest runs, with
// the input ending right after them (the end command) or after the copy that
// follows: the runs and the literals a command carries are copied in pieces
// that may read past the input into its spare bytes.
TEST(CommandEncoderTest, LiteralsOfEveryCountBeforeACopyOrTheEnd) {
    for (uint32_t count = 0; count <= 2 * formats::kLongestLiteralRun + 16; ++count) {
        const Bytes literals = compressor_test::random_bytes(count, 13);
        // The end command's stream: the runs, then 0xFC + k and the last k.
        Bytes expected = compressor_test::literal_stream(literals);
        expected.erase(expected.begin(), expected.begin() + 5);
        {
            Encoder encoder(literals);
            encoder.emit(count, 0, 0);
            EXPECT_EQ(encoder.sink.bytes, expected) << count << " then the end";
        }
        // A short copy of 3 from 1 back takes the end command's place and
        // carries the same k literals: 000000kk 00000000.
        const uint32_t k = count % 4;
        Bytes input = literals;
        input.insert(input.end(), 3, 0x55);
        Encoder encoder(input);
        encoder.emit(count, 3, 1);
        Bytes with_copy = expected;
        const size_t command_at = with_copy.size() - 1 - k;
        with_copy[command_at] = static_cast<uint8_t>(k);
        with_copy.insert(with_copy.begin() + static_cast<std::ptrdiff_t>(command_at) + 1, 0x00);
        EXPECT_EQ(encoder.sink.bytes, with_copy) << count << " then a copy";
        EXPECT_EQ(encoder.state->encode_pos, count + 3);
    }
}

// Commands that start at every offset of the last few bytes before the block
// fills (each is stored with a word of eight bytes into the room after it),
// and literal runs of 112 there: the stream that reaches the sink is the
// commands' bytes in order.
TEST(CommandEncoderTest, CommandsAroundTheBlocksFill) {
    constexpr uint32_t kCopy = 68;  // a long copy: 110000kk 00000000 00000000 00111111
    const uint32_t commands = compressor::OutputBlock::kFill / 7 + 40;
    const Bytes input =
        compressor_test::random_bytes(32 + commands * (3 + kCopy) + 4 * (formats::kLongestLiteralRun + 3), 14);
    for (uint32_t lead = 0; lead < 16; ++lead) {
        Encoder encoder(input);
        Bytes expected;
        const auto emit = [&](uint32_t literals, uint32_t length, uint32_t distance, const Bytes& command) {
            const uint32_t at = encoder.state->encode_pos;
            encoder.state->encode_pos += literals;
            encoder.state->bestlen = length;
            encoder.state->bestoffs = distance;
            compressor::emit_command(*encoder.state, encoder.block);
            expected.insert(expected.end(), command.begin(), command.end());
            expected.insert(expected.end(), input.begin() + at, input.begin() + at + literals);
        };
        // 2 * (lead / 2) + 3 * (lead % 2) bytes first: every offset from 0 to 16.
        for (uint32_t i = 0; i < lead / 2; ++i)
            emit(0, 3, 1, {0x00, 0x00});                          // short copy, k 0
        if (lead % 2 == 1) emit(0, 4, 1025, {0x80, 0x04, 0x00});  // medium copy, k 0, D-1 = 0x400
        // Seven bytes each: the long copy and its three literals.
        for (uint32_t i = 0; i < commands; ++i)
            emit(3, kCopy, 1, {0xC3, 0x00, 0x00, 0x3F});
        // Literal runs across the next fill, then the end.
        for (uint32_t i = 0; i < 4; ++i) {
            Bytes run = {0xFB};
            run.insert(run.end(), input.begin() + encoder.state->encode_pos,
                       input.begin() + encoder.state->encode_pos + formats::kLongestLiteralRun);
            emit(formats::kLongestLiteralRun, 3, 1, {});
            expected.erase(expected.end() - formats::kLongestLiteralRun, expected.end());
            run.insert(run.end(), {0x00, 0x00});
            expected.insert(expected.end(), run.begin(), run.end());
        }
        emit(0, 0, 0, {0xFC});
        encoder.block.flush();
        ASSERT_EQ(encoder.sink.bytes.size(), expected.size()) << "lead " << lead;
        EXPECT_EQ(encoder.sink.bytes, expected) << "lead " << lead;
    }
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

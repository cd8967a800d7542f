// emit_command: writes the pending literals and one copy command, or the end
// command, to the QFS stream.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/byte_sink.h"
#include "compressor/compressor_state.h"
#include "compressor/words.h"

namespace compressor {

// The stream's commands on their way to a sink: emit_command stores them here
// with plain stores, and they go to the sink in pieces of kFill bytes or a
// little more, and at flush(). Nothing is written when the block is dropped,
// so a fatal error that unwinds past it does not write to a failed file.
class OutputBlock {
  public:
    static constexpr size_t kFill = 1 << 16;  // bytes held before they go out
    static constexpr size_t kRoom = 128;      // bytes one room() may take

    explicit OutputBlock(common::ByteSink& out) : out_(out), bytes_(kFill + kRoom), next_(bytes_.data()) {}
    OutputBlock(const OutputBlock&) = delete;
    OutputBlock& operator=(const OutputBlock&) = delete;

    // Where the next at most kRoom bytes go; used(end) takes them.
    uint8_t* room() {
        if (next_ >= bytes_.data() + kFill) flush();
        return next_;
    }
    void used(uint8_t* end) { next_ = end; }
    // Writes what the block holds to the sink.
    void flush() {
        const size_t size = static_cast<size_t>(next_ - bytes_.data());
        next_ = bytes_.data();
        if (size != 0) out_.write(std::span<const uint8_t>(bytes_.data(), size));
    }

  private:
    common::ByteSink& out_;
    std::vector<uint8_t> bytes_;
    uint8_t* next_;
};

// The end of a copy that no form holds: flushes `out`, then fails with
// "What happened ? bestlen = %d bestoffs = %d\n".
[[noreturn]] void fail_copy(OutputBlock& out, uint32_t length, uint32_t distance);

// A literal run is copied 16 bytes at a time: the last piece may read up to
// 12 bytes past the run, into the spare bytes after the input, and write them
// into the room after the run.
constexpr uint32_t kPiece = 16;
static_assert(formats::kLongestLiteralRun % kPiece == 0 && 1 + formats::kLongestLiteralRun <= OutputBlock::kRoom);
static_assert(kSpareBytes >= kPiece - 4);
// A copy command goes out as one word of eight bytes: its two to four bytes,
// then the four bytes at literal_start, of which the command keeps 0 to 3.
static_assert(8 <= OutputBlock::kRoom);

// Writes the literals pending from literal_start up to encode_pos, in literal
// runs of up to 112 bytes, then either the copy of bestlen bytes from bestoffs
// back (carrying the last 0 to 3 literals; encode_pos and literal_start move
// past the copy) or, when bestlen is 0, the end command with those literals.
// The bytes go to `out`. A copy that no form holds is fatal: the block is
// flushed, then "What happened ? bestlen = %d bestoffs = %d\n". Defined here, so
// that the driver's loop, which calls it for every command, has it inline.
[[gnu::always_inline]] inline void emit_command(CompressorState& state, OutputBlock& out) {
    const uint8_t* const buf = state.input_buf.data();

    while (state.encode_pos - state.literal_start >= 4) {
        const uint32_t run = std::min((state.encode_pos - state.literal_start) / 4 * 4, formats::kLongestLiteralRun);
        uint8_t* p = out.room();
        *p++ = static_cast<uint8_t>(formats::kLiteralRun + run / 4 - 1);
        const uint8_t* from = buf + state.literal_start;
        for (uint32_t i = 0; i < run; i += kPiece)
            std::memcpy(p + i, from + i, kPiece);
        out.used(p + run);
        state.literal_start += run;
    }
    const uint32_t k = state.encode_pos - state.literal_start;
    const uint32_t length = state.bestlen;
    const uint32_t distance = state.bestoffs;
    uint8_t* p = out.room();

    if (length == 0) {
        *p++ = static_cast<uint8_t>(formats::kEndCommand + k);
        std::memcpy(p, buf + state.literal_start, k);
        out.used(p + k);
        state.literal_start = state.encode_pos;
        return;
    }
    uint64_t command = 0;
    uint32_t size = 0;  // bytes of the command
    if (length >= 3 && length <= formats::kShortCopyMaxLength && distance >= 1 &&
        distance <= formats::kShortCopyMaxDistance) {
        // short copy: 0ddlllkk dddddddd
        const uint32_t d = distance - 1;
        command = ((d >> 8) << 5) | ((length - 3) << 2) | k | (d & 0xFF) << 8;
        size = 2;
    } else if (length >= 4 && length <= formats::kMediumCopyMaxLength && distance >= 1 &&
               distance <= formats::kMediumCopyMaxDistance) {
        // medium copy: 10llllll kkdddddd dddddddd
        const uint32_t d = distance - 1;
        command = (formats::kMediumCopy | (length - 4)) | ((k << 6) | (d >> 8)) << 8 | (d & 0xFF) << 16;
        size = 3;
    } else if (length >= 5 && length <= kMaxMatch && distance >= 1 && distance <= kMatchWindow) {
        // long copy: 110dllkk dddddddd dddddddd llllllll
        const uint32_t d = distance - 1;
        const uint32_t l = length - 5;
        command = (formats::kLongCopy | ((d >> 16) << 4) | ((l >> 8) << 2) | k) | ((d >> 8) & 0xFF) << 8 |
                  (d & 0xFF) << 16 | (l & 0xFF) << 24;
        size = 4;
    } else {
        fail_copy(out, length, distance);
    }
    // The copy starts at encode_pos, below input_size, so the four bytes from
    // literal_start lie within input_buf.
    store64(p, command | static_cast<uint64_t>(load32(buf + state.literal_start)) << (8 * size));
    out.used(p + size + k);

    state.encode_pos += length;
    state.literal_start = state.encode_pos;
}

}  // namespace compressor

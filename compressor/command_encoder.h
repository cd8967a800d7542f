// emit_command: writes the pending literals and one copy command, or the end
// command, to the QFS stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/byte_sink.h"
#include "compressor/compressor_state.h"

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

// Writes the literals pending from literal_start up to encode_pos, in literal
// runs of up to 112 bytes, then either the copy of bestlen bytes from bestoffs
// back (carrying the last 0 to 3 literals; encode_pos and literal_start move
// past the copy) or, when bestlen is 0, the end command with those literals.
// The bytes go to `out`. A copy that no form holds is fatal: the block is
// flushed, then "What happened ? bestlen = %d bestoffs = %d\n".
void emit_command(CompressorState& state, OutputBlock& out);

}  // namespace compressor

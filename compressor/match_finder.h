// find_match: the longest earlier run, at most kMatchWindow bytes back, that
// repeats the bytes at a position, found through an index of earlier positions.
#pragma once

#include <cstdint>

#include "compressor/command_encoder.h"
#include "compressor/compressor_state.h"

namespace compressor {

// Sets state.bestlen and state.bestoffs for the position `index` (< input_size):
// the longest run (at most kMaxMatch bytes and the bytes that remain) among the
// earlier positions within kMatchWindow that share its first three bytes, the
// nearest of equally long ones; both 0 without such a position. Returns 0 when
// there is none, else bestlen.
//
// Queries go in increasing order: every position before `index` is entered
// into state.index on the way, whether it was queried or not.
uint32_t find_match(CompressorState& state, uint32_t index);

// Whether the driver writes a copy for a match of `bestlen` bytes `bestoffs` back.
bool accept_match(uint32_t bestlen, uint32_t bestoffs);

// The driver's loop from state.encode_pos up to `until`: queries the positions
// in order as find_match does, passes over those whose result accept_match
// does not take, and writes each match it takes with emit_command, until
// encode_pos reaches `until` or passes it inside a match. The literals passed
// over stay pending. It lives beside the finder, so that the search of every
// position is compiled into the loop.
void encode_until(CompressorState& state, OutputBlock& out, uint32_t until);

// The buckets of the index for three bytes (b0 | b1 << 8 | b2 << 16), four
// and eight bytes (the first in the lowest bits), below 1 << kHash3Bits,
// 1 << kHash4Bits and 1 << kHash8Bits.
uint32_t hash3(uint32_t three);
uint32_t hash4(uint32_t four);
uint32_t hash8(uint64_t eight);

}  // namespace compressor

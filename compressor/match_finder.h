// find_match: the longest earlier run, at most kMatchWindow bytes back, that
// repeats the bytes at a position, found through an index of earlier positions.
#pragma once

#include <cstdint>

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

// Queries from, from + 1, ... below `until` as find_match does and returns the
// first position whose result accept_match takes, with that result in
// state.bestlen and state.bestoffs; `until` (bestlen and bestoffs 0) when none
// is taken. Every position before from is entered or lies before a query's result.
uint32_t find_accepted_match(CompressorState& state, uint32_t from, uint32_t until);

// The buckets of the index for three bytes (b0 | b1 << 8 | b2 << 16), four
// and eight bytes (the first in the lowest bits), below 1 << kHash3Bits,
// 1 << kHash4Bits and 1 << kHash8Bits.
uint32_t hash3(uint32_t three);
uint32_t hash4(uint32_t four);
uint32_t hash8(uint64_t eight);

}  // namespace compressor

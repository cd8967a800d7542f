// find_match: the longest earlier run, at most kMatchWindow bytes back, that
// repeats the bytes at a position, found through prev_distance.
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
// Queries go in increasing order, each at the previous index + 1 or + bestlen:
// the entries of prev_distance are only right for the positions of the present
// window under that order.
uint32_t find_match(CompressorState& state, uint32_t index);

}  // namespace compressor

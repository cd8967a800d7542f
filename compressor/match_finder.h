// The match finder as the driver runs it: the positions of the input in order,
// each answered with the longest earlier run at most kMatchWindow bytes back
// that repeats its bytes, and the first whose match the driver takes.
#pragma once

#include <cstdint>
#include <memory>

#include "compressor/command_encoder.h"
#include "compressor/compressor_state.h"

namespace compressor {

// Whether the driver writes a copy for a match of `bestlen` bytes `bestoffs` back.
bool accept_match(uint32_t bestlen, uint32_t bestoffs);

struct FinderTables;

// The index of earlier positions (match_index.h) and the block policy's
// state (block_policy.h) of one run over state.input_buf.
class MatchFinder {
  public:
    MatchFinder();
    ~MatchFinder();
    MatchFinder(const MatchFinder&) = delete;
    MatchFinder& operator=(const MatchFinder&) = delete;

    // Queries from, from + 1, ... below `until` (<= input_size) and returns the
    // first position whose match accept_match takes, with that match in
    // state.bestlen and state.bestoffs: the longest run (at most kMaxMatch
    // bytes and the bytes that remain) among the earlier positions within
    // kMatchWindow that share its first three bytes, the nearest of equally
    // long ones. Returns `until`, with bestlen and bestoffs 0, when no match
    // is taken. Calls go in increasing order: the next one starts at the
    // position returned plus 1, or plus its bestlen, or at `until`.
    uint32_t find_accepted_match(CompressorState& state, uint32_t from, uint32_t until);

    // The driver's loop from state.encode_pos up to `until`: each match that
    // find_accepted_match returns is written with emit_command, until
    // encode_pos reaches `until` or passes it inside a match. The literals
    // passed over stay pending. The search of every position and the encoder
    // are compiled into this loop.
    void encode_until(CompressorState& state, OutputBlock& out, uint32_t until);

  private:
    std::unique_ptr<FinderTables> tables_;
};

}  // namespace compressor

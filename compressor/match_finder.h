// The match finder as the driver runs it: the positions of the input in order,
// each answered with the longest earlier run at most kMatchWindow bytes back
// that repeats its bytes, and the first whose match the driver takes.
//
// The finder reads top-down: match_index.h (the chains, what a link means, the
// window invariant, why each pruning rule keeps the result exact),
// match_walk.h (the walks), block_policy.h (every threshold and the counts
// that choose how a block is searched), match_finder.cpp (this loop).
//
// The heuristics kept, each measured by removing it alone: the speed without
// it over the speed with it, median of 3 to 8 rounds taken in turns with the
// finder as it is, in process, on the twelve banks DRAVOSK writes from three
// generated CDs and on the bench's corpus. This host's runs spread by about
// 0.7-1.3 round to round; a heuristic whose effect stayed inside that on every
// input was removed (the read of a lone four-byte candidate, a 64-bit product
// for the four-byte hash: 0.93-1.10 everywhere). The scan of the first queries
// of a block for a run of three, removed so too, came back when both versions
// ran in one process in turns, whose rounds spread by 1-2%.
//
//   heuristic                      spares                              without it
//   four-byte chains first         the walks over short runs of three  banks 0.58-0.80, texture bank
//     (crowded blocks)             bytes in noise-like pictures        0.67, two values 0.44
//   three-byte chains alone        entering the four-byte chains       random bytes 0.74 (banks
//     (sparse blocks)              where walks are short anyway        0.86-1.09: they are crowded)
//   run skipping                   every candidate of a run of one     broken runs 0.01, banks with
//                                  value                               runs 0.72-0.85 (1.1-1.2 on
//                                                                      the others, two values 1.6)
//   a run's shifted walk           the earlier runs followed by other  runs broken every 8-40 bytes
//                                  bytes than the queried one          0.04 (banks 0.84-1.20,
//                                                                      broken runs 1.09; measured
//                                                                      with the best's end always:
//                                                                      from the run's end, below
//                                                                      kShiftPastBest, the banks
//                                                                      1.01-1.34 as fast as that)
//   period skipping                every candidate of a stretch of a   period 2 0.08-0.11, periods 3
//     (periods 2-8, asked after    period of 2-8 bytes but one, and    and 4 0.12-0.19, period 2
//     16 candidates; no shifted    those past the byte that breaks it  changed every 64 bytes 0.05
//     walk into a stretch)                                             (banks and texture bank 0-2%,
//                                                                      text 5% fewer instructions)
//   eight-byte chain               candidates that repeat fewer than   two values 0.29 (banks
//                                  eight bytes on a long chain         1.00-1.11 before it was held
//                                                                      back as below)
//   the eight-byte chain held      entering it, up to a window at a    banks 0.86-0.99 (cachegrind:
//     back to kLongChain where     time, for walks that end soon       text 5% and broken copies 9%
//     not entered                  after kShortChain candidates        more instructions)
//   shifted walk                   candidates nearer than a best of    texture bank 0.91, two values
//                                  16 bytes or more                    0.96 (every round below 1)
//   a shifted walk past a value    the chain of four bytes of one      banks 0.57-0.96 (cachegrind:
//     repeated                     value, which holds every position   broken runs 15% and runs of
//                                  of its runs (pictures of a few      8-40 13% more instructions;
//                                  flat colours)                       the rest the same)
//   the first queries for a run    entering the three-byte chains,     banks 0.95-0.96, texture bank
//     of three answered by         and the positions before the        0.99 (copies that break off
//     comparing bytes              block, for a few queries            1.09, whose scans find none)
//     (kScannedQueries)
//   a sparse query's lone          the walk of a query whose only      random bytes 0.89, text 0.97,
//     candidate of other bytes     candidate is a collision of the     banks 0.99 (one value 1.03-
//     (none_sparse)                three-byte hash                     1.08, broken runs 1.04)
//   group reject                   queries whose links show nothing    random bytes 0.90, two values
//                                  to take, eight at once              0.90 (banks 0.99-1.08)
//   eight-at-once entering         a branch and a shift a position     random bytes 0.94, texture
//                                                                      bank 0.92 (period 2 1.69)
//   both chains in one pass        reading and testing a position      texture bank 0.97-0.98 and 5%
//     (busy crowded blocks)        twice where about every other       more instructions (the rest
//                                  query asks for a run of three       within the spread)
//
// The two ways of searching a block were decided on the converted banks: the
// policy searches them along the four-byte chains first, and the three-byte
// chains alone run them at 0.58-0.80 of that speed; the three-byte way stays
// for random-like data, where the four-byte chains first cost a quarter.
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
    // The tables sized for an input of `input_size` bytes.
    explicit MatchFinder(uint32_t input_size);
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
    // find_accepted_match would return is written with emit_command, until
    // encode_pos reaches `until` or passes it inside a match. The literals
    // passed over stay pending. The search of every position and the encoder
    // are compiled into one loop, which find_accepted_match shares.
    void encode_until(CompressorState& state, OutputBlock& out, uint32_t until);

  private:
    std::unique_ptr<FinderTables> tables_;
};

}  // namespace compressor

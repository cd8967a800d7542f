// How the finder searches: every threshold of the walks and of the block
// policy, with its reason, and the counts the policy chooses from.
//
// The mechanism (match_index.h, match_walk.h) is exact whatever these are: a
// threshold only chooses which exact way answers a query, so a change here
// changes the speed and never a stream. The sizes of the tables, which the
// input's size chooses between, stand with the tables in match_index.h.
//
// The driver's queries go by blocks of kEnterAhead positions, entered ahead.
// Each block is searched in one of two ways:
//   - sparse: along the three-byte chains alone (random-like data, and data
//     whose walks find long runs after a few tries, such as gradients and
//     repeated tiles);
//   - crowded: along the four-byte chains first, and without a run of four
//     for the nearest run of three within kShortCopyMaxDistance only (noise-
//     like pictures, text, the hard inputs), found along three-byte chains
//     with fewer buckets, entered where a query first needs them, or ahead
//     beside the four-byte chains in one pass where the block before asked
//     for kBusyBlock runs of three or more.
// The counts of a block choose how the next one is searched.
#pragma once

#include <cstdint>

#include "compressor/compressor_state.h"
#include "compressor/match_index.h"

namespace compressor {

// ---- Entering ----------------------------------------------------------------

// Positions entered ahead of the queried one. A walk reads only the links of
// the queried position and earlier ones, and entering a position overwrites
// the ring entry of the position kTableSize before it, which lies outside the
// window of every query less than kTableSize - kMatchWindow behind.
constexpr uint32_t kEnterAhead = 256;
static_assert(kEnterAhead < kTableSize - kMatchWindow);
static_assert(kMaxMatch < kTableSize - kMatchWindow);  // a walk enters ahead within a match

// ---- The walks ---------------------------------------------------------------

// Candidates that a walk tries along the three- or four-byte chain before it
// may go on along the eight-byte chain, and the run, in bytes, that the
// candidates of that chain share. The eight-byte chain is taken where fewer
// than one candidate in four repeats kLongRun bytes: elsewhere entering it
// costs more than the candidates it passes over.
constexpr uint32_t kShortChain = 8;
constexpr uint32_t kLongRun = 8;
// Candidates after which a walk goes on along the eight-byte chain where that
// chain does not hold the positions up to the block before the queried one:
// it is entered on demand, up to a window of positions at a time, which costs
// more than the rest of a chain shorter than this (on the converted banks,
// whose walks ask for it now and then, entering it took a twelfth of the
// time; the long chains of two values or biased bytes still take it).
constexpr uint32_t kLongChain = 128;
// The best run, in bytes, from which a walk along the four-byte chains goes on
// along the chain of the four bytes that end just past it.
constexpr uint32_t kShiftedRun = 16;
// The walk goes on so only where fewer candidates than this were tried before
// the one that reaches kShiftedRun: the shifted chain is walked again from the
// queried position down to the best, which costs more than it spares where
// the best lies far down the chain.
constexpr uint32_t kShiftedTries = 2;
// The best run, in bytes, from which a walk in a run of one value goes on
// along the chain of the four bytes that end just past the best, not just past
// the queried run. A shorter best ends in the content after the run (rows of a
// picture), which the window repeats far more often than it repeats the end
// of the run; a longer one ends where few positions agree, while the runs of
// a striped picture end alike (cachegrind: the demo CD's first bank 31% fewer
// instructions than with the best's end always, the texture bank 2% more with
// the run's end always).
constexpr uint32_t kShiftPastBest = 64;

// Candidates a walk tries before it asks whether the queried position lies in
// a stretch of a short period, and then starts again by period skipping
// (period_walk.h). Most walks end sooner: asked at every walk, the test cost
// the texture bank and the banks 1-3% more instructions (cachegrind), asked
// after 16 candidates 0-2%, and period 2 with a change every 64 bytes still
// takes 25 times fewer than without period skipping (after 8: 33 times, but
// the banks 1-4% more; after 32: 15 times).
constexpr uint32_t kPeriodTries = 16;
// The longest period that a walk answers by period skipping. Up to 4 bytes no
// stretch of a pattern holds the bytes that break it, so the chain past the
// best holds only the stretches' ends; from 5 bytes on two rotations may
// start with the same three or four bytes and that chain may be longer, but
// each stretch still costs one candidate in place of one a period (periods
// of 6 and 8 with a change every 2000 bytes: 2.3-2.7 times fewer
// instructions; period 6 with one every 64 bytes: 6 times fewer). Beyond 8
// bytes the eight bytes that period_of compares hold less than one period.
constexpr uint32_t kMaxPeriod = 8;
// The distance back, in bytes, beyond which the nearest earlier position that
// shares the bytes breaking a period makes them rare enough for period
// skipping, whose walk ends along their chain: a changed byte in a periodic
// stretch recurs thousands of bytes back, four bytes of two values at random
// 16 bytes back on average (there the walk of every candidate, with its
// eight-byte chain, is the shorter).
constexpr uint32_t kRareLink = 256;

// ---- The driver's loop -------------------------------------------------------

constexpr uint32_t kGroup = 8;  // positions whose links are read at once

// ---- Blocks ------------------------------------------------------------------

// Queries in a crowded block before its counts choose how the next one is
// searched.
constexpr uint32_t kCountedQueries = 32;
// Blocks in a row that look crowded after which the search goes to the
// four-byte chains first, and blocks in a row that look sparse after which it
// goes back to the three-byte chains alone: each change enters a window's
// worth of positions into the chains taken up.
constexpr uint32_t kCrowdedBlocks = 3;
constexpr uint32_t kSparseBlocks = 8;
// Positions of a block tried along the three-byte chains that repeat fewer
// than kLongRun bytes which, with one for every two queries, make it look
// crowded. Where walks find long runs after a few tries, or few queries are
// left between long matches, entering the four-byte chains besides costs more
// than the walks it spares.
constexpr uint32_t kShortCandidates = 64;
// A sparse-looking crowded block: fewer than one query in kSparseShare finds a run.
constexpr uint32_t kSparseShare = 32;
// Queries for a run of three in a block after which the next block is entered
// into the three-byte chains ahead, beside the four-byte ones, in one pass:
// one read of the bytes and one test for a run serve both chains, where the
// next block's queries would enter nearly all of it into the three-byte
// chains anyway (noise-like pictures ask for a run of three at about every
// other position).
constexpr uint32_t kBusyBlock = 16;
// Queries for a run of three in a block that are answered by comparing the
// bytes of the kShortCopyMaxDistance positions before them (scan_three), not
// along the three-byte chains. Entering those chains where they fell behind
// enters the kShortCopyMaxDistance positions before the query and the rest of
// the block; a block of a converted bank often asks for a run of three only a
// few times (in process, against entering at the first query: the banks
// 1.04-1.05 as fast, the texture bank 1.01, copies that break off 0.92; after
// 2 queries: the banks 1.03-1.05, broken copies 0.95; after 1: the banks
// 1.02-1.03).
constexpr uint32_t kScannedQueries = 4;

// What the queries of the block being searched met, counted by the driver's
// loop from what the walks report.
struct BlockCounts {
    uint32_t queries = 0;           // queries in the block
    uint32_t short_candidates = 0;  // positions tried along the three-byte chains that repeat fewer than kLongRun bytes
    uint32_t found = 0;             // queries along the four-byte chains that found a run
    uint32_t three_queries = 0;     // queries for the nearest run of three
};

struct BlockPolicy {
    uint32_t block_end = 0;  // first position after the block entered
    // Blocks in a row that looked the other way than they were searched:
    // crowded along the three-byte chains alone, or sparse along the four-byte ones.
    uint32_t contrary_blocks = 0;
    BlockCounts counts;
};

// Chooses how the block of positions from `from` (policy.block_end) on is
// searched, sets ix.crowded so, and enters the block.
void enter_block(const CompressorState& state, MatchIndex& ix, BlockPolicy& policy, uint32_t from);

}  // namespace compressor

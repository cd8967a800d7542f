// Period skipping: the walk of a query whose bytes repeat with a short period
// of two to kMaxPeriod bytes, which takes one candidate of each earlier
// stretch of the period instead of every one, as run skipping does for runs of
// one value.
//
// Terms. For a period p, the relation holds at x where buf[x] == buf[x + p];
// a stretch is a run of positions where it holds, and its bytes, from its
// first position up to p - 1 past its last, repeat every p bytes. The queried
// position `index` has the period p that period_of finds, the smallest at
// which its first bytes repeat; its pattern is its first p bytes, and its
// repeat r the number of bytes it shares with index + p, plus p (at most
// maxlen): the bytes from it that repeat p. A candidate's repeat r_q is the
// same from q.
//
// Why it is exact.
//   - The pattern equals none of its own rotations: one that did would repeat
//     a period dividing p, and so would the bytes period_of looked at, which
//     would have found that one (a period of one is a run of one value,
//     which the walks take first). So the positions of a stretch that lie a
//     multiple of p from one whose first p bytes are the pattern start with
//     the pattern too, and the others with another rotation, which repeats
//     fewer than p bytes of the queried position: less than any candidate of
//     the pattern, and so never the result once one was tried.
//   - A position q that starts with the pattern repeats exactly min(r, r_q)
//     bytes where r_q != r (of the two, the one with the shorter repeat breaks
//     the period where the other keeps it), and at least r where r_q == r.
//   - In a stretch r_q grows by one with every position back. So of the
//     positions of the queried phase in a stretch, from its first (or the
//     window's farthest) up to the one the chain meets: those whose r_q
//     reaches r repeat r bytes each but the one whose r_q is r, and the last
//     of the phase at or below that one repeats the most and is the nearest
//     of those that do; where none reaches r, each repeats its r_q, and the
//     farthest repeats the most. That one candidate is tried; the walk goes on
//     from the stretch's first position of the phase, which shares the chain's
//     bytes, so that its links lead before the stretch (or to other rotations
//     within its first p positions).
//   - Once the best is r bytes or more, every candidate nearer than it repeats
//     no more, and every longer run agrees at the bytes up to the one past r,
//     which breaks the period: it lies on the chain of the kWidth bytes that
//     end there (walk_shifted). For p up to 4 no stretch of the pattern holds
//     those bytes, so their chain holds only the ends of stretches like the
//     queried one; period skipping is taken only where that chain is short
//     (period_pays).
//
// The walks ask for it once they have tried kPeriodTries candidates
// (match_walk.h) and start again from the queried position.
#pragma once

#include <bit>
#include <cstdint>

#include "compressor/block_policy.h"
#include "compressor/compressor_state.h"
#include "compressor/match_index.h"
#include "compressor/words.h"

namespace compressor {

// The period of the query at `at`, with 32 bytes or more to read, for a walk
// along the chains of kWidth bytes: the smallest p from 2 to kMaxPeriod at
// which the relation holds at the max(kWidth - p, 2) positions from `at` for
// p < kWidth (its first kWidth bytes repeat p, and their chain holds a
// position of every period of every stretch), or at the four from it; else 0.
// A shorter period p' dividing p would hold wherever p does, so the pattern
// of the p found equals none of its rotations. A period of 1 (a run of one
// value) is not asked for: the walks take runs first, and the first kWidth
// bytes are a run wherever the pattern is one value.
template <uint32_t kWidth>
[[gnu::always_inline]] inline uint32_t period_of(const uint8_t* at) {
    static_assert(kMaxPeriod <= 9);
    // Each form needs the first byte again p bytes on: most queries have it
    // at none of them, told by the bytes from at + 2 that equal it.
    const uint64_t equal = load64(at + 2) ^ (at[0] * 0x0101010101010101ull);
    if (((equal - 0x0101010101010101ull) & ~equal & 0x8080808080808080ull) == 0) return 0;
    const uint64_t word = load64(at);
    for (uint32_t p = 2; p <= kMaxPeriod; ++p) {
        const uint32_t ahead = p + 2 <= kWidth ? kWidth - p : p < kWidth ? 2 : 4;
        if (((load64(at + p) ^ word) & (~0ull >> (64 - 8 * ahead))) == 0) return p;
    }
    return 0;
}

// The repeat r of the query at `index` of period `period`: the bytes from it,
// at most maxlen, that repeat `period` bytes on, plus `period`.
inline uint32_t repeat_of(const uint8_t* buf, uint32_t index, uint32_t period, uint32_t maxlen) {
    return period + common_run(buf + index + period, buf + index, maxlen - period);
}

// Whether the kWidth bytes that end at the byte past the repeat of the query
// at `index` are rare: the nearest earlier position sharing their hash lies
// more than kRareLink bytes back (the chains are entered up to them). A
// changed byte in a periodic stretch recurs thousands of bytes back; four
// bytes of two values at random, 16 bytes back on average.
template <uint32_t kWidth>
inline bool rare_break(const CompressorState& state, MatchIndex& ix, uint32_t index, uint32_t repeat) {
    const uint32_t at = index + repeat + 1 - kWidth;
    Chain& chain = chain_of<kWidth>(ix);
    if (at >= chain.next) enter_chain<kWidth>(state, ix, farthest_of(index, kMatchWindow), at);
    return !in_window(chain.link[slot(at)], kRareLink);
}

// Whether a query whose repeat is `repeat` is answered by period skipping:
// where its repeat reaches maxlen, or the bytes that break it are rare, so
// that the walk ends on their chain once the best reaches r. Elsewhere (two
// values at random, whose short periods are chance) the walk of every
// candidate, with its eight-byte chain, ends sooner.
template <uint32_t kWidth>
inline bool period_pays(const CompressorState& state, MatchIndex& ix, uint32_t index, uint32_t maxlen,
                        uint32_t repeat) {
    return repeat == maxlen || rare_break<kWidth>(state, ix, index, repeat);
}

// The number of positions x, at most `limit`, from at - 1 down, at which the
// relation of `period` holds: buf[x] == buf[x + period].
inline uint32_t periodic_before(const uint8_t* buf, uint32_t at, uint32_t period, uint32_t limit) {
    uint32_t n = 0;
    while (limit - n >= 8) {
        const uint8_t* const x = buf + at - n - 8;
        const uint64_t differ = load64(x) ^ load64(x + period);
        if (differ != 0) return n + static_cast<uint32_t>(std::countl_zero(differ)) / 8;
        n += 8;
    }
    while (n < limit && buf[at - n - 1] == buf[at - n - 1 + period])
        ++n;
    return n;
}

}  // namespace compressor

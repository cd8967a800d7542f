// The walks of the match finder: the exact longest earlier run at a position,
// along the chains of the index (match_index.h says why each rule that passes
// over candidates keeps the result exact).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "compressor/block_policy.h"
#include "compressor/compressor_state.h"
#include "compressor/match_index.h"
#include "compressor/period_walk.h"
#include "compressor/words.h"

namespace compressor {

// The three bytes at p, the first in the lowest bits (p + 3 lies inside
// input_buf for every position of the input).
inline uint32_t triple_at(const uint8_t* p) {
    return load32(p) & 0xFFFFFF;
}

// The walk of one query: the best run so far and the candidate test.
struct Walk {
    const uint8_t* buf;
    uint32_t index;
    uint32_t maxlen;
    bool wide;  // 32 bytes can be read from index (and so from every candidate)
    uint32_t bestlen = 0;
    uint32_t bestoffs = 0;
    uint32_t long_runs = 0;

    // The run that the candidate at q repeats, if it can be longer than the
    // best so far; else anything not longer than the best.
    [[gnu::always_inline]] uint32_t run_at(uint32_t q) const {
        if (wide) {
            const uint32_t head = common_run32(buf + q, buf + index);
            if (head < 32) return head;
            // A longer run has to agree at the byte just past the best run so far.
            if (bestlen > 32 && buf[q + bestlen] != buf[index + bestlen]) return head;
            return 32 + common_run(buf + q + 32, buf + index + 32, maxlen - 32);
        }
        if (bestlen != 0 && buf[q + bestlen] != buf[index + bestlen]) return 0;
        return common_run(buf + q, buf + index, maxlen);
    }

    // Tries the candidate at q; true once a run of maxlen is found, which no
    // farther candidate can replace. Counts the candidates that repeat at
    // least kLongRun bytes.
    [[gnu::always_inline]] bool try_candidate(uint32_t q) {
        const uint32_t length = std::min(run_at(q), maxlen);
        long_runs += length >= kLongRun;
        const bool longer = length > bestlen;
        bestlen = longer ? length : bestlen;
        bestoffs = longer ? index - q : bestoffs;
        return length == maxlen;
    }
};

// Whether the sixteen bytes from `offset` past the queried position of `walk`,
// where they lie inside maxlen, repeat a period of at most kMaxPeriod: the
// chain of their first four bytes then holds a position of every period of
// every stretch, and a shifted walk there would try each.
inline bool short_period_at(const Walk& walk, uint32_t offset) {
    if (offset + 16 > walk.maxlen) return false;
    const uint8_t* const at = walk.buf + walk.index + offset;
    const uint64_t word = load64(at);
    for (uint32_t p = 1; p <= kMaxPeriod; ++p) {
        if (load64(at + p) == word) return true;
    }
    return false;
}

// The nearest earlier position within `limit` bytes of `index` that shares its
// three bytes, as a distance back; 0 when there is none. The three-byte chains
// hold every position from `limit` bytes before `index` up to it.
uint32_t nearest_three_entered(const CompressorState& state, const MatchIndex& ix, uint32_t index, uint32_t limit);

// The same, the three-byte chains entered first where they do not cover the
// reach.
inline uint32_t nearest_three(const CompressorState& state, MatchIndex& ix, uint32_t index, uint32_t limit) {
    cover<3>(state, ix, index, limit, index);
    return nearest_three_entered(state, ix, index, limit);
}

// The same, found by comparing the bytes of every position back to `limit`
// bytes before `index`, nearest first, where the chains need not hold them.
uint32_t scan_three(const CompressorState& state, uint32_t index, uint32_t limit);

// The end offset (at most bestlen) of the four bytes whose chain a shifted
// walk along the four-byte chains follows once its best is bestlen: a longer
// run agrees at every byte up to the one just past the best, so any four of
// them serve; these are the four that end just past the best run unless those
// are one value repeated (match_walk.cpp says which then).
uint32_t shifted_end(const Walk& walk);

// The rest of a walk whose best run so far is shorter than maxlen, with 32
// bytes to read, along the chain of the kWidth bytes (3 or 4) that end at
// offset `end` (kWidth - 1 <= end <= bestlen, just past the best run where it
// is bestlen): the walk as it ends. The chains of kWidth bytes hold every
// position of the window. Taken and returned by value, so that a walk's best
// stays in registers: a walk whose address escapes keeps it in memory, and
// updates it there with a branch.
template <uint32_t kWidth>
Walk walk_shifted(const CompressorState& state, MatchIndex& ix, Walk walk, uint32_t low, uint32_t end);

// A walk answered by period skipping, and the candidates it tried.
struct PeriodWalk {
    Walk walk;
    uint32_t tried;
};

// The walk by period skipping of the query at `index` (32 bytes to read, at
// most maxlen to match), from its start, where it lies in a stretch of a short
// period whose breaks are rare (period_of, period_pays); else none. It takes
// no address of the walk in progress, which would keep that walk's best in
// memory (text 7% more instructions).
template <uint32_t kWidth>
std::optional<PeriodWalk> walk_if_periodic(const CompressorState& state, MatchIndex& ix, uint32_t index,
                                           uint32_t maxlen);

// The walk at `index` along the chains of kWidth bytes, which hold every
// position of the window before it: sets state.bestlen and state.bestoffs to
// the longest run, the nearest of equally long ones, and returns bestlen (0,
// with bestoffs 0, without a candidate). Along the four-byte chains, with four
// bytes or more to match and no earlier run of four, the result is the
// nearest run of three within `limit3` bytes (or none): the rest of the
// window holds no run that a copy could take. Along the three-byte chains,
// adds to `short_candidates` the positions tried that repeat fewer than
// kLongRun bytes.
template <uint32_t kWidth>
uint32_t walk_from(CompressorState& state, MatchIndex& ix, uint32_t index, uint32_t limit3,
                   uint32_t& short_candidates) {
    const Chain& chain = chain_of<kWidth>(ix);
    const Link* const links = chain.link.data();
    const uint8_t* const buf = state.input_buf.data();
    const uint32_t remaining = state.input_size - index;
    Walk walk{buf, index, std::min(remaining, kMaxMatch), remaining >= 32};
    const uint32_t low = farthest_of(index, kMatchWindow);  // the window's farthest position
    const uint32_t three = triple_at(buf + index);
    const uint32_t first = kWidth == 3 ? three : load32(buf + index);  // the first kWidth bytes
    const uint32_t run_value = (three & 0xFF) * (kWidth == 3 ? 0x010101u : 0x01010101u);

    // A chain holds every earlier position with the same first bytes,
    // nearest first, and some with other bytes, which are passed over.
    uint32_t cur = index;
    const auto next_position = [&](const Link* link) {
        const Link distance = link[slot(cur)];
        if (!in_window(distance, cur - low)) return false;
        cur -= distance;
        return true;
    };
    const auto first_at = [&](uint32_t q) { return kWidth == 3 ? triple_at(buf + q) : load32(buf + q); };
    uint32_t tried = 0;
    if (walk.maxlen < 4) {
        // The last three positions: every earlier position in the window.
        for (uint32_t q = index; q-- > low;) {
            if (triple_at(buf + q) == three && walk.try_candidate(q)) break;
        }
    } else if (first == run_value) {
        // A run of one value, r bytes of it counted up to maxlen. Every
        // candidate lies in an earlier run of the value [s, e), which the chain
        // enters at e - kWidth. There the candidates from there down repeat
        // e - q bytes while that is less than r, then, at e - r, r bytes and
        // whatever follows, then r bytes each: only e - r (or the run's
        // farthest position in the window, when the run is shorter) can be
        // the nearest of the longest. In the queried position's own run, every
        // candidate repeats r bytes, the nearest first.
        const uint32_t r = 1 + common_run(buf + index + 1, buf + index, walk.maxlen - 1);
        while (next_position(links)) {
            if (first_at(cur) != first) continue;
            ++tried;
            const uint32_t start = run_start(buf, chain.run.data(), cur, low);
            const uint32_t farthest = std::max(start, low);
            uint32_t q = cur;
            if (cur + 1 != index) {
                const uint32_t end = cur + kWidth;
                q = end >= farthest + r ? end - r : farthest;
            }
            if (walk.try_candidate(q) || start <= low) break;
            if (walk.wide && walk.bestlen >= r) {
                // A longer run than the best agrees with the queried position
                // at the four bytes that end just past the queried run, which
                // hold a byte other than the value: their chain passes over
                // the runs, and holds one position for each earlier run that
                // the same byte follows. From a best of kShiftPastBest bytes,
                // four bytes that end near the best's end are taken
                // (shifted_end): their chain is shorter where many runs end
                // alike (stripes). The runs nearer than the best were all
                // tried.
                const uint32_t end = walk.bestlen >= kShiftPastBest ? shifted_end(walk) : r;
                walk = walk_shifted<4>(state, ix, walk, low, end);
                break;
            }
            cur = start;
        }
    } else {
        // Where 32 bytes can be read, positions with other bytes under the
        // same hash repeat fewer than kWidth and never beat a best of
        // kWidth - 1, which stands for none; elsewhere they are passed over.
        const Link* const link8 = ix.link8.data();
        walk.bestlen = kWidth - 1;
        while (next_position(links)) {
            if (!walk.wide && first_at(cur) != first) continue;
            if (walk.try_candidate(cur)) break;
            if (kWidth == 4 && walk.wide && walk.bestlen >= kShiftedRun && tried < kShiftedTries) {
                const uint32_t end = shifted_end(walk);
                if (!short_period_at(walk, end - 3)) {
                    walk = walk_shifted<4>(state, ix, walk, low, end);
                    break;
                }
            }
            if (tried + 1 == kPeriodTries && walk.wide) {
                // A long walk in a stretch of a short period (period_walk.h)
                // starts again with one candidate of each stretch.
                if (const auto periodic = walk_if_periodic<kWidth>(state, ix, index, walk.maxlen)) {
                    walk = periodic->walk;
                    tried += periodic->tried;
                    break;
                }
            }
            if (++tried >= kShortChain && walk.bestlen >= kLongRun && walk.long_runs * 4 < tried &&
                (tried >= kLongChain || ix.next8 + kEnterAhead >= index)) {
                // Most positions of the chain repeat fewer than kLongRun
                // bytes, and every longer run than the best shares its first
                // kLongRun: the rest of the walk follows the chain of their
                // hash from the best, which holds every such position,
                // nearest first.
                enter8_before(state, ix, index, chain.next);
                cur = index - walk.bestoffs;
                const uint32_t long_runs = walk.long_runs;  // of the positions tried
                while (next_position(link8)) {
                    if (walk.try_candidate(cur)) break;
                }
                walk.long_runs = long_runs;
                break;
            }
        }
        if (walk.bestoffs == 0) walk.bestlen = 0;
    }
    if (kWidth == 4 && walk.bestoffs == 0 && walk.maxlen >= 4) {
        // No run of four: every earlier position with the same three bytes
        // repeats exactly three, and the nearest is the result.
        walk.bestoffs = nearest_three(state, ix, index, limit3);
        walk.bestlen = walk.bestoffs != 0 ? 3 : 0;
    }
    // The positions tried that repeat fewer than kLongRun bytes, one fewer
    // where the walk ends at a run of maxlen: that one counts among the long
    // runs, not among the positions tried.
    if (kWidth == 3) short_candidates += tried - std::min(tried, walk.long_runs);
    state.bestlen = walk.bestlen;
    state.bestoffs = walk.bestoffs;
    return state.bestlen;
}

}  // namespace compressor

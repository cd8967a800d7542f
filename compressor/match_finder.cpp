#include "compressor/match_finder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "compressor/x86.h"

namespace compressor {

namespace {

// Positions entered ahead of the queried one. A walk reads only the links of
// the queried position and earlier ones, and entering a position overwrites
// the ring entry of the position kTableSize before it, which lies outside the
// window of every query less than kTableSize - kMatchWindow behind.
constexpr uint32_t kEnterAhead = 256;
// Candidates of a run of five or more that a walk tries along the three-byte
// chain before it goes on along the five-byte chain.
constexpr uint32_t kShortChain = 8;
static_assert(kEnterAhead < kTableSize - kMatchWindow);

uint32_t slot(uint32_t position) {
    return position & (kTableSize - 1);
}

uint32_t load32(const uint8_t* p) {
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return std::endian::native == std::endian::little ? word : __builtin_bswap32(word);
}

uint64_t load64(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return std::endian::native == std::endian::little ? word : __builtin_bswap64(word);
}

// The three bytes at p, the first in the lowest bits (p + 3 lies inside
// input_buf for every position of the input).
uint32_t triple_at(const uint8_t* p) {
    return load32(p) & 0xFFFFFF;
}

// Number of leading bytes, at most maxlen, in which a and b agree; 16 bytes at
// a time where SSE2 is there, else a machine word at a time, the first
// differing byte found from the bits that differ.
uint32_t common_run(const uint8_t* a, const uint8_t* b, uint32_t maxlen) {
    uint32_t i = 0;
#if COMPRESSOR_X86
    while (maxlen - i >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const auto equal = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
        if (equal != 0xFFFF) return i + static_cast<uint32_t>(std::countr_zero(~equal));
        i += 16;
    }
#endif
    while (maxlen - i >= 8) {
        const uint64_t diff = load64(a + i) ^ load64(b + i);
        if (diff != 0) return i + static_cast<uint32_t>(std::countr_zero(diff)) / 8;
        i += 8;
    }
    while (i < maxlen && a[i] == b[i])
        ++i;
    return i;
}

// Enters position p (0 < p, with 8 bytes to read from it) into the four-byte
// chains and the ring of run starts; `start` is the run start of p - 1 and
// becomes p's.
[[gnu::always_inline]] inline void enter_one(MatchIndex& ix, const uint8_t* buf, uint32_t p, uint32_t& start) {
    const uint64_t word = load64(buf + p);
    const uint32_t h4 = hash4(static_cast<uint32_t>(word));
    uint32_t* const head4 = ix.head4.data();
    const uint32_t distance4 = p - head4[h4];
    head4[h4] = p;
    ix.hash4_link[slot(p)] = static_cast<uint16_t>(distance4 <= kMatchWindow ? distance4 : 0);
    start = buf[p - 1] == static_cast<uint8_t>(word) ? start : p;
    ix.run_start[slot(p)] = start;
}

// Enters the positions from ix.next through last into the index: the
// four-byte chains and the start of each position's run of one byte value.
void enter_through(CompressorState& state, uint32_t last) {
    MatchIndex& ix = state.index;
    if (last < ix.next) return;
    const uint8_t* const buf = state.input_buf.data();
    uint32_t* const head4 = ix.head4.data();
    uint16_t* const link4 = ix.hash4_link.data();
    uint32_t* const run_start = ix.run_start.data();
    // Eight bytes are read at a time below end8 (the spare bytes allow it).
    const uint32_t end8 = state.input_size >= 5 ? state.input_size - 5 : 0;
    uint32_t start = ix.last_run_start;
    uint32_t p = ix.next;
    if (p == 0) {
        // The first position starts a run and has nothing before it.
        head4[hash4(load32(buf))] = 0;
        link4[0] = 0;
        run_start[0] = start = 0;
        p = 1;
    }
    const uint32_t stop8 = std::min(last + 1, end8);
    while (p < stop8) {
        if (load64(buf + p) == load64(buf + p - 1)) {
            // Inside a run of one value: the positions whose four bytes and
            // the one before are all the value link to the position before,
            // in the same bucket, and share its run.
            const uint32_t equal = common_run(buf + p, buf + p - 1, stop8 + 3 - p);
            const uint32_t end = std::min(stop8, p + equal - 3);
            head4[hash4(load32(buf + p))] = end - 1;
            for (; p < end; ++p) {
                link4[slot(p)] = 1;
                run_start[slot(p)] = start;
            }
            if (p == stop8) break;
        }
        enter_one(ix, buf, p, start);
        ++p;
    }
    // The last positions read the spare bytes after the data into their four
    // bytes; no walk with fewer than four bytes to match follows that chain.
    for (; p <= last; ++p) {
        const uint32_t h4 = hash4(load32(buf + p));
        const uint32_t distance4 = p - head4[h4];
        head4[h4] = p;
        link4[slot(p)] = static_cast<uint16_t>(distance4 <= kMatchWindow ? distance4 : 0);
        start = buf[p - 1] == buf[p] ? start : p;
        run_start[slot(p)] = start;
    }
    ix.last_run_start = start;
    ix.next = last + 1;
}

// Makes the three-byte chains hold every position from `low` through `last`
// (< ix.next), in order. They are entered only for the walks that need them:
// when the positions entered do not reach back to `low`, entering starts
// again at `low`. A link from there on that passes over positions left out,
// or names a position entered before, reaches below `low`, where the walks of
// this query and of the later ones with the same reach end.
void enter3_through(CompressorState& state, uint32_t low, uint32_t last) {
    MatchIndex& ix = state.index;
    if (low < ix.first3 || low > ix.next3) {
        ix.first3 = low;
        ix.next3 = low;
    }
    const uint8_t* const buf = state.input_buf.data();
    uint32_t* const head3 = ix.head3.data();
    uint16_t* const link3 = ix.hash3_link.data();
    for (uint32_t p = ix.next3; p <= last; ++p) {
        const uint32_t h3 = hash3(triple_at(buf + p));
        const uint32_t distance3 = p - head3[h3];
        head3[h3] = p;
        link3[slot(p)] = static_cast<uint16_t>(distance3 <= kMatchWindow ? distance3 : 0);
    }
    ix.next3 = std::max(ix.next3, last + 1);
}

// Whether the three-byte chains hold every position from `limit` bytes
// before `index` up to it.
bool three_chain_covers(const MatchIndex& ix, uint32_t index, uint32_t limit) {
    return index < ix.next3 && ix.first3 <= (index > limit ? index - limit : 0);
}

// Enters the positions from the window's farthest position of `index` (or
// ix.next5, when that is nearer) up to those entered into the three-byte
// chains into the five-byte chains; the positions from `index` on are only
// entered ahead, for the walks that follow. Positions left out lie before the
// window of this query and of every later one: a link that passes over them
// names a position before the window too, where every walk ends. Positions
// fewer than 5 bytes before the end never start a run of five and stay out.
void enter5_before(CompressorState& state, uint32_t index) {
    MatchIndex& ix = state.index;
    const uint8_t* const buf = state.input_buf.data();
    uint32_t* const head5 = ix.head5.data();
    uint16_t* const link5 = ix.hash5_link.data();
    const uint32_t end5 = state.input_size >= 5 ? state.input_size - 5 : 0;
    const uint32_t stop = std::min(ix.next, end5);
    for (uint32_t p = std::max(ix.next5, index > kMatchWindow ? index - kMatchWindow : 0); p < stop; ++p) {
        const uint32_t h5 = hash5(load64(buf + p));
        const uint32_t distance5 = p - head5[h5];
        head5[h5] = p;
        link5[slot(p)] = static_cast<uint16_t>(distance5 <= kMatchWindow ? distance5 : 0);
    }
    ix.next5 = std::max(ix.next5, stop);
}

// Number of leading bytes, at most 32, in which a and b agree (both have 32
// bytes to read), without a branch on the bytes.
uint32_t common_run32(const uint8_t* a, const uint8_t* b) {
#if COMPRESSOR_X86
    const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16));
    const __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16));
    const auto equal0 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x0, y0)));
    const auto equal1 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x1, y1)));
    const uint64_t differ = ~(static_cast<uint64_t>(equal1) << 16 | equal0);
    return static_cast<uint32_t>(std::countr_zero(differ));
#else
    uint64_t differ = 0;
    uint32_t i = 0;
    for (; i < 32; i += 8) {
        differ = load64(a + i) ^ load64(b + i);
        if (differ != 0) break;
    }
    return i < 32 ? i + static_cast<uint32_t>(std::countr_zero(differ)) / 8 : 32;
#endif
}

// The walk of one query: the best run so far and the candidate test.
struct Walk {
    const uint8_t* buf;
    uint32_t index;
    uint32_t maxlen;
    bool wide;  // 32 bytes can be read from index (and so from every candidate)
    uint32_t bestlen = 0;
    uint32_t bestoffs = 0;

    // The run that the candidate at q repeats, if it can be longer than the
    // best so far; else anything not longer than the best.
    uint32_t run_at(uint32_t q) const {
        if (wide) {
            const uint32_t head = common_run32(buf + q, buf + index);
            if (head < 32) return head;
            // A longer run has to agree at the byte just past the best run so far.
            if (bestlen > 32 && buf[q + bestlen] != buf[index + bestlen]) return 0;
            return 32 + common_run(buf + q + 32, buf + index + 32, maxlen - 32);
        }
        if (bestlen != 0 && buf[q + bestlen] != buf[index + bestlen]) return 0;
        return common_run(buf + q, buf + index, maxlen);
    }

    // Tries the candidate at q; true once a run of maxlen is found, which no
    // farther candidate can replace.
    [[gnu::always_inline]] bool try_candidate(uint32_t q) {
        const uint32_t length = std::min(run_at(q), maxlen);
        const bool longer = length > bestlen;
        bestlen = longer ? length : bestlen;
        bestoffs = longer ? index - q : bestoffs;
        return length == maxlen;
    }
};

}  // namespace

uint32_t hash3(uint32_t three) {
    return (three * 0x9E3779B1u) >> (32 - kHash3Bits);
}

uint32_t hash4(uint32_t four) {
    return (four * 0x9E3779B1u) >> (32 - kHash4Bits);
}

uint32_t hash5(uint64_t five) {
    return static_cast<uint32_t>(((five << 24) * 0x9E3779B97F4A7C15ull) >> (64 - kHash5Bits));
}

namespace {

// The nearest earlier position within `limit` bytes of `index` that shares its
// three bytes, as a distance back; 0 when there is none.
uint32_t nearest_three(CompressorState& state, uint32_t index, uint32_t limit) {
    if (!three_chain_covers(state.index, index, limit))
        enter3_through(state, index > limit ? index - limit : 0, state.index.next - 1);
    const uint16_t* const link3 = state.index.hash3_link.data();
    const uint8_t* const buf = state.input_buf.data();
    const uint32_t three = triple_at(buf + index);
    uint32_t cur = index;
    for (;;) {
        const uint32_t link = link3[slot(cur)];
        if (link == 0 || index - cur + link > limit) return 0;
        cur -= link;
        if (triple_at(buf + cur) == three) return index - cur;
    }
}

// The walk of find_match at `index`, every position before it entered. With
// four bytes or more to match and no earlier run of four, the result is the
// nearest run of three within `limit3` bytes (or none); the rest of the
// window holds no run that a copy could take.
uint32_t walk_from(CompressorState& state, uint32_t index, uint32_t limit3) {
    const uint8_t* const buf = state.input_buf.data();
    const uint32_t remaining = state.input_size - index;
    Walk walk{buf, index, std::min(remaining, kMaxMatch), remaining >= 32};
    const uint32_t low = index > kMatchWindow ? index - kMatchWindow : 0;  // the window's farthest position
    const uint32_t three = triple_at(buf + index);

    // A chain of the hash of four bytes holds every earlier position with
    // the same four bytes, nearest first, and some with other bytes, which
    // are passed over; the same for five bytes.
    uint32_t cur = index;
    const auto next_position = [&](const uint16_t* links) {
        const uint32_t link = links[slot(cur)];
        if (link == 0 || link > cur - low) return false;
        cur -= link;
        return true;
    };
    if (walk.maxlen < 4) {
        // The last three positions: every earlier position in the window.
        for (uint32_t q = index; q-- > low;) {
            if (triple_at(buf + q) == three && walk.try_candidate(q)) break;
        }
    } else if (load32(buf + index) == (three & 0xFF) * 0x01010101u) {
        // A run of one value, r bytes of it counted up to maxlen (at least
        // four). Every candidate of four or more lies in an earlier run of the
        // value [s, e), which the chain enters at e - 4. There the candidates
        // from e - 4 down repeat e - q bytes while that is less than r, then,
        // at e - r, r bytes and whatever follows, then r bytes each: only
        // e - r (or the run's farthest position in the window, when the run is
        // shorter) can be the nearest of the longest. In the queried
        // position's own run, every candidate repeats r bytes, the nearest first.
        const uint16_t* const link4 = state.index.hash4_link.data();
        const uint32_t four = load32(buf + index);
        const uint32_t r = 1 + common_run(buf + index + 1, buf + index, walk.maxlen - 1);
        while (next_position(link4)) {
            if (load32(buf + cur) != four) continue;
            const uint32_t start = state.index.run_start[slot(cur)];
            const uint32_t farthest = std::max(start, low);
            uint32_t q = cur;
            if (cur + 1 != index) {
                const uint32_t end = cur + 4;
                q = end >= farthest + r ? end - r : farthest;
            }
            if (walk.try_candidate(q) || start <= low) break;
            cur = start;
        }
        if (walk.bestoffs == 0) {
            walk.bestoffs = nearest_three(state, index, limit3);
            walk.bestlen = walk.bestoffs != 0 ? 3 : 0;
        }
    } else {
        // Every run of four or more lies on the chain of the hash of its
        // four bytes. Where 32 bytes can be read, positions with other bytes
        // under that hash repeat fewer than four and never beat a best of 3,
        // which stands for none; elsewhere they are passed over.
        const uint16_t* const link4 = state.index.hash4_link.data();
        const uint16_t* const link5 = state.index.hash5_link.data();
        const uint32_t four = load32(buf + index);
        walk.bestlen = 3;
        uint32_t visited = 0;
        while (next_position(link4)) {
            if (!walk.wide && load32(buf + cur) != four) continue;
            if (walk.try_candidate(cur)) break;
            if (++visited >= kShortChain && walk.bestlen >= 5) {
                enter5_before(state, index);
                // Every longer run shares the first five bytes with the best
                // one: the rest of the walk follows the chain of their hash
                // from it, which holds every such position, nearest first.
                cur = index - walk.bestoffs;
                for (;;) {
                    const uint32_t link = link5[slot(cur)];
                    if (link == 0 || link > cur - low) break;
                    cur -= link;
                    if (walk.try_candidate(cur)) break;
                }
                break;
            }
        }
        if (walk.bestoffs == 0) {
            // No run of four: every earlier position with the same three
            // bytes repeats exactly three, and the nearest is the result.
            walk.bestoffs = nearest_three(state, index, limit3);
            walk.bestlen = walk.bestoffs != 0 ? 3 : 0;
        }
    }
    state.bestlen = walk.bestlen;
    state.bestoffs = walk.bestoffs;
    return state.bestlen;
}

}  // namespace

bool accept_match(uint32_t bestlen, uint32_t bestoffs) {
    return bestlen >= 5 || (bestlen == 4 && bestoffs <= formats::kMediumCopyMaxDistance) ||
           (bestlen == 3 && bestoffs <= formats::kShortCopyMaxDistance);
}

uint32_t find_match(CompressorState& state, uint32_t index) {
    enter_through(state, index);
    return walk_from(state, index, kMatchWindow);
}

uint32_t find_accepted_match(CompressorState& state, uint32_t from, uint32_t until) {
    MatchIndex& ix = state.index;
    // Every run of four or more within the window is taken, and a run of
    // three only within kShortCopyMaxDistance: the walks need not look for
    // the nearest three beyond it.
    static_assert(kMatchWindow <= formats::kMediumCopyMaxDistance);
    constexpr uint32_t kShort = formats::kShortCopyMaxDistance;
    const uint32_t end4 = state.input_size >= 4 ? state.input_size - 4 : 0;  // last position with four bytes
    const uint8_t* const buf = state.input_buf.data();
    const uint16_t* const link3 = ix.hash3_link.data();
    const uint16_t* const link4 = ix.hash4_link.data();
    for (uint32_t p = from; p < until; ++p) {
        if (p >= ix.next) enter_through(state, std::min(state.input_size - 1, p + kEnterAhead - 1));
        if (p <= end4) {
            // The first one or two positions of a chain tell, without a
            // branch on the bytes, whether a walk is needed: a run of four at
            // the nearest position of the four-byte hash, or one farther on
            // in the window. Without one, the result is the nearest run of
            // three within reach, or none.
            const uint32_t four = load32(buf + p);
            const uint32_t l4 = link4[slot(p)];
            const uint32_t q4 = p - l4;
            const uint32_t l4_next = link4[slot(q4)];
            const bool walk4 =
                (l4 != 0) & ((load32(buf + q4) == four) | ((l4_next != 0) & (l4 + l4_next <= kMatchWindow)));
            uint32_t distance3 = 0;
            if (three_chain_covers(ix, p, kShort)) {
                // The same for three bytes, within reach, where the
                // three-byte chains are entered.
                const uint32_t l3 = link3[slot(p)];
                const uint32_t q3 = p - l3;
                const uint32_t l3_next = link3[slot(q3)];
                const bool in3 = (l3 != 0) & (l3 <= kShort);
                const bool three = in3 & (((load32(buf + q3) ^ four) & 0xFFFFFF) == 0);
                const bool more3 = in3 & (l3_next != 0) & (l3 + l3_next <= kShort);
                if (!(walk4 | three | more3)) continue;
                if (!walk4) distance3 = three ? l3 : nearest_three(state, p, kShort);
            } else if (!walk4) {
                distance3 = nearest_three(state, p, kShort);
            }
            if (!walk4) {
                if (distance3 == 0) continue;
                state.bestlen = 3;
                state.bestoffs = distance3;
                return p;
            }
        }
        if (walk_from(state, p, kShort) != 0 && accept_match(state.bestlen, state.bestoffs)) return p;
    }
    state.bestlen = 0;
    state.bestoffs = 0;
    return until;
}

}  // namespace compressor

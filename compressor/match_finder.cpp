#include "compressor/match_finder.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "compressor/words.h"
#include "compressor/x86.h"

namespace compressor {

namespace {

// Positions entered ahead of the queried one. A walk reads only the links of
// the queried position and earlier ones, and entering a position overwrites
// the ring entry of the position kTableSize before it, which lies outside the
// window of every query less than kTableSize - kMatchWindow behind.
constexpr uint32_t kEnterAhead = 256;
// Candidates that a walk tries along the three- or four-byte chain before it
// may go on along the eight-byte chain, and the run, in bytes, that the
// candidates of that chain share.
constexpr uint32_t kShortChain = 8;
constexpr uint32_t kLongRun = 8;
// The best run, in bytes, from which a walk along the four-byte chains goes on
// along the chain of the four bytes that end just past it.
constexpr uint32_t kShiftedRun = 16;
// The walk goes on so only where fewer candidates than this were tried before
// the one that reaches kShiftedRun: the shifted chain is walked again from the
// queried position down to the best, which costs more than it spares where
// the best lies far down the chain.
constexpr uint32_t kShiftedTries = 2;
static_assert(kEnterAhead < kTableSize - kMatchWindow);
static_assert(kMaxMatch < kTableSize - kMatchWindow);  // a walk enters ahead within a match

uint32_t slot(uint32_t position) {
    return position & (kTableSize - 1);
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

}  // namespace

// Multiplicative hashes; a bucket is the top bits of the product. Where the
// bytes vary in their low bits only (noise around a base colour), the top
// bits of a 32-bit product by the golden ratio collide more often than on
// random bytes: the nearest position of a four-byte chain holds other bytes
// 1.8 times as often. A 64-bit product by it collides much less; for three
// bytes, a 32-bit product by the low half of that constant does as well and
// keeps gradients as fast as before.
uint32_t hash3(uint32_t three) {
    return (three * 0x7F4A7C15u) >> (32 - kHash3Bits);
}

uint32_t hash4(uint32_t four) {
    return static_cast<uint32_t>((four * 0x9E3779B97F4A7C15ull) >> (64 - kHash4Bits));
}

uint32_t hash8(uint64_t eight) {
    return static_cast<uint32_t>((eight * 0x9E3779B97F4A7C15ull) >> (64 - kHash8Bits));
}

namespace {

// The chains over the first `kWidth` bytes (3 or 4) of a position.
template <uint32_t kWidth>
Chain& chain_of(MatchIndex& ix) {
    if constexpr (kWidth == 3) {
        return ix.three;
    } else {
        return ix.four;
    }
}

// The bucket of the first kWidth bytes of `word`, the bytes at a position
// with the first in the lowest bits, among 1 << bits buckets (three bytes)
// or 1 << kHash4Bits (four bytes).
template <uint32_t kWidth>
uint32_t hash_of(uint32_t word, uint32_t bits) {
    if constexpr (kWidth == 3) {
        return hash3(word & 0xFFFFFF) >> (kHash3Bits - bits);
    } else {
        return hash4(word);
    }
}

// Makes position p the last of bucket h and links it to the one before.
void link_position(uint32_t* head, Link* link, uint32_t h, uint32_t p) {
    link[slot(p)] = p - head[h];
    head[h] = p;
}

// The first position, not below `floor` (at most p), of the run of one byte
// value that ends at p: the bytes from there up to p are all the value. Where
// that lies more than kMatchWindow + 1 bytes back, the result is some position
// at least that far back. The chain's runs (`run`) are held from `floor` on,
// at the positions whose nine bytes from the one before are one value.
[[gnu::always_inline]] inline uint32_t run_start(const uint8_t* buf, const uint16_t* run, uint32_t p, uint32_t floor) {
    // Most runs met start at p (a branch that a walk can run ahead of).
    if (p == floor || buf[p - 1] != buf[p]) return p;
    const uint64_t value = buf[p] * 0x0101010101010101ull;
    if (p - floor >= 16) {
        // The run starts after the last byte of the eight that is not the value.
        const auto after_other = [](uint64_t differ) {
            return 8 - static_cast<uint32_t>(std::countl_zero(differ)) / 8;
        };
        const uint64_t near = load64(buf + p - 8) ^ value;
        if (near != 0) return p - 8 + after_other(near);
        const uint64_t far = load64(buf + p - 16) ^ value;
        if (far != 0) return p - 16 + after_other(far);
        // The nine bytes from p - 9 are the value: p - 8 holds its run.
        return p - 8 - run[slot(p - 8)];
    }
    uint32_t q = p;
    while (q > floor && buf[q - 1] == buf[p])
        --q;
    return q;
}

// The arrays of a chain, read once for a loop.
struct ChainArrays {
    explicit ChainArrays(Chain& chain)
        : head(chain.head.data()), link(chain.link.data()), run(chain.run.data()), first(chain.first) {}
    uint32_t* head;
    Link* link;
    uint16_t* run;
    uint32_t first;

    // Enters position p, of bucket h.
    void enter(uint32_t h, uint32_t p) const { link_position(head, link, h, p); }
    // Enters the eight positions from p, whose ring entries follow one another
    // (slot(p) + 8 <= kTableSize), each in the bucket of its own kWidth bytes
    // among 1 << kBits (three bytes).
    template <uint32_t kWidth, uint32_t kBits>
    [[gnu::always_inline]] void enter_eight(const uint8_t* buf, uint32_t p) const {
        Link* const at = link + slot(p);
#pragma GCC unroll 8
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t h = hash_of<kWidth>(load32(buf + p + i), kBits);
            at[i] = p + i - head[h];
            head[h] = p + i;
        }
    }
    // Enters the positions from p up to `end`, whose nine bytes from the one
    // before are one value, as links to the one before, with their runs.
    void enter_stretch(const uint8_t* buf, uint32_t p, uint32_t end) const {
        const uint32_t start = run_start(buf, run, p, first);
        while (p < end) {
            // Up to the end of the rings.
            const uint32_t at = slot(p);
            const uint32_t count = std::min(end - p, kTableSize - at);
            const uint32_t back = std::min(p - start, kMatchWindow + 1);
            uint32_t i = 0;
#if COMPRESSOR_X86
            // Eight positions a store.
            const __m128i cap = _mm_set1_epi16(kMatchWindow + 1);
            __m128i runs = _mm_min_epi16(
                _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(back)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7)), cap);
            for (; count - i >= 8; i += 8) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(link + at + i), _mm_set1_epi32(1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(link + at + i + 4), _mm_set1_epi32(1));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(run + at + i), runs);
                runs = _mm_min_epi16(_mm_add_epi16(runs, _mm_set1_epi16(8)), cap);
            }
#endif
            for (; i < count; ++i) {
                link[at + i] = 1;
                run[at + i] = static_cast<uint16_t>(std::min(back + i, kMatchWindow + 1));
            }
            p += count;
        }
    }
};

// The number of positions from p on, at most 8, that do not lie in a run of
// one value as the entering loops take it: the eight bytes at the position
// and the one before are not all one value. Reads buf[p - 1] to buf[p + 15].
uint32_t outside_runs(const uint8_t* buf, uint32_t p) {
#if COMPRESSOR_X86
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + p - 1));
    const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + p));
    // Bit j: byte p + j equals the one before it. Position p + i lies in a
    // run where bits i to i + 7 are all set.
    uint32_t run = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(before, at)));
    run &= run >> 1;
    run &= run >> 2;
    run &= run >> 4;
    return static_cast<uint32_t>(std::countr_zero(run | 0x100));
#else
    uint32_t i = 0;
    while (i < 8 && load64(buf + p + i) != load64(buf + p + i - 1))
        ++i;
    return i;
#endif
}

// Makes the chains of kWidth bytes hold every position from `low` through
// `last`, in order. Where the positions entered do not reach back to `low`,
// entering starts again there: a link from there on that passes over
// positions left out, or names one entered before, reaches below `low`; there
// the walks of this query, and of every later one that reaches as far back,
// end.
template <uint32_t kWidth>
void enter_chain(CompressorState& state, uint32_t low, uint32_t last) {
    Chain& chain = chain_of<kWidth>(state.index);
    if (low < chain.first || low > chain.next) {
        chain.first = low;
        chain.next = low;
    }
    if (last < chain.next) return;
    const uint8_t* const buf = state.input_buf.data();
    const ChainArrays arrays(chain);
    const uint32_t bits = chain.bits;
    // Eight bytes are read at a time below end8 (the spare bytes allow it).
    const uint32_t end8 = state.input_size >= 5 ? state.input_size - 5 : 0;
    uint32_t p = chain.next;
    if (p == chain.first) {
        arrays.enter(hash_of<kWidth>(load32(buf + p), bits), p);
        ++p;
    }
    const uint32_t stop8 = std::min(last + 1, end8);
    while (p < stop8) {
        if (stop8 - p >= 8 && slot(p) <= kTableSize - 8) {
            // Eight positions at a time up to the next run of one value, with
            // the bucket count as a constant (a shift by a count held in a
            // register costs each hash two more instructions).
            const uint32_t outside = outside_runs(buf, p);
            if (outside == 8 && (kWidth == 4 || bits == kHash3Bits)) {
                arrays.enter_eight<kWidth, kHash3Bits>(buf, p);
                p += 8;
                continue;
            }
            if (outside == 8 && bits == kNearHash3Bits) {
                arrays.enter_eight<kWidth, kNearHash3Bits>(buf, p);
                p += 8;
                continue;
            }
            for (const uint32_t end = p + outside; p < end; ++p)
                arrays.enter(hash_of<kWidth>(load32(buf + p), bits), p);
        }
        const uint64_t word = load64(buf + p);
        if (word == load64(buf + p - 1)) {
            // Inside a run of one value: the positions whose kWidth bytes and
            // the one before are all the value link to the position before,
            // in the same bucket.
            const uint32_t equal = common_run(buf + p, buf + p - 1, stop8 + kWidth - 1 - p);
            const uint32_t end = std::min(stop8, p + equal - (kWidth - 1));
            arrays.head[hash_of<kWidth>(static_cast<uint32_t>(word), bits)] = end - 1;
            arrays.enter_stretch(buf, p, end);
            p = end;
            continue;
        }
        arrays.enter(hash_of<kWidth>(static_cast<uint32_t>(word), bits), p);
        ++p;
    }
    // The last positions read the spare bytes after the data into their four
    // bytes; no walk with fewer than four bytes to match follows those links.
    for (; p <= last; ++p)
        arrays.enter(hash_of<kWidth>(load32(buf + p), bits), p);
    chain.next = last + 1;
}

// The position `limit` bytes before `index`, or the input's first.
uint32_t farthest_of(uint32_t index, uint32_t limit) {
    return index > limit ? index - limit : 0;
}

// Whether the chains of kWidth bytes hold every position from `limit` bytes
// before `index` up to it.
template <uint32_t kWidth>
bool chain_covers(MatchIndex& ix, uint32_t index, uint32_t limit) {
    const Chain& chain = chain_of<kWidth>(ix);
    return index < chain.next && chain.first <= farthest_of(index, limit);
}

// Enters the chains of kWidth bytes through `last` (>= index) where they do
// not hold every position from `limit` bytes before `index` on.
template <uint32_t kWidth>
void cover(CompressorState& state, uint32_t index, uint32_t limit, uint32_t last) {
    if (!chain_covers<kWidth>(state.index, index, limit)) enter_chain<kWidth>(state, farthest_of(index, limit), last);
}

// Enters the positions from the window's farthest position of `index` (or
// ix.next8, when that is nearer) up to `entered` into the eight-byte chains;
// the positions from `index` on are only entered ahead, for the walks that
// follow. Positions left out lie before the window of this query and of every
// later one: a link that passes over them names a position before the window
// too, where every walk ends. Positions fewer than 8 bytes before the end
// never start a run of eight and stay out.
void enter8_before(CompressorState& state, uint32_t index, uint32_t entered) {
    MatchIndex& ix = state.index;
    const uint8_t* const buf = state.input_buf.data();
    uint32_t* const head8 = ix.head8.data();
    Link* const link8 = ix.hash8_link.data();
    const uint32_t end8 = state.input_size >= 7 ? state.input_size - 7 : 0;
    const uint32_t stop = std::min(entered, end8);
    for (uint32_t p = std::max(ix.next8, index > kMatchWindow ? index - kMatchWindow : 0); p < stop; ++p)
        link_position(head8, link8, hash8(load64(buf + p)), p);
    ix.next8 = std::max(ix.next8, stop);
}

// The nearest earlier position within `limit` bytes of `index` that shares its
// three bytes, as a distance back; 0 when there is none. The three-byte chains
// hold every position from `limit` bytes before `index` up to it.
uint32_t nearest_three_entered(const CompressorState& state, uint32_t index, uint32_t limit) {
    const Link* const link3 = state.index.three.link.data();
    const uint8_t* const buf = state.input_buf.data();
    const uint32_t three = triple_at(buf + index);
    uint32_t cur = index;
    for (;;) {
        const uint32_t link = link3[slot(cur)];
        if (link == 0 || link > limit - (index - cur)) return 0;
        cur -= link;
        if (triple_at(buf + cur) == three) return index - cur;
    }
}

// The same, found by comparing the positions one after another, nearest
// first: cheaper than entering them for a query now and then.
uint32_t scan_three(const CompressorState& state, uint32_t index, uint32_t limit) {
    const uint8_t* const buf = state.input_buf.data();
    const uint32_t low = index > limit ? index - limit : 0;
    uint32_t q = index;  // the positions below q are left
#if COMPRESSOR_X86
    const __m128i first = _mm_set1_epi8(static_cast<char>(buf[index]));
    const __m128i second = _mm_set1_epi8(static_cast<char>(buf[index + 1]));
    const __m128i third = _mm_set1_epi8(static_cast<char>(buf[index + 2]));
    while (q - low >= 16) {
        // Positions q - 16 to q - 1, whose bytes reach q + 1 at most.
        const uint8_t* const at = buf + q - 16;
        const __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), first);
        const __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1)), second);
        const __m128i c = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2)), third);
        const auto equal = static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(a, b), c)));
        if (equal != 0) return index - (q - 16 + 31 - static_cast<uint32_t>(std::countl_zero(equal)));
        q -= 16;
    }
#endif
    const uint32_t three = triple_at(buf + index);
    while (q > low) {
        --q;
        if (triple_at(buf + q) == three) return index - q;
    }
    return 0;
}

uint32_t nearest_three(CompressorState& state, uint32_t index, uint32_t limit) {
    if (chain_covers<3>(state.index, index, limit)) return nearest_three_entered(state, index, limit);
    return scan_three(state, index, limit);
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
    uint32_t run_at(uint32_t q) const {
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

// The rest of a walk along the four-byte chains, whose best run so far is
// kShiftedRun bytes or more and shorter than maxlen, with 32 bytes to read.
// A longer run agrees with the queried position at the four bytes that end
// just past the best run: such a candidate q lies, shifted by bestlen - 3, in
// the chain of those four bytes from the queried position's shifted one,
// which holds every one of them, nearest first (and still every longer one
// once the best grows). The candidates nearer than the best were all tried
// and are passed over. The chains are entered ahead up to the queried
// position's shifted one, as the blocks that follow would enter them.
void walk_shifted(CompressorState& state, Walk& walk, uint32_t low) {
    const Link* const links = state.index.four.link.data();
    const uint32_t shift = walk.bestlen - 3;
    if (walk.index + shift >= state.index.four.next) enter_chain<4>(state, low, walk.index + shift);
    const uint32_t best = walk.index - walk.bestoffs;
    uint32_t cur = walk.index;  // the candidate whose shifted position is walked
    for (;;) {
        const uint32_t distance = links[slot(cur + shift)];
        if (distance == 0 || distance > cur - low) return;
        cur -= distance;
        if (cur < best && walk.try_candidate(cur)) return;
    }
}

// The walk of find_match at `index` along the chains of kWidth bytes, which
// hold every position of the window before it. Along the four-byte chains,
// with four bytes or more to match and no earlier run of four, the result is
// the nearest run of three within `limit3` bytes (or none): the rest of the
// window holds no run that a copy could take.
template <uint32_t kWidth>
uint32_t walk_from(CompressorState& state, uint32_t index, uint32_t limit3) {
    const Chain& chain = chain_of<kWidth>(state.index);
    const Link* const links = chain.link.data();
    const uint8_t* const buf = state.input_buf.data();
    const uint32_t remaining = state.input_size - index;
    Walk walk{buf, index, std::min(remaining, kMaxMatch), remaining >= 32};
    const uint32_t low = index > kMatchWindow ? index - kMatchWindow : 0;  // the window's farthest position
    const uint32_t three = triple_at(buf + index);
    const uint32_t first = kWidth == 3 ? three : load32(buf + index);  // the first kWidth bytes
    const uint32_t run_value = (three & 0xFF) * (kWidth == 3 ? 0x010101u : 0x01010101u);

    // A chain holds every earlier position with the same first bytes,
    // nearest first, and some with other bytes, which are passed over.
    uint32_t cur = index;
    const auto next_position = [&](const Link* link) {
        const uint32_t distance = link[slot(cur)];
        if (distance == 0 || distance > cur - low) return false;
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
            cur = start;
        }
    } else {
        // Where 32 bytes can be read, positions with other bytes under the
        // same hash repeat fewer than kWidth and never beat a best of
        // kWidth - 1, which stands for none; elsewhere they are passed over.
        const Link* const link8 = state.index.hash8_link.data();
        walk.bestlen = kWidth - 1;
        while (next_position(links)) {
            if (!walk.wide && first_at(cur) != first) continue;
            if (walk.try_candidate(cur)) break;
            if (kWidth == 4 && walk.wide && walk.bestlen >= kShiftedRun && tried < kShiftedTries) {
                walk_shifted(state, walk, low);
                break;
            }
            if (++tried >= kShortChain && walk.bestlen >= kLongRun && walk.long_runs * 4 < tried) {
                // Most positions of the chain repeat fewer than kLongRun
                // bytes, and every longer run than the best shares its first
                // kLongRun: the rest of the walk follows the chain of their
                // hash from the best, which holds every such position,
                // nearest first.
                enter8_before(state, index, chain.next);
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
        walk.bestoffs = nearest_three(state, index, limit3);
        walk.bestlen = walk.bestoffs != 0 ? 3 : 0;
    }
    // The positions tried that repeat fewer than kLongRun bytes, one fewer
    // where the walk ends at a run of maxlen: that one counts among the long
    // runs, not among the positions tried.
    if (kWidth == 3) state.index.short_candidates += tried - std::min(tried, walk.long_runs);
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
    cover<4>(state, index, kMatchWindow, index);
    return walk_from<4>(state, index, kMatchWindow);
}

namespace {

// Every run of four or more within the window is taken, and a run of three
// only within kShortCopyMaxDistance: the walks need not look for the nearest
// three beyond it.
static_assert(kMatchWindow <= formats::kMediumCopyMaxDistance);
constexpr uint32_t kShort = formats::kShortCopyMaxDistance;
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
// Queries for a run of three in a block answered without the three-byte chains.
constexpr uint32_t kScannedQueries = 4;
// Queries for a run of three in a block after which the next block is entered
// into the three-byte chains ahead, beside the four-byte ones.
constexpr uint32_t kBusyBlock = 16;

// Enters the positions from `from` through `last` into the four-byte chains
// and the three-byte ones, as cover<4>(.., kMatchWindow, ..) and
// cover<3>(.., kShort, ..) do, in one pass over the positions where both take
// them all (the driver's blocks after the first): one read of the bytes and
// one test for a run of one value serve both chains. The three-byte chains
// have the kNearHash3Bits buckets of a crowded block.
void cover_both(CompressorState& state, uint32_t from, uint32_t last) {
    MatchIndex& ix = state.index;
    const uint32_t low4 = farthest_of(from, kMatchWindow);
    const uint32_t low3 = farthest_of(from, kShort);
    if (from == 0 || chain_covers<4>(ix, from, kMatchWindow) || chain_covers<3>(ix, from, kShort) ||
        ix.three.bits != kNearHash3Bits) {
        cover<4>(state, from, kMatchWindow, last);
        cover<3>(state, from, kShort, last);
        return;
    }
    // Each chain first takes the positions before `from` it lacks; then
    // both hold every position before it, from their first on.
    enter_chain<4>(state, low4, from - 1);
    enter_chain<3>(state, low3, from - 1);
    const uint8_t* const buf = state.input_buf.data();
    const ChainArrays four(ix.four);
    const ChainArrays three(ix.three);
    constexpr uint32_t bits3 = kNearHash3Bits;
    const uint32_t end8 = state.input_size >= 5 ? state.input_size - 5 : 0;
    const uint32_t stop8 = std::min(last + 1, end8);
    uint32_t p = from;
    while (p < stop8) {
        if (stop8 - p >= 8 && slot(p) <= kTableSize - 8) {
            const uint32_t outside = outside_runs(buf, p);
            if (outside == 8) {
                // Each position's bytes are read once for both chains: as far
                // as the compiler knows, a store to the chains may change them.
                Link* const link4 = four.link + slot(p);
                Link* const link3 = three.link + slot(p);
#pragma GCC unroll 8
                for (uint32_t i = 0; i < 8; ++i) {
                    const uint32_t word = load32(buf + p + i);
                    const uint32_t h4 = hash_of<4>(word, 0);
                    const uint32_t h3 = hash_of<3>(word, bits3);
                    link4[i] = p + i - four.head[h4];
                    four.head[h4] = p + i;
                    link3[i] = p + i - three.head[h3];
                    three.head[h3] = p + i;
                }
                p += 8;
                continue;
            }
            for (const uint32_t end = p + outside; p < end; ++p) {
                const uint32_t word = load32(buf + p);
                four.enter(hash_of<4>(word, 0), p);
                three.enter(hash_of<3>(word, bits3), p);
            }
        }
        const uint64_t word = load64(buf + p);
        if (word == load64(buf + p - 1)) {
            // As in enter_chain: the positions whose four bytes and the one
            // before are all the value (and so their three bytes too).
            const uint32_t equal = common_run(buf + p, buf + p - 1, stop8 + 3 - p);
            const uint32_t end = std::min(stop8, p + equal - 3);
            four.head[hash_of<4>(static_cast<uint32_t>(word), 0)] = end - 1;
            three.head[hash_of<3>(static_cast<uint32_t>(word), bits3)] = end - 1;
            four.enter_stretch(buf, p, end);
            for (; p < end; ++p)
                three.link[slot(p)] = 1;
            continue;
        }
        four.enter(hash_of<4>(static_cast<uint32_t>(word), 0), p);
        three.enter(hash_of<3>(static_cast<uint32_t>(word), bits3), p);
        ++p;
    }
    ix.four.next = ix.three.next = std::max(p, from);
    // The last positions of the input, one chain after the other.
    enter_chain<4>(state, low4, last);
    enter_chain<3>(state, low3, last);
}

// Chooses how the block of positions from `from` (block_end) on is searched
// and enters it. Along the three-byte chains alone until, in kCrowdedBlocks
// blocks in a row, their walks try kShortCandidates positions that repeat
// fewer than kLongRun bytes, and one for every two queries; along the
// four-byte chains first until, in kSparseBlocks blocks in a row of
// kCountedQueries queries or more, fewer than one query in 32 finds a run.
void enter_block(CompressorState& state, uint32_t from) {
    MatchIndex& ix = state.index;
    const bool crowded = ix.crowded;
    if (!crowded) {
        const bool looks_crowded = ix.short_candidates >= kShortCandidates && 2 * ix.short_candidates >= ix.queries;
        ix.contrary_blocks = looks_crowded ? ix.contrary_blocks + 1 : 0;
        ix.crowded = ix.contrary_blocks >= kCrowdedBlocks;
    } else if (ix.queries >= kCountedQueries) {
        ix.contrary_blocks = 32 * ix.found < ix.queries ? ix.contrary_blocks + 1 : 0;
        ix.crowded = ix.contrary_blocks < kSparseBlocks;
    }
    if (ix.crowded != crowded) {
        ix.contrary_blocks = 0;
        // The three-byte chains take fewer buckets where they are only
        // looked at within kShort bytes.
        ix.three.restart(ix.crowded ? kNearHash3Bits : kHash3Bits);
    }
    const uint32_t last = std::min(state.input_size - 1, from + kEnterAhead - 1);
    if (ix.crowded) {
        if (ix.three_queries >= kBusyBlock) {
            cover_both(state, from, last);
        } else {
            cover<4>(state, from, kMatchWindow, last);
        }
    } else {
        cover<3>(state, from, kMatchWindow, last);
    }
    ix.block_end = last + 1;
    ix.queries = 0;
    ix.short_candidates = 0;
    ix.found = 0;
    ix.three_queries = 0;
}

// A query along the four-byte chains: a walk where the nearest position of the
// four-byte hash repeats four bytes or another one follows in the window (read
// without a branch on the bytes); without one, the nearest run of three within
// reach, or none. True when a match is taken.
[[gnu::always_inline]] inline bool query_crowded(CompressorState& state, uint32_t p) {
    MatchIndex& ix = state.index;
    const uint8_t* const buf = state.input_buf.data();
    const Link* const link4 = ix.four.link.data();
    if (p + 4 <= state.input_size) {
        const uint32_t four = load32(buf + p);
        const uint32_t link = link4[slot(p)];
        // Without a branch: whether the link lies in the window is random on
        // noise-like bytes.
        const uint32_t l4 = link & (0u - static_cast<uint32_t>(link <= kMatchWindow));
        const uint32_t q4 = p - l4;
        const uint32_t l4_next = link4[slot(q4)];
        const bool repeats = (l4 != 0) & (load32(buf + q4) == four);
        // Whether no second position of the hash lies in the window.
        const bool alone = (l4_next == 0) | (l4_next > kMatchWindow - l4);
        if (!(repeats | ((l4 != 0) & !alone))) {
            ++ix.three_queries;
            uint32_t distance3 = 0;
            // A few queries in a block are answered by comparing positions,
            // the rest along the three-byte chains, entered for them.
            if (ix.three_queries > kScannedQueries) cover<3>(state, p, kShort, ix.block_end - 1);
            if (chain_covers<3>(ix, p, kShort)) {
                const uint32_t l3 = ix.three.link[slot(p)];
                if (l3 == 0 || l3 > kShort) return false;
                distance3 =
                    ((load32(buf + p - l3) ^ four) & 0xFFFFFF) == 0 ? l3 : nearest_three_entered(state, p, kShort);
            } else {
                distance3 = scan_three(state, p, kShort);
            }
            if (distance3 == 0) return false;
            ++ix.found;
            state.bestlen = 3;
            state.bestoffs = distance3;
            return true;
        }
        // The nearest position of the hash repeats the four bytes and no
        // other one is in the window: the walk's result is the run it
        // repeats, read here, where the window lies whole before p and 32
        // bytes can be read. A run of one value is left to the walk, which
        // counts it from the start of the earlier run.
        if (repeats & alone & (p >= kMatchWindow) & (state.input_size - p >= 32) &
            (four != (four & 0xFF) * 0x01010101u)) {
            const Walk walk{buf, p, std::min(state.input_size - p, kMaxMatch), true};
            state.bestlen = walk.run_at(q4);
            state.bestoffs = l4;
            ++ix.found;
            return true;
        }
    }
    if (walk_from<4>(state, p, kShort) == 0) return false;
    ++ix.found;
    return accept_match(state.bestlen, state.bestoffs);
}

constexpr uint32_t kGroup = 8;  // positions whose links are read at once

// The number of positions from p on, at most kGroup, that a query surely
// rejects, told by their links alone: in a crowded block, no earlier position
// of the four-byte hash in the window and none of the three-byte hash within
// kShort bytes; else none of the three-byte hash in the window.
uint32_t rejected_from(const MatchIndex& ix, uint32_t p) {
#if COMPRESSOR_X86
    static_assert(kShort == 1u << 10);
    const __m128i none = _mm_setzero_si128();
    // Eight links as 16-bit lanes, with signed saturation: those beyond
    // INT16_MAX stay beyond the window, and those that wrapped past 2^31 (one
    // left from before entering started again) become negative and are left
    // to the query, which passes over them.
    static_assert(kMatchWindow < INT16_MAX);
    const __m128i window = _mm_set1_epi16(kMatchWindow);
    const auto links_from = [](const Link* at) {
        return _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 4)));
    };
    const __m128i l3 = links_from(ix.three.link.data() + slot(p));
    __m128i rejected = _mm_cmpgt_epi16(l3, window);
    if (ix.crowded) {
        const __m128i l4 = links_from(ix.four.link.data() + slot(p));
        // 1 <= l3 <= kShort: l3 - 1 (0xFFFF for 0) below 1 << 10.
        const __m128i near = _mm_cmpeq_epi16(_mm_srli_epi16(_mm_sub_epi16(l3, _mm_set1_epi16(1)), 10), none);
        rejected = _mm_andnot_si128(near, _mm_cmpgt_epi16(l4, window));
    }
    const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(rejected));  // two bits a position
    return static_cast<uint32_t>(std::countr_one(mask)) / 2;
#else
    (void)ix;
    (void)p;
    return 0;
#endif
}

// Queries from, from + 1, ... below `until` as find_match does and returns the
// first position whose result accept_match takes, with that result in
// state.bestlen and state.bestoffs; `until` (bestlen and bestoffs 0) when none
// is taken. Every position before from is entered or lies before a query's result.
[[gnu::always_inline]] inline uint32_t find_accepted_match(CompressorState& state, uint32_t from, uint32_t until) {
    MatchIndex& ix = state.index;
    for (uint32_t p = from; p < until; ++p) {
        if (p >= ix.block_end) enter_block(state, p);
        // Positions whose links already tell that nothing is taken are passed
        // over a group at a time.
        const uint32_t group_end = p + kGroup;
        if (group_end <= std::min(until, ix.block_end) && slot(p) + kGroup <= kTableSize &&
            group_end <= ix.three.next &&
            (!ix.crowded || (group_end + 3 <= state.input_size && chain_covers<3>(ix, p, kShort)))) {
            const uint32_t rejected = rejected_from(ix, p);
            ix.queries += rejected;
            if (ix.crowded) ix.three_queries += rejected;
            p += rejected;
            if (rejected == kGroup) {
                --p;
                continue;
            }
        }
        ++ix.queries;
        if (ix.crowded) {
            if (query_crowded(state, p)) return p;
        } else {
            // Without an earlier position of the same hash in the window the
            // walk finds nothing.
            const uint32_t link = ix.three.link[slot(p)];
            if (link - 1 >= std::min(p, kMatchWindow)) continue;
            if (walk_from<3>(state, p, kMatchWindow) != 0 && accept_match(state.bestlen, state.bestoffs)) return p;
        }
    }
    state.bestlen = 0;
    state.bestoffs = 0;
    return until;
}

}  // namespace

void encode_until(CompressorState& state, OutputBlock& out, uint32_t until) {
    while (state.encode_pos < until) {
        state.encode_pos = find_accepted_match(state, state.encode_pos, until);
        if (state.encode_pos < until) emit_command(state, out);
    }
}

}  // namespace compressor

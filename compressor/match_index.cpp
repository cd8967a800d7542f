// Entering positions into the chains of the index (match_index.h).
#include "compressor/match_index.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "compressor/words.h"
#include "compressor/x86.h"

namespace compressor {

namespace {

constexpr uint32_t kShort = formats::kShortCopyMaxDistance;

// Makes position p the last of bucket h and links it to the one before.
void link_position(uint32_t* head, Link* link, uint32_t h, uint32_t p) {
    link[slot(p)] = p + kHeadBias - head[h];
    head[h] = p + kHeadBias;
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
    // among 1 << kBits.
    template <uint32_t kWidth, uint32_t kBits>
    [[gnu::always_inline]] void enter_eight(const uint8_t* buf, uint32_t p) const {
        Link* const at = link + slot(p);
#pragma GCC unroll 8
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t h = hash_of<kWidth>(load32(buf + p + i), kBits);
            at[i] = p + kHeadBias + i - head[h];
            head[h] = p + kHeadBias + i;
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

}  // namespace

// Where the positions entered do not reach back to `low`, entering starts
// again there: a link from there on that passes over positions left out, or
// names one entered before, reaches below `low`; there the walks of this
// query, and of every later one that reaches as far back, end.
template <uint32_t kWidth>
void enter_chain(const CompressorState& state, MatchIndex& ix, uint32_t low, uint32_t last) {
    Chain& chain = chain_of<kWidth>(ix);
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
            if (outside == 8 && bits == kHash3Bits) {
                arrays.enter_eight<kWidth, kHash3Bits>(buf, p);
                p += 8;
                continue;
            }
            if (outside == 8 && bits == kFewBucketBits) {
                arrays.enter_eight<kWidth, kFewBucketBits>(buf, p);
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
            arrays.head[hash_of<kWidth>(static_cast<uint32_t>(word), bits)] = end - 1 + kHeadBias;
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

template void enter_chain<3>(const CompressorState&, MatchIndex&, uint32_t, uint32_t);
template void enter_chain<4>(const CompressorState&, MatchIndex&, uint32_t, uint32_t);

namespace {

// The one pass of cover_both, with 1 << kBits4 buckets in the four-byte chains
// (a constant, as in enter_chain's eight-at-once entering).
template <uint32_t kBits4>
void enter_both(const CompressorState& state, MatchIndex& ix, uint32_t from, uint32_t last) {
    const uint32_t low4 = farthest_of(from, kMatchWindow);
    const uint32_t low3 = farthest_of(from, kShort);
    const uint8_t* const buf = state.input_buf.data();
    const ChainArrays four(ix.four);
    const ChainArrays three(ix.three);
    constexpr uint32_t bits3 = kFewBucketBits;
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
                    const uint32_t h4 = hash_of<4>(word, kBits4);
                    const uint32_t h3 = hash_of<3>(word, bits3);
                    link4[i] = p + kHeadBias + i - four.head[h4];
                    four.head[h4] = p + kHeadBias + i;
                    link3[i] = p + kHeadBias + i - three.head[h3];
                    three.head[h3] = p + kHeadBias + i;
                }
                p += 8;
                continue;
            }
            for (const uint32_t end = p + outside; p < end; ++p) {
                const uint32_t word = load32(buf + p);
                four.enter(hash_of<4>(word, kBits4), p);
                three.enter(hash_of<3>(word, bits3), p);
            }
        }
        const uint64_t word = load64(buf + p);
        if (word == load64(buf + p - 1)) {
            // As in enter_chain: the positions whose four bytes and the one
            // before are all the value (and so their three bytes too).
            const uint32_t equal = common_run(buf + p, buf + p - 1, stop8 + 3 - p);
            const uint32_t end = std::min(stop8, p + equal - 3);
            four.head[hash_of<4>(static_cast<uint32_t>(word), kBits4)] = end - 1 + kHeadBias;
            three.head[hash_of<3>(static_cast<uint32_t>(word), bits3)] = end - 1 + kHeadBias;
            four.enter_stretch(buf, p, end);
            for (; p < end; ++p)
                three.link[slot(p)] = 1;
            continue;
        }
        four.enter(hash_of<4>(static_cast<uint32_t>(word), kBits4), p);
        three.enter(hash_of<3>(static_cast<uint32_t>(word), bits3), p);
        ++p;
    }
    ix.four.next = ix.three.next = std::max(p, from);
    // The last positions of the input, one chain after the other.
    enter_chain<4>(state, ix, low4, last);
    enter_chain<3>(state, ix, low3, last);
}

}  // namespace

void cover_both(const CompressorState& state, MatchIndex& ix, uint32_t from, uint32_t last) {
    const uint32_t low4 = farthest_of(from, kMatchWindow);
    const uint32_t low3 = farthest_of(from, kShort);
    if (from == 0 || chain_covers<4>(ix, from, kMatchWindow) || chain_covers<3>(ix, from, kShort) ||
        ix.three.bits != kFewBucketBits) {
        cover<4>(state, ix, from, kMatchWindow, last);
        cover<3>(state, ix, from, kShort, last);
        return;
    }
    // Each chain first takes the positions before `from` it lacks; then
    // both hold every position before it, from their first on.
    enter_chain<4>(state, ix, low4, from - 1);
    enter_chain<3>(state, ix, low3, from - 1);
    if (ix.four.bits == kHash4Bits) {
        enter_both<kHash4Bits>(state, ix, from, last);
    } else {
        enter_both<kFewBucketBits>(state, ix, from, last);
    }
}

// The positions from `index` on are only entered ahead, for the walks that
// follow. Positions left out lie before the window of this query and of every
// later one: a link that passes over them names a position before the window
// too, where every walk ends. Positions fewer than 8 bytes before the end
// never start a run of eight and stay out.
void enter8_before(const CompressorState& state, MatchIndex& ix, uint32_t index, uint32_t entered) {
    const uint8_t* const buf = state.input_buf.data();
    uint32_t* const head8 = ix.head8.data();
    Link* const link8 = ix.link8.data();
    const uint32_t end8 = state.input_size >= 7 ? state.input_size - 7 : 0;
    const uint32_t stop = std::min(entered, end8);
    for (uint32_t p = std::max(ix.next8, farthest_of(index, kMatchWindow)); p < stop; ++p)
        link_position(head8, link8, hash8(load64(buf + p)), p);
    ix.next8 = std::max(ix.next8, stop);
}

}  // namespace compressor

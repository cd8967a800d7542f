// The index of earlier positions that MURLOX's match finder walks.
//
// What it answers
// ---------------
// The finder's result at a position p is the longest run, at most kMaxMatch
// bytes and the bytes that remain, that repeats the bytes from p at an earlier
// position q with p - q <= kMatchWindow and the same first three bytes; of
// equally long runs, the nearest. A walk (match_walk.h) must therefore meet
// every such q, nearest first, or know why one it passes over cannot win.
//
// Algorithm
// ---------
// The index holds hash chains of three widths: `three` over a position's first
// three bytes, `four` over its first four and the eight-byte chain over its
// first eight. Each chain has
//
//   head[h]  the last position entered whose bytes hash to bucket h, plus
//            kHeadBias (2^24, above every position), or 0 for none, so that
//            every table starts all zero;
//   link[s]  a ring of kTableSize entries indexed by slot(c), the low 14 bits
//            of a position c: the distance back from c to the position
//            entered before it in the same bucket;
//   run[s]   (three and four) for a position inside a run of one byte value,
//            the distance back to the run's first position.
//
// Positions are entered in increasing order, from the chain's `first` up to
// `next` - 1, only where the walks need them: the block policy enters blocks
// of kEnterAhead positions ahead of the queried one. Following the links from
// p visits, nearest first, every position entered since `first` whose bytes
// hash as p's do; positions with other bytes in the same bucket are passed
// over by comparing the bytes.
//
// What a link means
// -----------------
// A link is kept as it comes (p - head[h]), 32 bits, never capped, so that the
// loops that enter positions stay short. in_window(link, reach) is the one
// test every reader makes: 1 <= link <= reach. Outside it stand
//   - 0: a ring entry never written;
//   - more than kMatchWindow: the position before in the bucket lies beyond
//     every window the link can be read in, or the bucket was empty (p +
//     kHeadBias - 0 is p + 2^24);
//   - past 2^31: after entering started again at a position below a head
//     from before, p - head wraps; unsigned, such a link is only ever larger
//     than any reach, so the one test takes it for none.
//
// The window invariant
// --------------------
// When a walk at p reads the ring entry of a position c in [p - kMatchWindow,
// p], the entry is c's own: entering position e overwrites the entry of
// e - kTableSize, and nothing is entered beyond p + max(kEnterAhead,
// kMaxMatch), both below kTableSize - kMatchWindow (the static_asserts beside
// kEnterAhead, block_policy.h). A chain is walked for p only when it covers
// the walk's reach (chain_covers): `first` <= the farthest position the walk
// looks at, and p < `next`. Where the positions entered do not reach that far
// back, entering starts again there (first = next = low): a link from low on
// that passes over positions left out, or names one entered before, reaches
// below low, and so below the window of this query and of every later one
// that reaches as far, since windows only move up.
//
// Why the walks stay exact
// ------------------------
// Each pruning rule of the walks names a set of candidates that cannot hold
// the result, and match_walk.h says at each one why:
//   - a run of maxlen ends the walk: nothing farther is longer, and of equal
//     ones the nearest wins;
//   - a candidate can replace the best only by agreeing at the byte just past
//     the best run;
//   - along the four-byte chain, without a run of four, every candidate
//     repeats three bytes at most: the nearest run of three is the result, and
//     only within kShortCopyMaxDistance, since the driver takes none farther;
//   - in a run of one value, each earlier run holds one candidate that can be
//     the nearest of the longest (its end minus the queried run's length);
//   - every run longer than a best of kLongRun bytes shares the first eight
//     bytes, and so lies on the eight-byte chain from the best;
//   - every run longer than a best of b bytes agrees at the b + 1 bytes up to
//     the one just past it, and so lies, shifted by any s <= b - 3, on the
//     four-byte chain of the queried position's shifted one; the walk takes
//     b - 3, or where those four bytes are one value repeated (whose chain
//     holds every position of every run of it), the nearest shift whose four
//     bytes hold a change of value; in a run of one value of r bytes, below a
//     best of kShiftPastBest, s = r - 3: the chain of the four bytes that end
//     just past the run holds the earlier runs followed by the same byte;
//   - in a stretch of a short period p (period_walk.h), the positions of the
//     queried phase start with its pattern, which no other rotation of it
//     equals (p is the smallest period), and repeat min(r, r_q) bytes, r and
//     r_q the lengths from the queried position and from the candidate that
//     repeat every p bytes (at least r where r_q == r); r_q grows by one a
//     position back, so each earlier stretch holds one candidate that can be
//     the nearest of the longest: the last of the phase whose r_q reaches r,
//     or, where none does, the farthest. The other rotations repeat fewer
//     than p bytes, less than any candidate of the pattern. Once the best
//     reaches r, every longer run agrees at the bytes up to the one past r,
//     which breaks the period, and lies on the chain of the four (or three)
//     that end there;
//   - a walk that starts again (for period skipping) tries each candidate it
//     tried before once more, which changes nothing: only a longer run
//     replaces the best.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "compressor/compressor_state.h"
#include "compressor/words.h"

namespace compressor {

constexpr uint32_t kTableSize = 16384;  // entries of the rings: two windows
// Buckets of the three- and four-byte chains: 1 << kHash3Bits and 1 <<
// kHash4Bits, or 1 << kFewBucketBits for an input shorter than
// kFewBucketsBelow, whose run does not pay for touching the larger tables
// (with the fewer buckets, a bank of 70 KB compresses about 15% faster and
// 1 MiB of random bytes half as fast), and for the three-byte chains where
// the four-byte chains are walked first and the three-byte ones looked at
// only within kShortCopyMaxDistance.
constexpr uint32_t kHash3Bits = 16;
constexpr uint32_t kHash4Bits = 16;
constexpr uint32_t kFewBucketBits = 14;
constexpr uint32_t kFewBucketsBelow = 1u << 18;
static_assert(kHash3Bits == kHash4Bits);  // the entering loops take both with one of two constants
constexpr uint32_t kHash8Bits = 14;       // buckets of the eight-byte chains, which are walked less
// Added to the positions a head holds, so that a head of 0 (none) lies
// farther back than any window reaches, for every position of an input.
constexpr uint32_t kHeadBias = 1u << 24;
static_assert(kMaxInputSize < kHeadBias);

// A table of `count` entries, all zero at first.
template <typename T>
class ZeroedTable {
  public:
    explicit ZeroedTable(size_t count) : entries_(new T[count]()) {}
    ~ZeroedTable() { delete[] entries_; }
    ZeroedTable(const ZeroedTable&) = delete;
    ZeroedTable& operator=(const ZeroedTable&) = delete;

    T* data() { return entries_; }
    const T* data() const { return entries_; }
    T& operator[](size_t i) { return entries_[i]; }
    const T& operator[](size_t i) const { return entries_[i]; }

  private:
    T* entries_;
};

using Link = uint32_t;  // see "What a link means" above

// Whether a link names a position at most `reach` bytes back: the one test of
// a link. Unsigned, a link of 0 (link - 1 wraps) and one that wrapped past
// 2^31 both fall outside every reach.
[[gnu::always_inline]] inline bool in_window(Link link, uint32_t reach) {
    return link - 1 < reach;
}

inline uint32_t slot(uint32_t position) {
    return position & (kTableSize - 1);
}

// The buckets of three bytes (b0 | b1 << 8 | b2 << 16), four and eight bytes
// (the first in the lowest bits), below 1 << kHash3Bits, 1 << kHash4Bits and
// 1 << kHash8Bits: the top bits of a product by an odd constant.
inline uint32_t hash3(uint32_t three) {
    return (three * 0x7F4A7C15u) >> (32 - kHash3Bits);
}

// A crowded query whose nearest four-byte link names a position with other
// bytes walks for nothing, and bytes that vary in their low bits only (noise
// around a base colour) collide in some products far more than random bytes
// do. The constant was chosen among 300 odd ones by the share of positions
// whose nearest position of the bucket in the window holds other four bytes,
// on the corpus' texture bank and text and the demo CD's banks, checked on
// texture banks and text of other seeds and on the other CDs' banks, and then
// by the instructions and mispredicted branches of a run on the texture bank
// and the demo CD's first bank (cachegrind):
//
//                              texture banks   text   converted banks
//   0x9E3779B1                 1.8-2.1%        1.3%   0.6-1.2%
//   64-bit 0x9E3779B97F4A7C15  1.1-1.2%        1.9%   1.3-2.9%
//   0xEA0C48BD                 1.0-1.2%        1.0%   0.6-1.0%
//   0xE04A77AB (this one)      1.2-1.4%        0.9%   0.4-1.0%
//
// Against 0x9E3779B1, the texture bank takes 7% fewer mispredicted branches
// and runs about 5% faster, the rest the same; the 64-bit product made it as
// fast but text and some banks 2% slower (on the banks' 1 << kFewBucketBits
// buckets its top bits collide more), and 0xEA0C48BD gave the first bank 8%
// more instructions.
inline uint32_t hash4(uint32_t four) {
    return (four * 0xE04A77ABu) >> (32 - kHash4Bits);
}

inline uint32_t hash8(uint64_t eight) {
    return static_cast<uint32_t>((eight * 0x9E3779B97F4A7C15ull) >> (64 - kHash8Bits));
}

// The bucket of the first kWidth bytes (3 or 4) of `word`, the bytes at a
// position with the first in the lowest bits, among 1 << bits buckets.
template <uint32_t kWidth>
inline uint32_t hash_of(uint32_t word, uint32_t bits) {
    if constexpr (kWidth == 3) {
        return hash3(word & 0xFFFFFF) >> (kHash3Bits - bits);
    } else {
        return hash4(word) >> (kHash4Bits - bits);
    }
}

// The chains over the first three or four bytes of the positions.
struct Chain {
    explicit Chain(uint32_t table_bits)
        : bits(table_bits), head(size_t{1} << table_bits), link(kTableSize), run(kTableSize) {}

    // Makes the next entering start afresh, with 1 << bucket_bits buckets.
    void restart(uint32_t bucket_bits) {
        bits = bucket_bits;
        first = next = UINT32_MAX;
    }

    uint32_t first = 0;          // where entering last started
    uint32_t next = 0;           // first position not entered yet
    uint32_t bits;               // buckets in use: the first 1 << bits entries of `head`
    ZeroedTable<uint32_t> head;  // by hash: the last position entered, plus kHeadBias
    ZeroedTable<Link> link;      // by slot: distance to the position before in the bucket
    // Distance back to the first position of the run of one byte value the
    // position lies in (counted from `first` on), at most kMatchWindow + 1:
    // a run that starts farther back reaches below every window it is met in.
    // Held only at the positions p whose nine bytes from p - 1 on are one
    // value, which are entered a stretch at a time, linked to the one before;
    // the run of any other position is read from its bytes, up to 16 back,
    // and the run held 8 before it. The three-byte chains leave it out where
    // the four-byte ones are walked first: their walks there only look for
    // the nearest run of three.
    ZeroedTable<uint16_t> run;
};

// The three chains, and how the block being searched takes them.
struct MatchIndex {
    // The tables for an input of `input_size` bytes.
    explicit MatchIndex(uint32_t input_size)
        : bits(input_size < kFewBucketsBelow ? kFewBucketBits : kHash3Bits),
          three(bits),
          four(bits),
          head8(size_t{1} << kHash8Bits),
          link8(kTableSize) {}

    uint32_t bits;  // buckets of the three-byte chains of a sparse block, and of the four-byte chains

    Chain three;
    Chain four;
    uint32_t next8 = 0;           // first position not entered into the eight-byte chains yet
    ZeroedTable<uint32_t> head8;  // by hash of eight bytes: the last position entered, plus kHeadBias
    ZeroedTable<Link> link8;      // as Chain::link, for the hash of eight bytes
    // The block is searched along the four-byte chains first (the three-byte
    // ones then hold 1 << kFewBucketBits buckets), else along the three-byte
    // chains alone. The block policy chooses it.
    bool crowded = false;
};

template <uint32_t kWidth>
inline Chain& chain_of(MatchIndex& ix) {
    if constexpr (kWidth == 3) {
        return ix.three;
    } else {
        return ix.four;
    }
}

template <uint32_t kWidth>
inline const Chain& chain_of(const MatchIndex& ix) {
    return chain_of<kWidth>(const_cast<MatchIndex&>(ix));
}

// The position `limit` bytes before `index`, or the input's first.
inline uint32_t farthest_of(uint32_t index, uint32_t limit) {
    return index > limit ? index - limit : 0;
}

// Whether the chains of kWidth bytes hold every position from `limit` bytes
// before `index` up to it.
template <uint32_t kWidth>
inline bool chain_covers(const MatchIndex& ix, uint32_t index, uint32_t limit) {
    const Chain& chain = chain_of<kWidth>(ix);
    return index < chain.next && chain.first <= farthest_of(index, limit);
}

// Makes the chains of kWidth bytes hold every position from `low` through
// `last`, in order, starting again at `low` where what was entered does not
// reach back to it.
template <uint32_t kWidth>
void enter_chain(const CompressorState& state, MatchIndex& ix, uint32_t low, uint32_t last);

// Makes the chains of kWidth bytes hold every position from `limit` bytes
// before `index` through `last` (>= index). A chain may hold `index` and not
// `last`: a shifted walk enters ahead within its match, and the next query
// may lie one position on.
template <uint32_t kWidth>
inline void cover(const CompressorState& state, MatchIndex& ix, uint32_t index, uint32_t limit, uint32_t last) {
    if (!chain_covers<kWidth>(ix, index, limit) || last >= chain_of<kWidth>(ix).next) {
        enter_chain<kWidth>(state, ix, farthest_of(index, limit), last);
    }
}

// As cover<4>(.., kMatchWindow, ..) and cover<3>(.., kShortCopyMaxDistance,
// ..) for the positions from `from` through `last`, in one pass over them
// where both chains take them all: one read of the bytes and one test for a
// run of one value serve both. The three-byte chains have kFewBucketBits
// buckets.
void cover_both(const CompressorState& state, MatchIndex& ix, uint32_t from, uint32_t last);

// Enters the positions of the window of `index` (from ix.next8 on, where that
// is nearer) up to `entered` into the eight-byte chains.
void enter8_before(const CompressorState& state, MatchIndex& ix, uint32_t index, uint32_t entered);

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

}  // namespace compressor

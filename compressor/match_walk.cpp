#include "compressor/match_walk.h"

#include <algorithm>
#include <bit>

#include "compressor/x86.h"

namespace compressor {

uint32_t nearest_three_entered(const CompressorState& state, const MatchIndex& ix, uint32_t index, uint32_t limit) {
    const Link* const link3 = ix.three.link.data();
    const uint8_t* const buf = state.input_buf.data();
    const uint32_t three = triple_at(buf + index);
    uint32_t cur = index;
    for (;;) {
        const Link link = link3[slot(cur)];
        if (!in_window(link, limit - (index - cur))) return 0;
        cur -= link;
        if (triple_at(buf + cur) == three) return index - cur;
    }
}

uint32_t scan_three(const CompressorState& state, uint32_t index, uint32_t limit) {
    const uint8_t* const buf = state.input_buf.data();
    const uint32_t low = farthest_of(index, limit);
    uint32_t q = index;  // the positions from q on are compared
#if COMPRESSOR_X86
    const __m128i first = _mm_set1_epi8(static_cast<char>(buf[index]));
    const __m128i second = _mm_set1_epi8(static_cast<char>(buf[index + 1]));
    const __m128i third = _mm_set1_epi8(static_cast<char>(buf[index + 2]));
    while (q - low >= 16) {
        // Positions q - 16 to q - 1, bit j for q - 16 + j; their bytes reach
        // q + 1 at most.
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

// bestlen - 3 is the shift of the four bytes that end just past the best
// run, unless those are one value repeated, whose chain holds every position
// of every run of that value in the window (thousands on pictures of a few
// flat colours); then the nearest four before them that hold a change of
// value, which at most as many positions share.
uint32_t shifted_end(const Walk& walk) {
    const uint8_t* const at = walk.buf + walk.index;
    const uint32_t last = walk.bestlen - 3;
    // The last byte up to bestlen that differs from the one before it.
    uint32_t change = walk.bestlen;
    while (change > 0 && at[change] == at[change - 1])
        --change;
    return (change == 0 ? last : std::min(last, change - 1)) + 3;
}

// A longer run agrees with the queried position at the kWidth bytes that end
// at `end`, at most just past the best run: such a candidate q lies, shifted by
// end + 1 - kWidth, in the chain of those bytes from the queried position's
// shifted one, which holds every one of them, nearest first (and still every
// longer one once the best grows). The candidates nearer than the best repeat no
// more than it (they were tried, or passed over by a rule that says so) and
// are passed over. The chains are entered ahead up to the queried position's
// shifted one, as the blocks that follow would enter them.
template <uint32_t kWidth>
Walk walk_shifted(const CompressorState& state, MatchIndex& ix, Walk walk, uint32_t low, uint32_t end) {
    Chain& chain = chain_of<kWidth>(ix);
    const Link* const links = chain.link.data();
    const uint32_t shift = end + 1 - kWidth;
    if (walk.index + shift >= chain.next) enter_chain<kWidth>(state, ix, low, walk.index + shift);
    const uint32_t best = walk.index - walk.bestoffs;
    uint32_t cur = walk.index;  // the candidate whose shifted position is walked
    for (;;) {
        const Link distance = links[slot(cur + shift)];
        if (!in_window(distance, cur - low)) return walk;
        cur -= distance;
        if (cur < best && walk.try_candidate(cur)) return walk;
    }
}

template Walk walk_shifted<3>(const CompressorState&, MatchIndex&, Walk, uint32_t, uint32_t);
template Walk walk_shifted<4>(const CompressorState&, MatchIndex&, Walk, uint32_t, uint32_t);

}  // namespace compressor

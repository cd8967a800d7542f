#include "compressor/match_walk.h"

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

// A longer run agrees with the queried position at the four bytes that end
// just past the best run: such a candidate q lies, shifted by bestlen - 3, in
// the chain of those four bytes from the queried position's shifted one,
// which holds every one of them, nearest first (and still every longer one
// once the best grows). The candidates nearer than the best were all tried
// and are passed over. The chains are entered ahead up to the queried
// position's shifted one, as the blocks that follow would enter them.
void walk_shifted(const CompressorState& state, MatchIndex& ix, Walk& walk, uint32_t low) {
    const Link* const links = ix.four.link.data();
    const uint32_t shift = walk.bestlen - 3;
    if (walk.index + shift >= ix.four.next) enter_chain<4>(state, ix, low, walk.index + shift);
    const uint32_t best = walk.index - walk.bestoffs;
    uint32_t cur = walk.index;  // the candidate whose shifted position is walked
    for (;;) {
        const Link distance = links[slot(cur + shift)];
        if (!in_window(distance, cur - low)) return;
        cur -= distance;
        if (cur < best && walk.try_candidate(cur)) return;
    }
}

}  // namespace compressor

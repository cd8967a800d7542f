#include "compressor/match_walk.h"

#include <algorithm>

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

namespace {

// The shift s (at most bestlen - 3) of the four bytes whose chain a shifted
// walk follows: bestlen - 3, the four that end just past the best run, unless
// those are one value repeated, whose chain holds every position of every run
// of that value in the window (thousands on pictures of a few flat colours);
// then the nearest four before them that hold a change of value, which at
// most as many positions share.
uint32_t shift_of(const Walk& walk) {
    const uint8_t* const at = walk.buf + walk.index;
    const uint32_t last = walk.bestlen - 3;
    // The last byte up to bestlen that differs from the one before it.
    uint32_t change = walk.bestlen;
    while (change > 0 && at[change] == at[change - 1])
        --change;
    return change == 0 ? last : std::min(last, change - 1);
}

}  // namespace

// A longer run than the best agrees with the queried position at every byte
// up to the one just past the best run, so at the four bytes from any shift
// s up to bestlen - 3: such a candidate q lies, shifted by s, in the chain of
// those four bytes from the queried position's shifted one, which holds every
// one of them, nearest first (and still every longer one once the best
// grows). The candidates nearer than the best were all tried and are passed
// over. The chains are entered ahead up to the queried position's shifted
// one, as the blocks that follow would enter them.
Walk walk_shifted(const CompressorState& state, MatchIndex& ix, Walk walk, uint32_t low) {
    const Link* const links = ix.four.link.data();
    const uint32_t shift = shift_of(walk);
    if (walk.index + shift >= ix.four.next) enter_chain<4>(state, ix, low, walk.index + shift);
    const uint32_t best = walk.index - walk.bestoffs;
    uint32_t cur = walk.index;  // the candidate whose shifted position is walked
    for (;;) {
        const Link distance = links[slot(cur + shift)];
        if (!in_window(distance, cur - low)) return walk;
        cur -= distance;
        if (cur < best && walk.try_candidate(cur)) return walk;
    }
}

}  // namespace compressor

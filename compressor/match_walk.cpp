#include "compressor/match_walk.h"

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

// A longer run agrees with the queried position at every byte up to the one
// just past the best run, and so at the four bytes from `shift` (<= bestlen -
// 3): such a candidate q lies, shifted by `shift`, in the chain of those four
// bytes from the queried position's shifted one, which holds every one of
// them, nearest first (and still every longer one once the best grows). The
// candidates nearer than the best were all tried and are passed over. The
// chains are entered ahead up to the queried position's shifted one, as the
// blocks that follow would enter them.
Walk walk_shifted(const CompressorState& state, MatchIndex& ix, Walk walk, uint32_t low, uint32_t shift) {
    const Link* const links = ix.four.link.data();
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

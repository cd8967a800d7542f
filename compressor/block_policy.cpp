#include "compressor/block_policy.h"

#include <algorithm>

namespace compressor {

namespace {

constexpr uint32_t kShort = formats::kShortCopyMaxDistance;

// Whether the next block is searched along the four-byte chains first, from
// the counts of the block before: along the three-byte chains alone until, in
// kCrowdedBlocks blocks in a row, their walks try kShortCandidates positions
// that repeat fewer than kLongRun bytes, and one for every two queries; along
// the four-byte chains first until, in kSparseBlocks blocks in a row of
// kCountedQueries queries or more, fewer than one query in kSparseShare finds
// a run.
bool next_crowded(BlockPolicy& policy, bool crowded) {
    const BlockCounts& c = policy.counts;
    if (!crowded) {
        const bool looks_crowded = c.short_candidates >= kShortCandidates && 2 * c.short_candidates >= c.queries;
        policy.contrary_blocks = looks_crowded ? policy.contrary_blocks + 1 : 0;
        return policy.contrary_blocks >= kCrowdedBlocks;
    }
    if (c.queries >= kCountedQueries) {
        policy.contrary_blocks = kSparseShare * c.found < c.queries ? policy.contrary_blocks + 1 : 0;
        return policy.contrary_blocks < kSparseBlocks;
    }
    return crowded;
}

}  // namespace

void enter_block(const CompressorState& state, MatchIndex& ix, BlockPolicy& policy, uint32_t from) {
    const bool crowded = next_crowded(policy, ix.crowded);
    if (crowded != ix.crowded) {
        policy.contrary_blocks = 0;
        ix.crowded = crowded;
        // The three-byte chains take fewer buckets where they are only
        // looked at within kShortCopyMaxDistance bytes.
        ix.three.restart(crowded ? kFewBucketBits : ix.bits);
    }
    const uint32_t last = std::min(state.input_size - 1, from + kEnterAhead - 1);
    if (crowded) {
        if (policy.counts.three_queries >= kBusyBlock) {
            cover_both(state, ix, from, last);
        } else {
            cover<4>(state, ix, from, kMatchWindow, last);
        }
    } else {
        cover<3>(state, ix, from, kMatchWindow, last);
    }
    policy.block_end = last + 1;
    policy.counts = {};
}

}  // namespace compressor

// The driver's loop over the positions: which way each position is queried,
// the positions passed over a group at a time, and the counts the block
// policy reads.
#include "compressor/match_finder.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "compressor/block_policy.h"
#include "compressor/match_index.h"
#include "compressor/match_walk.h"
#include "compressor/words.h"
#include "compressor/x86.h"

namespace compressor {

struct FinderTables {
    explicit FinderTables(uint32_t input_size) : index(input_size) {}
    MatchIndex index;
    BlockPolicy policy;
};

namespace {

// Every run of four or more within the window is taken, and a run of three
// only within kShortCopyMaxDistance: the walks need not look for the nearest
// three beyond it.
static_assert(kMatchWindow <= formats::kMediumCopyMaxDistance);
constexpr uint32_t kShort = formats::kShortCopyMaxDistance;

// A query along the four-byte chains: a walk where the nearest position of the
// four-byte hash repeats four bytes or another one follows in the window (read
// without a branch on the bytes); without one, the nearest run of three within
// reach, or none. True when a match is taken.
[[gnu::always_inline]] inline bool query_crowded(CompressorState& state, FinderTables& t, uint32_t p) {
    MatchIndex& ix = t.index;
    BlockCounts& counts = t.policy.counts;
    const uint8_t* const buf = state.input_buf.data();
    const Link* const link4 = ix.four.link.data();
    if (p + 4 <= state.input_size) {
        const uint32_t four = load32(buf + p);
        const Link link = link4[slot(p)];
        // Without a branch: whether the link lies in the window is random on
        // noise-like bytes.
        const uint32_t l4 = link & (0u - static_cast<uint32_t>(in_window(link, kMatchWindow)));
        const uint32_t q4 = p - l4;
        const Link l4_next = link4[slot(q4)];
        const bool repeats = (l4 != 0) & (load32(buf + q4) == four);
        // Whether no second position of the hash lies in the window.
        const bool alone = !in_window(l4_next, kMatchWindow - l4);
        if (!(repeats | ((l4 != 0) & !alone))) {
            ++counts.three_queries;
            // The first few of a block by comparing the bytes before, the
            // rest along the three-byte chains, entered for them up to the
            // block's end.
            if (counts.three_queries > kScannedQueries) cover<3>(state, ix, p, kShort, t.policy.block_end - 1);
            uint32_t distance3 = 0;
            if (chain_covers<3>(ix, p, kShort)) {
                const Link l3 = ix.three.link[slot(p)];
                if (!in_window(l3, kShort)) return false;
                distance3 =
                    ((load32(buf + p - l3) ^ four) & 0xFFFFFF) == 0 ? l3 : nearest_three_entered(state, ix, p, kShort);
            } else {
                distance3 = scan_three(state, p, kShort);
            }
            if (distance3 == 0) return false;
            ++counts.found;
            state.bestlen = 3;
            state.bestoffs = distance3;
            return true;
        }
    }
    uint32_t unused = 0;
    if (walk_from<4>(state, ix, p, kShort, unused) == 0) return false;
    ++counts.found;
    return accept_match(state.bestlen, state.bestoffs);
}

// Whether a query at p along the three-byte chains alone surely finds
// nothing: no earlier position of its hash lies in the window, or only one,
// which holds other bytes (random-like data, whose chains are mostly such
// collisions). That one counts among the short candidates, as the walk would
// count it where 32 bytes can be read.
[[gnu::always_inline]] inline bool none_sparse(const CompressorState& state, const MatchIndex& ix, uint32_t p,
                                               uint32_t& short_candidates) {
    const Link* const link3 = ix.three.link.data();
    const Link link = link3[slot(p)];
    if (!in_window(link, std::min(p, kMatchWindow))) return true;
    const uint8_t* const buf = state.input_buf.data();
    const uint32_t q = p - link;
    // The window reaches q - low back from q: q itself below kMatchWindow,
    // else kMatchWindow - link.
    const bool other = ((load32(buf + q) ^ load32(buf + p)) & 0xFFFFFF) != 0 &&
                       !in_window(link3[slot(q)], std::min(q, kMatchWindow - link));
    short_candidates += other & (state.input_size - p >= 32);
    return other;
}

// The number of positions from p on, at most kGroup, that a query surely
// rejects, told by their links alone: in a crowded block, no earlier position
// of the four-byte hash in the window and none of the three-byte hash within
// kShort bytes; else none of the three-byte hash in the window. This is
// in_window for eight links at once, as 16-bit lanes with signed saturation:
// links beyond INT16_MAX stay beyond the window, and those that wrapped past
// 2^31 become negative and count as inside, so that the query, which takes
// them for none, answers them.
[[gnu::always_inline]] inline uint32_t rejected_from(const MatchIndex& ix, uint32_t p) {
#if COMPRESSOR_X86
    static_assert(kShort == 1u << 10);
    const __m128i none = _mm_setzero_si128();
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

// The driver's loop, one copy for the driver and the finder's tests (with a
// second copy inlined, the walks were compiled out of line). With `out`, each
// match taken is written with emit_command and the queries go on after it: a
// call for every match saved and restored the loop's registers, 4% of the
// instructions on the texture bank. Without `out`, it returns at the first
// position whose match is taken, with the match in state.bestlen and
// state.bestoffs. Returns where the queries stopped: that position, or `until`,
// or the end of the last match written where that lies past it.
uint32_t find_accepted(CompressorState& state, FinderTables& t, uint32_t from, uint32_t until, OutputBlock* out) {
    MatchIndex& ix = t.index;
    BlockPolicy& policy = t.policy;
    uint32_t p = from;
    while (p < until) {
        if (p >= policy.block_end) enter_block(state, ix, policy, p);
        // Positions whose links already tell that nothing is taken are passed
        // over a group at a time.
        const uint32_t group_end = p + kGroup;
        if (group_end <= std::min(until, policy.block_end) && slot(p) + kGroup <= kTableSize &&
            group_end <= ix.three.next &&
            (!ix.crowded || (group_end + 3 <= state.input_size && chain_covers<3>(ix, p, kShort)))) {
            const uint32_t rejected = rejected_from(ix, p);
            policy.counts.queries += rejected;
            if (ix.crowded) policy.counts.three_queries += rejected;
            p += rejected;
            if (rejected == kGroup) continue;
        }
        ++policy.counts.queries;
        bool taken = false;
        if (ix.crowded) {
            taken = query_crowded(state, t, p);
        } else {
            taken = !none_sparse(state, ix, p, policy.counts.short_candidates) &&
                    walk_from<3>(state, ix, p, kMatchWindow, policy.counts.short_candidates) != 0 &&
                    accept_match(state.bestlen, state.bestoffs);
        }
        if (!taken) {
            ++p;
            continue;
        }
        if (out == nullptr) return p;
        state.encode_pos = p;
        emit_command(state, *out);
        p = state.encode_pos;
    }
    state.bestlen = 0;
    state.bestoffs = 0;
    return p;
}

}  // namespace

bool accept_match(uint32_t bestlen, uint32_t bestoffs) {
    return bestlen >= 5 || (bestlen == 4 && bestoffs <= formats::kMediumCopyMaxDistance) ||
           (bestlen == 3 && bestoffs <= formats::kShortCopyMaxDistance);
}

MatchFinder::MatchFinder(uint32_t input_size) : tables_(std::make_unique<FinderTables>(input_size)) {}

MatchFinder::~MatchFinder() = default;

uint32_t MatchFinder::find_accepted_match(CompressorState& state, uint32_t from, uint32_t until) {
    return find_accepted(state, *tables_, from, until, nullptr);
}

void MatchFinder::encode_until(CompressorState& state, OutputBlock& out, uint32_t until) {
    if (state.encode_pos < until) state.encode_pos = find_accepted(state, *tables_, state.encode_pos, until, &out);
}

}  // namespace compressor

// The walk of a query inside a stretch of a short period (period_walk.h).
#include "compressor/period_walk.h"

#include <algorithm>
#include <optional>

#include "compressor/match_walk.h"

namespace compressor {

namespace {

template <uint32_t kWidth>
Walk walk_period(const CompressorState& state, MatchIndex& ix, Walk walk, uint32_t period, uint32_t repeat,
                 uint32_t& tried) {
    const Chain& chain = chain_of<kWidth>(ix);
    const Link* const links = chain.link.data();
    const uint8_t* const buf = walk.buf;
    const uint32_t index = walk.index;
    const uint32_t low = farthest_of(index, kMatchWindow);
    // The positions whose first bytes, kWidth of them and the pattern's, are
    // the queried position's.
    const uint32_t compared = std::max(period, kWidth);
    const uint64_t mask = ~0ull >> (64 - 8 * compared);
    const uint64_t first = load64(buf + index) & mask;
    bool met = false;  // a stretch of the pattern was met: the best repeats `period` bytes or more
    uint32_t cur = index;
    for (;;) {
        const Link distance = links[slot(cur)];
        if (!in_window(distance, cur - low)) break;
        cur -= distance;
        if ((load64(buf + cur) & mask) != first) {
            // Another rotation of the pattern, or other bytes: fewer than
            // `period` bytes repeated, which beat no best once a stretch
            // was met.
            if (met) continue;
            ++tried;
            if (walk.try_candidate(cur)) break;
            continue;
        }
        // cur lies in a stretch of the pattern at the queried phase. Its
        // repeat reaches r where the relation holds at the r - period
        // positions from it; else the position `need` back, the last of the
        // phase at or below the one whose repeat is exactly r, is the one
        // that can hold the longest run, if the stretch holds it.
        const uint32_t ahead = common_run(buf + cur + period, buf + cur, repeat - period);
        const uint32_t short_of = repeat - period - ahead;
        const uint32_t need = (short_of + period - 1) / period * period;
        const uint32_t reach = cur - low;  // positions of the window below cur
        const uint32_t held = periodic_before(buf, cur, period, std::min(need, reach));
        // Where the stretch is shorter, `held` ends at its first position or
        // at the window's farthest, and every position of the phase in it
        // repeats less than r, its own repeat: the farthest repeats the most.
        const bool reaches = held == need;
        const uint32_t q = reaches ? cur - need : cur - held + held % period;
        ++tried;
        met = true;
        if (walk.try_candidate(q)) break;
        if (walk.bestlen >= repeat) {
            // Every longer run agrees at the bytes up to the one past r,
            // which breaks the period, and so at the kWidth bytes that end
            // there, which are rare (period_pays): their chain holds it.
            walk = walk_shifted<kWidth>(state, ix, walk, low, repeat);
            break;
        }
        // Not `reaches`: that q repeats r bytes or more. The stretch reaches
        // the window's farthest position: nothing farther.
        if (held == reach) break;
        // Its first position of the phase starts with the same kWidth bytes,
        // so lies on the chain; the positions it links to lie before the
        // stretch, or are other rotations in its first `period` positions.
        cur = cur - held + held % period;
    }
    return walk;
}

}  // namespace

template <uint32_t kWidth>
std::optional<PeriodWalk> walk_if_periodic(const CompressorState& state, MatchIndex& ix, uint32_t index,
                                           uint32_t maxlen) {
    const uint8_t* const buf = state.input_buf.data();
    const uint32_t period = period_of<kWidth>(buf + index);
    if (period == 0) return std::nullopt;
    const uint32_t repeat = repeat_of(buf, index, period, maxlen);
    if (!period_pays<kWidth>(state, ix, index, maxlen, repeat)) return std::nullopt;
    Walk fresh{buf, index, maxlen, true};
    fresh.bestlen = kWidth - 1;
    PeriodWalk periodic{fresh, 0};
    periodic.walk = walk_period<kWidth>(state, ix, fresh, period, repeat, periodic.tried);
    return periodic;
}

template std::optional<PeriodWalk> walk_if_periodic<3>(const CompressorState&, MatchIndex&, uint32_t, uint32_t);
template std::optional<PeriodWalk> walk_if_periodic<4>(const CompressorState&, MatchIndex&, uint32_t, uint32_t);

}  // namespace compressor

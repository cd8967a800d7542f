#include "compressor/match_finder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "compressor/byte_scan.h"
#include "compressor/x86.h"

namespace compressor {

namespace {

uint32_t slot(uint32_t position) {
    return position & (kTableSize - 1);
}

// The three bytes at p as one value, read as a four-byte word (p + 3 lies
// inside input_buf for every candidate and queried position).
uint32_t triple_at(const uint8_t* p) {
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return std::endian::native == std::endian::little ? word & 0xFFFFFF : word >> 8;
}

constexpr uint32_t kNear = 4;

// The nearest of the kNear candidates just below cur (cur >= kNear) that has
// the three bytes at cur, as its distance; 0 when none has. All four are
// compared at once, without a branch for each.
uint32_t near_distance(const uint8_t* buf, uint32_t cur) {
    const uint32_t triple = triple_at(buf + cur);
    uint32_t hits = 0;
    for (uint32_t d = 1; d <= kNear; ++d)
        hits |= uint32_t{triple_at(buf + cur - d) == triple} << (d - 1);
    return hits != 0 ? static_cast<uint32_t>(std::countr_zero(hits)) + 1 : 0;
}

// The nearest earlier position from low on with the three bytes at cur. Runs
// and short periods repeat their three bytes within a few positions; those are
// looked at first, all at once.
int32_t scan_back(CompressorState& state, uint32_t cur, uint32_t low) {
    const uint8_t* const buf = state.input_buf.data();
    if (cur - low <= kNear) return scan_portable(buf, cur, cur, low);
    if (const uint32_t near = near_distance(buf, cur)) return static_cast<int32_t>(near);
    return scan_bytes(state.scan_kind, buf, cur, cur - kNear, low, state.scan_pairs_first);
}

uint64_t load_word(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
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
        const uint64_t diff = load_word(a + i) ^ load_word(b + i);
        if (diff != 0) {
            const int bits =
                std::endian::native == std::endian::little ? std::countr_zero(diff) : std::countl_zero(diff);
            return i + static_cast<uint32_t>(bits) / 8;
        }
        i += 8;
    }
    while (i < maxlen && a[i] == b[i])
        ++i;
    return i;
}

}  // namespace

uint32_t find_match(CompressorState& state, uint32_t index) {
    int32_t* const table = state.prev_distance.data();
    const uint8_t* const buf = state.input_buf.data();

    table[slot(index)] = 0;
    state.bestlen = 0;
    state.bestoffs = 0;
    const uint32_t maxlen = std::min(state.input_size - index, kMaxMatch);
    const uint32_t low = index > kMatchWindow ? index - kMatchWindow : 0;  // the window's farthest position

    // Every position of the chain shares the three bytes at index, nearest first.
    uint32_t cur = index;
    for (;;) {
        int32_t& entry = table[slot(cur)];
        if (entry == 0) entry = scan_back(state, cur, low);
        if (entry < 0) break;
        const uint32_t distance = static_cast<uint32_t>(entry);
        if (distance > cur - low) break;  // beyond the window
        cur -= distance;
        // A longer run has to agree at the byte just past the best run so far.
        if (state.bestlen != 0 && buf[cur + state.bestlen] != buf[index + state.bestlen]) continue;
        const uint32_t length = common_run(buf + cur, buf + index, maxlen);
        if (length > state.bestlen) {
            state.bestlen = length;
            state.bestoffs = index - cur;
            // Only a strictly longer run replaces the best, and none is longer.
            if (length == maxlen) break;
        }
    }
    if (state.bestoffs == 0) return 0;

    // The driver passes over the positions this match covers without querying
    // them; their entries may still hold values of positions 16384 earlier.
    const uint32_t first = index + 1;
    const uint32_t count = state.bestlen - 1;
    if (count < 16) {
        // Most matches are short; a call of memset would cost more.
        for (uint32_t p = first; p < first + count; ++p)
            table[slot(p)] = 0;
    } else {
        const uint32_t head = std::min(count, kTableSize - slot(first));
        std::fill_n(table + slot(first), head, 0);
        std::fill_n(table, count - head, 0);
    }
    return state.bestlen;
}

}  // namespace compressor

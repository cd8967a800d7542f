// Machine words read from and written to the compressor's byte buffers, the
// first byte in the lowest bits whatever the host's byte order, and the runs of
// bytes in which two places of a buffer agree, compared a word at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "compressor/x86.h"

namespace compressor {

inline uint32_t load32(const uint8_t* p) {
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return std::endian::native == std::endian::little ? word : __builtin_bswap32(word);
}

inline uint64_t load64(const uint8_t* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return std::endian::native == std::endian::little ? word : __builtin_bswap64(word);
}

// Stores the eight bytes of `word` at p, the lowest first.
inline void store64(uint8_t* p, uint64_t word) {
    if constexpr (std::endian::native != std::endian::little) word = __builtin_bswap64(word);
    std::memcpy(p, &word, sizeof word);
}

// Number of leading bytes, at most maxlen, in which a and b agree; 16 bytes at
// a time where SSE2 is there, else a machine word at a time, the first
// differing byte found from the bits that differ. Kept out of line: inlined
// into every walk and entering loop, it left the texture bank about 6% slower
// (every one of 8 rounds in turns).
[[gnu::noinline]] inline uint32_t common_run(const uint8_t* a, const uint8_t* b, uint32_t maxlen) {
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
        const uint64_t diff = load64(a + i) ^ load64(b + i);
        if (diff != 0) return i + static_cast<uint32_t>(std::countr_zero(diff)) / 8;
        i += 8;
    }
    while (i < maxlen && a[i] == b[i])
        ++i;
    return i;
}

// Number of leading bytes, at most 32, in which a and b agree (both have 32
// bytes to read), without a branch on the bytes.
inline uint32_t common_run32(const uint8_t* a, const uint8_t* b) {
#if COMPRESSOR_X86
    const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16));
    const __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16));
    const auto equal0 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x0, y0)));
    const auto equal1 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x1, y1)));
    const uint64_t differ = ~(static_cast<uint64_t>(equal1) << 16 | equal0);
    return static_cast<uint32_t>(std::countr_zero(differ));
#else
    uint64_t differ = 0;
    uint32_t i = 0;
    for (; i < 32; i += 8) {
        differ = load64(a + i) ^ load64(b + i);
        if (differ != 0) break;
    }
    return i < 32 ? i + static_cast<uint32_t>(std::countr_zero(differ)) / 8 : 32;
#endif
}

}  // namespace compressor

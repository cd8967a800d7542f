#include "compressor/byte_scan.h"

#include <bit>
#include <cstdint>

#include "compressor/compressor_state.h"
#include "compressor/x86.h"

namespace compressor {

int32_t scan_portable(const uint8_t* buf, uint32_t cur, uint32_t end, uint32_t low) {
    const uint8_t b0 = buf[cur];
    const uint8_t b1 = buf[cur + 1];
    const uint8_t b2 = buf[cur + 2];
    for (uint32_t cand = end; cand-- > low;) {
        if (buf[cand] == b0 && buf[cand + 1] == b1 && buf[cand + 2] == b2) return static_cast<int32_t>(cur - cand);
    }
    return -1;
}

namespace {

#if COMPRESSOR_X86

// The vector scans first test blocks of candidates on two of the three bytes,
// which rules out nearly every block of varied data at little cost. In data
// with few byte values the pairs match often and the test only adds a
// mispredicted branch, so after the first block that passes it without a
// match of all three bytes the scan goes on testing all three. The scans that
// follow start the way the last one ended, since the data changes slowly,
// until one goes through its whole range without a match.

inline __m128i equal_at(const uint8_t* p, __m128i value) {
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), value);
}

inline __m128i three_equal_at(const uint8_t* p, __m128i b0, __m128i b1, __m128i b2) {
    return _mm_and_si128(_mm_and_si128(equal_at(p, b0), equal_at(p + 1, b1)), equal_at(p + 2, b2));
}

// The candidate p + 31 - (leading zeros of mask), given as its distance from cur.
inline int32_t nearest_in_32(uint32_t cur, uint32_t p, uint32_t mask) {
    return static_cast<int32_t>(cur - (p + 31 - static_cast<uint32_t>(std::countl_zero(mask))));
}

// Blocks of 32 candidates, nearest block first. Always inlined, into the AVX2
// scan too, so that its tail runs in AVX2 code without a change of state.
__attribute__((always_inline)) inline int32_t scan_sse2_range(const uint8_t* buf, uint32_t cur, uint32_t end,
                                                              uint32_t low, bool& pairs_first) {
    const __m128i b0 = _mm_set1_epi8(static_cast<char>(buf[cur]));
    const __m128i b1 = _mm_set1_epi8(static_cast<char>(buf[cur + 1]));
    const __m128i b2 = _mm_set1_epi8(static_cast<char>(buf[cur + 2]));
    // Bit i set: the candidate at p + i has the three bytes.
    const auto mask_of = [&](const uint8_t* p) -> uint32_t {
        const auto near = static_cast<uint32_t>(_mm_movemask_epi8(three_equal_at(p + 16, b0, b1, b2)));
        const auto far = static_cast<uint32_t>(_mm_movemask_epi8(three_equal_at(p, b0, b1, b2)));
        return (near << 16) | far;
    };
    while (end - low >= 32) {
        const uint8_t* p = buf + end - 32;
        if (pairs_first) {
            const __m128i near2 = _mm_and_si128(equal_at(p + 16, b0), equal_at(p + 17, b1));
            const __m128i far2 = _mm_and_si128(equal_at(p, b0), equal_at(p + 1, b1));
            if (_mm_movemask_epi8(_mm_or_si128(near2, far2)) != 0) {
                const auto near = static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(near2, equal_at(p + 18, b2))));
                const auto far = static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(far2, equal_at(p + 2, b2))));
                const uint32_t mask = (near << 16) | far;
                if (mask != 0) return nearest_in_32(cur, end - 32, mask);
                pairs_first = false;
            }
        } else {
            const uint32_t mask = mask_of(p);
            if (mask != 0) return nearest_in_32(cur, end - 32, mask);
        }
        end -= 32;
    }
    int32_t found = -1;
    if (end != low && cur - low < 32) {
        found = scan_portable(buf, cur, end, low);
    } else if (end != low) {
        // The last few candidates in one block from low, which overlaps
        // candidates already ruled out; their bits are 0.
        const uint32_t mask = mask_of(buf + low);
        if (mask != 0) found = nearest_in_32(cur, low, mask);
    }
    if (found < 0) pairs_first = true;
    return found;
}

int32_t scan_sse2(const uint8_t* buf, uint32_t cur, uint32_t end, uint32_t low, bool& pairs_first) {
    return scan_sse2_range(buf, cur, end, low, pairs_first);
}

__attribute__((target("avx2"))) inline __m256i equal_at_avx2(const uint8_t* p, __m256i value) {
    return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), value);
}

__attribute__((target("avx2"))) inline __m256i pair_equal_at_avx2(const uint8_t* p, __m256i b0, __m256i b1) {
    return _mm256_and_si256(equal_at_avx2(p, b0), equal_at_avx2(p + 1, b1));
}

__attribute__((target("avx2"))) inline __m256i triple_equal_at_avx2(const uint8_t* p, __m256i b0, __m256i b1,
                                                                    __m256i b2) {
    return _mm256_and_si256(pair_equal_at_avx2(p, b0, b1), equal_at_avx2(p + 2, b2));
}

__attribute__((target("avx2"))) inline bool any_avx2(__m256i v) {
    return !_mm256_testz_si256(v, v);
}

__attribute__((target("avx2"))) inline uint32_t mask_32(__m256i v) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(v));
}

// The nearest candidate of four blocks of 32 from p on, t0 lowest, one of
// which has one; chosen without a branch on which.
__attribute__((target("avx2"))) inline int32_t nearest_in_128(uint32_t cur, uint32_t p, __m256i t3, __m256i t2,
                                                              __m256i t1, __m256i t0) {
    const uint64_t high = uint64_t{mask_32(t3)} << 32 | mask_32(t2);
    const uint64_t low = uint64_t{mask_32(t1)} << 32 | mask_32(t0);
    const uint64_t bits = high != 0 ? high : low;
    const uint32_t base = high != 0 ? p + 64 : p;
    return static_cast<int32_t>(cur - (base + 63 - static_cast<uint32_t>(std::countl_zero(bits))));
}

// One unaligned block just below end, then blocks of 32 candidates whose first
// byte lies on a 32-byte boundary, so that the load at the block itself never
// straddles two cache lines; the blocks below end overlap candidates already
// ruled out, whose bits are 0. Blocks of 128 go first by the pair test while it
// rules them out, then by all three bytes once a pair has appeared without the
// third byte; then single blocks, then one unaligned block from low.
__attribute__((target("avx2"))) int32_t scan_avx2(const uint8_t* buf, uint32_t cur, uint32_t end, uint32_t low,
                                                  bool& pairs_first) {
    if (end - low < 64) return scan_sse2_range(buf, cur, end, low, pairs_first);
    const __m256i b0 = _mm256_set1_epi8(static_cast<char>(buf[cur]));
    const __m256i b1 = _mm256_set1_epi8(static_cast<char>(buf[cur + 1]));
    const __m256i b2 = _mm256_set1_epi8(static_cast<char>(buf[cur + 2]));
    {
        const uint32_t mask = mask_32(triple_equal_at_avx2(buf + end - 32, b0, b1, b2));
        if (mask != 0) return nearest_in_32(cur, end - 32, mask);
    }
    // a: the start of the next block, on a 32-byte boundary; low < a + 32 <= end.
    const uint32_t misalign = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buf + end - 32) & 31);
    // Signed: a ends below low, and below 0 when low is 0.
    int32_t a = static_cast<int32_t>(end - 32 - misalign);
    const int32_t lo = static_cast<int32_t>(low);
    while (a - 96 >= lo) {
        const uint8_t* p = buf + a - 96;
        if (pairs_first) {
            const __m256i q3 = pair_equal_at_avx2(p + 96, b0, b1);
            const __m256i q2 = pair_equal_at_avx2(p + 64, b0, b1);
            const __m256i q1 = pair_equal_at_avx2(p + 32, b0, b1);
            const __m256i q0 = pair_equal_at_avx2(p, b0, b1);
            if (any_avx2(_mm256_or_si256(_mm256_or_si256(q3, q2), _mm256_or_si256(q1, q0)))) {
                const __m256i t3 = _mm256_and_si256(q3, equal_at_avx2(p + 98, b2));
                const __m256i t2 = _mm256_and_si256(q2, equal_at_avx2(p + 66, b2));
                const __m256i t1 = _mm256_and_si256(q1, equal_at_avx2(p + 34, b2));
                const __m256i t0 = _mm256_and_si256(q0, equal_at_avx2(p + 2, b2));
                if (any_avx2(_mm256_or_si256(_mm256_or_si256(t3, t2), _mm256_or_si256(t1, t0)))) {
                    return nearest_in_128(cur, static_cast<uint32_t>(a - 96), t3, t2, t1, t0);
                }
                pairs_first = false;
            }
        } else {
            const __m256i t3 = triple_equal_at_avx2(p + 96, b0, b1, b2);
            const __m256i t2 = triple_equal_at_avx2(p + 64, b0, b1, b2);
            const __m256i t1 = triple_equal_at_avx2(p + 32, b0, b1, b2);
            const __m256i t0 = triple_equal_at_avx2(p, b0, b1, b2);
            if (any_avx2(_mm256_or_si256(_mm256_or_si256(t3, t2), _mm256_or_si256(t1, t0)))) {
                return nearest_in_128(cur, static_cast<uint32_t>(a - 96), t3, t2, t1, t0);
            }
        }
        a -= 128;
    }
    while (a >= lo) {
        const uint32_t mask = mask_32(triple_equal_at_avx2(buf + a, b0, b1, b2));
        if (mask != 0) return nearest_in_32(cur, static_cast<uint32_t>(a), mask);
        a -= 32;
    }
    if (a + 32 > lo) {
        // The candidates from low up to a + 32 in one block from low.
        const uint32_t mask = mask_32(triple_equal_at_avx2(buf + low, b0, b1, b2));
        if (mask != 0) return nearest_in_32(cur, low, mask);
    }
    pairs_first = true;
    return -1;
}

#endif  // COMPRESSOR_X86

}  // namespace

bool scan_kind_supported(ScanKind kind) {
    switch (kind) {
        case ScanKind::kPortable:
            return true;
        case ScanKind::kSse2:
#if COMPRESSOR_X86
            return true;
#else
            return false;
#endif
        case ScanKind::kAvx2:
#if COMPRESSOR_X86
            return __builtin_cpu_supports("avx2");
#else
            return false;
#endif
    }
    return false;
}

ScanKind best_scan_kind() {
    if (scan_kind_supported(ScanKind::kAvx2)) return ScanKind::kAvx2;
    if (scan_kind_supported(ScanKind::kSse2)) return ScanKind::kSse2;
    return ScanKind::kPortable;
}

int32_t scan_bytes(ScanKind kind, const uint8_t* buf, uint32_t cur, uint32_t end, uint32_t low, bool& pairs_first) {
#if COMPRESSOR_X86
    switch (kind) {
        case ScanKind::kAvx2:
            return scan_avx2(buf, cur, end, low, pairs_first);
        case ScanKind::kSse2:
            return scan_sse2(buf, cur, end, low, pairs_first);
        case ScanKind::kPortable:
            break;
    }
#else
    (void)kind;
    (void)pairs_first;
#endif
    return scan_portable(buf, cur, end, low);
}

}  // namespace compressor

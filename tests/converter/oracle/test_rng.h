// Random numbers that are the same on every platform, for the generated
// inputs of the oracle tests.
#pragma once

#include <cstdint>
#include <vector>

namespace oracle_test {

struct Rng {
    uint64_t state;
    // Seeds hashed apart, so that runs with neighbouring seeds share no stretch.
    explicit Rng(uint64_t seed) : state(0) {
        state = seed;
        state = next() ^ 0x5DEECE66Dull;
    }
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n - 1
    uint32_t below(uint32_t n) { return n == 0 ? 0 : uint32_t(next() % n); }
    int64_t range(int64_t lo, int64_t hi) { return lo + int64_t(next() % uint64_t(hi - lo + 1)); }
    bool percent(int p) { return below(100) < uint32_t(p); }
    int32_t any_i32() { return int32_t(uint32_t(next())); }
    template <typename T>
    const T& pick(const std::vector<T>& v) {
        return v[below(uint32_t(v.size()))];
    }
};

inline int32_t wrap32(int64_t v) {
    return int32_t(uint32_t(uint64_t(v)));
}

}  // namespace oracle_test

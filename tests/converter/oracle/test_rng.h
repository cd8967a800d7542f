// Random numbers that are the same on every platform, and vectors of exact
// length, for the generated inputs of the oracle tests.
// Keeps its own copies of the format tables on purpose: the independent check includes nothing from formats/.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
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

// The integer solutions of a^2 + b^2 + c^2 = d^2 with 0 <= a <= b <= c:
// vectors whose length is exact.
inline std::vector<std::array<int, 3>> quadruples(int d) {
    std::vector<std::array<int, 3>> found;
    for (int a = 0; a <= d; ++a)
        for (int b = a; b <= d; ++b)
            for (int c = b; c <= d; ++c)
                if (a * a + b * b + c * c == d * d) found.push_back({a, b, c});
    return found;
}

// A quadruple, its coordinates permuted and their signs random.
inline std::array<int64_t, 3> shuffled(Rng& rng, const std::array<int, 3>& q) {
    const int p = int(rng.below(3));
    std::array<int64_t, 3> v = {q[p], q[(p + 1) % 3], q[(p + 2) % 3]};
    if (rng.percent(50)) std::swap(v[1], v[2]);
    for (auto& c : v)
        if (rng.percent(50)) c = -c;
    return v;
}

}  // namespace oracle_test

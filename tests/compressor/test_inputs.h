// Inputs for the compressor tests, generated from seeds: random bytes, bytes in
// which no three consecutive bytes occur twice, small alphabets, runs, and
// stretches copied from earlier with changes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace compressor_test {

using Bytes = std::vector<uint8_t>;

inline Bytes random_bytes(size_t size, uint32_t seed, uint32_t alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(rng() % alphabet);
    return bytes;
}

// `size` bytes in which no three consecutive bytes occur twice, so nothing in
// them can be copied.
inline Bytes unrepeating_bytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::set<uint32_t> seen;
    Bytes bytes;
    while (bytes.size() < size) {
        const uint8_t candidate = static_cast<uint8_t>(rng());
        if (bytes.size() >= 2) {
            const uint32_t three = (bytes[bytes.size() - 2] << 16) | (bytes[bytes.size() - 1] << 8) | candidate;
            if (!seen.insert(three).second) continue;
        }
        bytes.push_back(candidate);
    }
    return bytes;
}

// Literal stretches, runs of one value and copies of earlier stretches (some
// with a changed byte), with distances around the window and the table size.
inline Bytes structured_bytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes bytes;
    bytes.reserve(size + 2048);
    while (bytes.size() < size) {
        const uint32_t kind = rng() % 8;
        if (kind <= 2 || bytes.size() < 16) {
            const size_t n = 1 + rng() % 200;
            const uint32_t alphabet = kind == 0 ? 4 : 256;
            for (size_t i = 0; i < n; ++i)
                bytes.push_back(static_cast<uint8_t>(rng() % alphabet));
        } else if (kind == 3) {
            bytes.insert(bytes.end(), 1 + rng() % 1300, static_cast<uint8_t>(rng() % 3));
        } else {
            static constexpr uint32_t kDistances[] = {1, 2, 3, 5, 64, 1023, 1024, 1025, 4096, 8191, 8192, 8193, 9000};
            const uint32_t far = kind == 4 ? kDistances[rng() % std::size(kDistances)] : 1 + rng() % 9000;
            const size_t distance = std::min<size_t>(far, bytes.size());
            const size_t length = kind == 5 ? 3 + rng() % 6 : 3 + rng() % 1200;
            for (size_t i = 0; i < length; ++i)
                bytes.push_back(bytes[bytes.size() - distance]);
            if (rng() % 3 == 0) bytes[bytes.size() - 1 - rng() % length] ^= 0x5A;
        }
    }
    bytes.resize(size);
    return bytes;
}

// Random bytes and low noise (16 values around a base) in turns, about 2 to 3
// KiB of random bytes between 1.5 to 6.5 KiB of noise: the finder's chains
// turn from crowded to sparse and back every few blocks.
inline Bytes noise_and_random_turns(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes bytes;
    bool random = false;
    while (bytes.size() < size) {
        const uint32_t length = random ? 2100 + rng() % 1200 : 1500 + rng() % 5000;
        const auto base = static_cast<uint8_t>(rng());
        for (uint32_t i = 0; i < length; ++i)
            bytes.push_back(static_cast<uint8_t>(random ? rng() : base + rng() % 16));
        random = !random;
    }
    bytes.resize(size);
    return bytes;
}

// Rows of pictures: gradients, stripes, small tiles repeated, low noise.
inline Bytes picture_bytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes bytes;
    while (bytes.size() < size) {
        const uint32_t width = 16u << (rng() % 3);
        const uint32_t kind = rng() % 4;
        const uint8_t base = static_cast<uint8_t>(rng());
        Bytes tile(64);
        for (auto& t : tile)
            t = static_cast<uint8_t>(rng() % 8);
        for (uint32_t y = 0; y < width; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t v = base;
                if (kind == 0) v = static_cast<uint8_t>(base + x + y);
                if (kind == 1) v = static_cast<uint8_t>(base + ((x / 4) % 2) * 9);
                if (kind == 2) v = static_cast<uint8_t>(base + tile[(y % 8) * 8 + x % 8]);
                if (kind == 3) v = static_cast<uint8_t>(base + rng() % 16);
                bytes.push_back(v);
            }
        }
    }
    bytes.resize(size);
    return bytes;
}

// Runs of one value (0x20, or 0 and 1 by turns) broken every `gap` bytes or
// so by one other byte, which is sometimes the run's own value changed.
inline Bytes broken_runs(size_t size, uint32_t seed, uint32_t gap) {
    std::mt19937 rng(seed);
    Bytes bytes;
    while (bytes.size() < size) {
        const uint8_t value = rng() % 4 == 0 ? static_cast<uint8_t>(rng() % 2) : 0x20;
        bytes.insert(bytes.end(), gap / 2 + rng() % gap, value);
        bytes.push_back(static_cast<uint8_t>(rng() % 3 == 0 ? value + 1 : 0x21 + rng() % 4));
    }
    bytes.resize(size);
    return bytes;
}

// Rows of `width` bytes of a flat colour crossed by a stripe of another, whose
// start and length drift by a byte or so from row to row, with a dot of a third
// colour now and then: pictures of a few flat colours, whose longest runs
// repeat a row with its stripe one byte shorter or further on, and whose four
// bytes are mostly one value repeated.
inline Bytes flat_shapes(size_t size, uint32_t seed, uint32_t width) {
    std::mt19937 rng(seed);
    Bytes bytes;
    uint32_t start = width / 4;
    uint32_t length = width / 3;
    while (bytes.size() < size) {
        for (uint32_t x = 0; x < width; ++x)
            bytes.push_back(x >= start && x < start + length ? 0x4E : 0x00);
        if (rng() % 8 == 0) bytes[bytes.size() - 1 - rng() % width] = 0x7B;
        start = std::clamp<uint32_t>(start + rng() % 3, 1, width / 2) - 1;
        length = std::clamp<uint32_t>(length + rng() % 3, 2, width / 2) - 1;
    }
    bytes.resize(size);
    return bytes;
}

// A pattern of `period` bytes repeated, with one byte changed every
// `change_every` bytes or so (and the pattern sometimes replaced).
inline Bytes short_period(size_t size, uint32_t seed, uint32_t period, uint32_t change_every) {
    std::mt19937 rng(seed);
    Bytes pattern(period);
    for (auto& b : pattern)
        b = static_cast<uint8_t>(rng() % 3);
    Bytes bytes;
    while (bytes.size() < size) {
        if (rng() % change_every == 0) {
            bytes.push_back(static_cast<uint8_t>(rng() % 4));
            if (rng() % 8 == 0) pattern[rng() % period] = static_cast<uint8_t>(rng() % 3);
        } else {
            bytes.push_back(pattern[bytes.size() % period]);
        }
    }
    return bytes;
}

// Stretches that repeat a pattern, each from a rotation of one of `patterns`
// taken at random, `min_length` to `max_length` bytes long, with 0 to
// `max_gap` bytes of `gap_alphabet` values between them (with a gap of 0, the
// stretch's last byte is changed instead).
inline Bytes periodic_stretches(size_t size, uint32_t seed, const std::vector<Bytes>& patterns, uint32_t min_length,
                                uint32_t max_length, uint32_t max_gap, uint32_t gap_alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes bytes;
    while (bytes.size() < size) {
        const Bytes& pattern = patterns[rng() % patterns.size()];
        const size_t phase = rng() % pattern.size();
        const uint32_t length = min_length + rng() % (max_length - min_length + 1);
        for (uint32_t i = 0; i < length; ++i)
            bytes.push_back(pattern[(phase + i) % pattern.size()]);
        const uint32_t gap = rng() % (max_gap + 1);
        if (gap == 0) {
            bytes.back() = static_cast<uint8_t>(bytes.back() + 1 + rng() % 200);
        }
        for (uint32_t i = 0; i < gap; ++i)
            bytes.push_back(static_cast<uint8_t>(rng() % gap_alphabet));
    }
    bytes.resize(size);
    return bytes;
}

// The bytes of `text`, as a pattern.
inline Bytes pattern(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Records of 16 bytes, alike but for a counter field and a field of one
// random byte.
inline Bytes records(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes bytes;
    for (uint32_t n = 0; bytes.size() < size; ++n) {
        const uint8_t record[16] = {'R',
                                    'E',
                                    'C',
                                    0,
                                    static_cast<uint8_t>(n),
                                    static_cast<uint8_t>(n >> 8),
                                    0,
                                    0,
                                    static_cast<uint8_t>(rng() % 4),
                                    1,
                                    2,
                                    3,
                                    4,
                                    5,
                                    6,
                                    7};
        bytes.insert(bytes.end(), record, record + 16);
    }
    bytes.resize(size);
    return bytes;
}

// A block of random bytes copied again and again, a few bytes changed in each copy.
inline Bytes changed_copies(size_t size, uint32_t seed, uint32_t block) {
    std::mt19937 rng(seed);
    Bytes copy = random_bytes(block, seed);
    Bytes bytes;
    while (bytes.size() < size) {
        for (int i = 0; i < 3; ++i)
            copy[rng() % block] = static_cast<uint8_t>(rng());
        bytes.insert(bytes.end(), copy.begin(), copy.end());
    }
    bytes.resize(size);
    return bytes;
}

inline Bytes repeated(uint8_t value, size_t count) {
    return Bytes(count, value);
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace compressor_test

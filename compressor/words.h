// Machine words read from and written to the compressor's byte buffers, the
// first byte in the lowest bits whatever the host's byte order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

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

}  // namespace compressor

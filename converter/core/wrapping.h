// Two's complement int32 addition and subtraction that wrap, as the file
// formats' 32-bit fields do, instead of overflowing.
#pragma once

#include <cstdint>

namespace converter {

inline int32_t wrapping_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t wrapping_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace converter

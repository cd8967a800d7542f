// The compressor written as its numbered steps read, with nothing made faster:
// a byte-by-byte backward scan, a byte-by-byte run comparison and a walk over
// every candidate in the window. The benchmark's baseline; its streams must be
// the same as MURLOX's.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace bench {

std::vector<uint8_t> literal_compress(std::span<const uint8_t> input);

}  // namespace bench

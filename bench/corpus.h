// The benchmark's inputs, generated from fixed seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

std::vector<uint8_t> random_corpus(size_t size, uint32_t seed);
std::vector<uint8_t> one_value_corpus(size_t size);
// An FSH-like texture bank: bitmaps of 8-bit palette indices, each behind a
// 16-byte header, in turn gradients, noise (a base colour plus 0 to 15),
// stripes and repeated tiles, in sizes from 16 x 16 to 128 x 128.
std::vector<uint8_t> texture_bank_corpus(size_t size, uint32_t seed);
// English-like prose: words, punctuation, line breaks.
std::vector<uint8_t> text_corpus(size_t size, uint32_t seed);

}  // namespace bench

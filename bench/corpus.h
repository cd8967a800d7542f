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

// Hard inputs for an exhaustive match finder, where thousands of positions in
// the window share the bytes of the queried one.
// Runs of one byte value broken by another byte every 100 to 500 bytes.
std::vector<uint8_t> broken_runs_corpus(size_t size, uint32_t seed);
// A pattern of `period` bytes repeated, one byte changed every 2000 or so.
std::vector<uint8_t> short_period_corpus(size_t size, uint32_t seed, uint32_t period);
// Two byte values at random.
std::vector<uint8_t> two_values_corpus(size_t size, uint32_t seed);
// Records of 16 bytes that differ in one field of two bytes.
std::vector<uint8_t> records_corpus(size_t size, uint32_t seed);
// Copies of a 4 KiB block with a few bytes changed in each.
std::vector<uint8_t> block_copies_corpus(size_t size, uint32_t seed);

}  // namespace bench

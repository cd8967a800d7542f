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
// Runs of one byte value, each `shortest` to `longest` bytes, broken by another byte.
std::vector<uint8_t> broken_runs_corpus(size_t size, uint32_t seed, uint32_t shortest, uint32_t longest);
// A pattern of `period` bytes repeated, one byte in `change_every` or so changed.
std::vector<uint8_t> short_period_corpus(size_t size, uint32_t seed, uint32_t period, uint32_t change_every);
// Two byte values at random.
std::vector<uint8_t> two_values_corpus(size_t size, uint32_t seed);
// Records of 16 bytes that differ in one field of two bytes.
std::vector<uint8_t> records_corpus(size_t size, uint32_t seed);
// Copies of a 4 KiB block with a few bytes changed in each.
std::vector<uint8_t> block_copies_corpus(size_t size, uint32_t seed);
// Bytes of `values` values, each about half as likely as the one before.
std::vector<uint8_t> biased_corpus(size_t size, uint32_t seed, uint32_t values);
// Copies of 8 to 64 bytes from up to 4000 bytes back, each broken off by a random byte.
std::vector<uint8_t> broken_copies_corpus(size_t size, uint32_t seed);

}  // namespace bench

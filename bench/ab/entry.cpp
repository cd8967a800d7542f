// One side of tools/ab-murlox.sh: the compressor of one revision, built with
// its namespaces renamed (compressor and common), behind one function in the
// global namespace, AB_ENTRY, so that two revisions link into one program.
#include <cstdint>
#include <span>
#include <vector>

#include "compressor/driver.h"

std::vector<uint8_t> AB_ENTRY(std::span<const uint8_t> input) {
    return compressor::compress_bytes(input);
}

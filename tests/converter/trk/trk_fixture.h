// Small TRI files for the TRK tests, built with the synthetic CD builder (every
// byte the converter does not read is junk), and helpers to read the TRK back.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "converter/core/converter_state.h"
#include "tests/support/bytes.h"
#include "tests/support/converter_state.h"
#include "tests/support/fatal.h"
#include "tools/cdbuilder/cd_builder.h"

namespace trk_test {

using cdbuilder::BlockDesc;
using cdbuilder::build_tri;
using cdbuilder::NodeDesc;
using cdbuilder::TriDesc;
using converter::PointRow;
using converter::TriPoint;

// A TRI of `blocks` blocks: node 8b + j at (1000b + 125j, 7b, -3000b + j),
// rows with every point distinct, lane textures 0..9 on every lane.
TriDesc simple_track(int blocks);

// Loads the TRI built from `desc` and runs the TRK pass into memory; fatal
// errors propagate.
std::vector<uint8_t> convert(converter::ConverterState& state, const TriDesc& desc);

// File offset of block b in the TRK of a track of `blocks` blocks, from the
// layout: the header, three tables, full superblocks of eight blocks.
size_t block_offset(int blocks, int b);

using test_support::fatal_message;
using test_support::i16_at;
using test_support::i32_at;
using test_support::make_state;

// v in 32-bit two's complement, as the converter's wrapping arithmetic gives it.
inline int32_t wrap32(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

}  // namespace trk_test

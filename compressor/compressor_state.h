// The compressor's one state record, shared by the driver, the match finder and
// the command encoder for the life of a run.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/byte_sink.h"
#include "formats/qfs_format.h"

namespace compressor {

constexpr uint32_t kMatchWindow = 8192;  // largest distance back of a match
constexpr uint32_t kMaxMatch = 1028;     // longest match
constexpr uint32_t kTableSize = 16384;   // entries of the index's rings: two windows
constexpr uint32_t kSpareBytes = 3;      // after the data in input_buf
constexpr uint32_t kMaxInputSize = formats::kQfsMaxDataSize;
constexpr uint32_t kHash3Bits = 14;  // buckets of the three-byte chains: 1 << kHash3Bits
constexpr uint32_t kHash4Bits = 16;  // buckets of the four-byte chains
constexpr uint32_t kHash5Bits = 14;  // buckets of the five-byte chains, which are walked less
// A head that lies farther back than any window reaches, for every position of
// an input (position - kNoPosition wraps to position + 2^24).
constexpr uint32_t kNoPosition = 0xFF000000;

// The index of earlier positions that find_match keeps up to the queried
// position. Every position is entered once, in order, into the three-byte
// chains and the run starts; the rings are indexed by the position's low 14
// bits and hold what a walk within the window needs. The five-byte chains are
// entered only when a walk needs them, from the window's farthest position on.
struct MatchIndex {
    MatchIndex()
        : head3(1u << kHash3Bits, kNoPosition),
          head4(1u << kHash4Bits, kNoPosition),
          head5(1u << kHash5Bits, kNoPosition),
          hash3_link(kTableSize, 0),
          hash4_link(kTableSize, 0),
          hash5_link(kTableSize, 0),
          run_start(kTableSize, 0) {}

    uint32_t next = 0;            // first position not entered yet
    uint32_t next3 = 0;           // first position not entered into the three-byte chains yet
    uint32_t first3 = 0;          // where the three-byte chains were last entered from
    uint32_t next5 = 0;           // first position not entered into the five-byte chains yet
    uint32_t last_run_start = 0;  // run_start of the last position entered
    std::vector<uint32_t> head3;  // by hash of three bytes: the last position entered
    std::vector<uint32_t> head4;  // by hash of four bytes: the last position entered
    std::vector<uint32_t> head5;  // by hash of five bytes: the last position entered
    std::vector<uint16_t>
        hash3_link;  // distance to the nearest earlier position of the same hash, 0 none in the window
    std::vector<uint16_t> hash4_link;  // the same for the hash of four bytes
    std::vector<uint16_t> hash5_link;  // the same for the hash of five bytes
    std::vector<uint32_t> run_start;   // first position of the run of one byte value the position lies in
};

struct CompressorState {
    // Makes input_buf hold `size` bytes (zeroed) followed by the spare bytes.
    void resize_input(uint32_t size) {
        input_buf.assign(static_cast<size_t>(size) + kSpareBytes, 0);
        input_size = size;
    }
    std::span<uint8_t> input() { return {input_buf.data(), input_size}; }

    std::vector<uint8_t> input_buf;  // input_size bytes, then kSpareBytes spare bytes
    uint32_t input_size = 0;
    uint32_t encode_pos = 0;     // next input byte to encode
    uint32_t literal_start = 0;  // first input byte not yet written; <= encode_pos
    uint32_t bestlen = 0;        // match found at encode_pos; 0 asks emit_command for the end
    uint32_t bestoffs = 0;       // its distance back
    // Earlier positions by their first bytes; it takes the place of a table of
    // the nearest earlier position with the same three bytes.
    MatchIndex index;
    common::ByteSink* out_file = nullptr;
};

}  // namespace compressor

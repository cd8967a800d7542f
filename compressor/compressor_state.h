// The compressor's state of a run that the driver, the match finder and the
// command encoder share: the input, the positions of the walk, the match found
// and the output. The finder's own tables live in its MatchFinder.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/byte_sink.h"
#include "formats/qfs_format.h"

namespace compressor {

constexpr uint32_t kMatchWindow = 8192;                      // largest distance back of a match
constexpr uint32_t kMaxMatch = formats::kLongCopyMaxLength;  // longest match
constexpr uint32_t kSpareBytes = 12;                         // after the data in input_buf
constexpr uint32_t kMaxInputSize = formats::kQfsMaxDataSize;

struct CompressorState {
    // Makes input_buf hold `size` bytes (zeroed) followed by the spare bytes.
    void resize_input(uint32_t size) {
        input_buf.assign(static_cast<size_t>(size) + kSpareBytes, 0);
        input_size = size;
    }
    // Makes input_buf hold a copy of `bytes` followed by the spare bytes.
    void set_input(std::span<const uint8_t> bytes) {
        input_buf.clear();
        input_buf.reserve(bytes.size() + kSpareBytes);
        input_buf.insert(input_buf.end(), bytes.begin(), bytes.end());
        input_buf.resize(bytes.size() + kSpareBytes);
        input_size = static_cast<uint32_t>(bytes.size());
    }
    std::span<uint8_t> input() { return {input_buf.data(), input_size}; }

    std::vector<uint8_t> input_buf;  // input_size bytes, then kSpareBytes spare bytes
    uint32_t input_size = 0;
    uint32_t encode_pos = 0;     // next input byte to encode
    uint32_t literal_start = 0;  // first input byte not yet written; <= encode_pos
    uint32_t bestlen = 0;        // match found at encode_pos; 0 asks emit_command for the end
    uint32_t bestoffs = 0;       // its distance back
    common::ByteSink* out_file = nullptr;
};

}  // namespace compressor

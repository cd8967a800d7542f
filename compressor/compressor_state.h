// The compressor's one state record, shared by the driver, the match finder and
// the command encoder for the life of a run.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/byte_sink.h"

namespace compressor {

constexpr uint32_t kMatchWindow = 8192;       // largest distance back of a match
constexpr uint32_t kMaxMatch = 1028;          // longest match
constexpr uint32_t kTableSize = 16384;        // entries of prev_distance
constexpr uint32_t kSpareBytes = 3;           // after the data in input_buf
constexpr uint32_t kMaxInputSize = 16777215;  // what the 24-bit header can describe

// How find_match scans back for the nearest earlier position with the same
// three bytes. Every kind gives the same entries; they differ in speed only.
enum class ScanKind { kPortable, kSse2, kAvx2 };

// The fastest kind this processor runs.
ScanKind best_scan_kind();
// Whether this processor runs `kind`.
bool scan_kind_supported(ScanKind kind);

struct CompressorState {
    CompressorState() : prev_distance(kTableSize, 0) {}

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
    // Entry p & 0x3FFF: 0 not computed yet, -1 no earlier position with the same
    // three bytes within reach, else the distance back to the nearest one.
    std::vector<int32_t> prev_distance;
    common::ByteSink* out_file = nullptr;
    ScanKind scan_kind = best_scan_kind();
    // How the next vector scan tests its blocks (speed only).
    bool scan_pairs_first = true;
};

}  // namespace compressor

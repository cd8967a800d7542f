// A strict decoder of QFS streams: the check that a stream is sound and gives
// back exactly the bytes it was made from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace compressor {

struct DecodeResult {
    bool ok = false;
    std::string error;          // why the stream was rejected, empty when ok
    size_t error_offset = 0;    // offset in the stream where the fault lies
    std::vector<uint8_t> data;  // the decoded bytes, when ok
};

// Never reads outside `stream`, never allocates more than the header's size.
DecodeResult decode_qfs(std::span<const uint8_t> stream);

}  // namespace compressor

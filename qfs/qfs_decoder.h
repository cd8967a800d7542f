// A strict decoder of QFS streams: the check that a stream is sound and gives
// back exactly the bytes it was made from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qfs {

enum class DecodeFault {
    kNone,
    kWrongMagic,       // the stream does not begin with 10 FB
    kEndsEarly,        // a header, command or its bytes cut off, or no end command
    kCopyBeforeStart,  // a copy reaches back before the first byte of the data
    kSizeMismatch,     // the data comes out longer or shorter than the header says
    kBytesAfterEnd,    // something follows the end command
};

struct DecodeResult {
    bool ok = false;
    DecodeFault fault = DecodeFault::kNone;
    std::string error;          // why the stream was rejected, empty when ok
    size_t error_offset = 0;    // offset in the stream where the fault lies
    std::vector<uint8_t> data;  // the decoded bytes, when ok
};

// Never reads outside `stream`; never allocates more than the header's size
// and 16 bytes, nor much more than the stream could give. Every command is
// checked against the bytes it reads and the data produced before anything is
// appended.
DecodeResult decode_qfs(std::span<const uint8_t> stream);

}  // namespace qfs

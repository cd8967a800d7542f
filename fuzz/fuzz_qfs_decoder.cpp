// The stream decoder alone on arbitrary bytes: it must reject or decode
// without reading outside the input, and decode to exactly the header's size.
#include <cstddef>
#include <cstdint>
#include <span>

#include "qfs/qfs_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto result = qfs::decode_qfs(std::span<const uint8_t>(data, size));
    if (result.ok) {
        const size_t declared = (static_cast<size_t>(data[2]) << 16) | (data[3] << 8) | data[4];
        if (result.data.size() != declared) __builtin_trap();
    }
    return 0;
}

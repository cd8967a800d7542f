// The stream decoder alone on arbitrary bytes: it must reject or decode
// without reading outside the input, exactly as the plain byte-by-byte
// reference does: the same data, or the same fault, message and offset.
#include <cstddef>
#include <cstdint>
#include <span>

#include "qfs/qfs_decoder.h"
#include "tests/qfs/reference_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> stream(data, size);
    const auto result = qfs::decode_qfs(stream);
    if (result.ok) {
        const size_t declared = (static_cast<size_t>(data[2]) << 16) | (data[3] << 8) | data[4];
        if (result.data.size() != declared) __builtin_trap();
    }
    const auto expected = qfs_test::reference_decode(stream);
    if (result.ok != expected.ok || result.fault != expected.fault || result.error != expected.error ||
        result.error_offset != expected.error_offset || result.data != expected.data) {
        __builtin_trap();
    }
    return 0;
}

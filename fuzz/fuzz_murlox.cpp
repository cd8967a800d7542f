// The compressor on arbitrary input: every stream must decode back to the
// input and equal, byte for byte, the stream of the plain exhaustive reference.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "compressor/driver.h"
#include "qfs/qfs_decoder.h"
#include "tests/compressor/reference_compressor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    const std::vector<uint8_t> stream = compressor::compress_bytes(input);
    const auto decoded = qfs::decode_qfs(stream);
    if (!decoded.ok || decoded.data.size() != size ||
        !std::equal(decoded.data.begin(), decoded.data.end(), input.begin())) {
        __builtin_trap();
    }
    if (stream != compressor_test::reference_stream(std::vector<uint8_t>(input.begin(), input.end()))) __builtin_trap();
    return 0;
}

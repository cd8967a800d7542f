// The compressor on arbitrary input, each of its scan kinds that this
// processor runs: every stream must decode back to the input, and the kinds
// must agree byte for byte.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <span>
#include <vector>

#include "compressor/driver.h"
#include "compressor/qfs_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    const std::vector<uint8_t> stream = compressor::compress_bytes(input, compressor::ScanKind::kPortable);
    const auto decoded = compressor::decode_qfs(stream);
    if (!decoded.ok || decoded.data.size() != size ||
        !std::equal(decoded.data.begin(), decoded.data.end(), input.begin())) {
        __builtin_trap();
    }
    for (const auto kind : {compressor::ScanKind::kSse2, compressor::ScanKind::kAvx2}) {
        if (compressor::scan_kind_supported(kind) && compressor::compress_bytes(input, kind) != stream) __builtin_trap();
    }
    return 0;
}

// trackview's checks on arbitrary bytes: whatever a file holds, it is either
// summarised or rejected with a line that names the fault.
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/error.h"
#include "trackview/file_summary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        trackview::summarise_file("INPUT", std::span<const uint8_t>(data, size));
    } catch (const common::FatalError&) {
    }
    return 0;
}

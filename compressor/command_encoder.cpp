#include "compressor/command_encoder.h"

#include "common/error.h"

namespace compressor {

void fail_copy(OutputBlock& out, uint32_t length, uint32_t distance) {
    // The literal runs go out; the refused copy does not.
    out.flush();
    common::fail(common::format("What happened ? bestlen = %d bestoffs = %d\n", static_cast<int>(length),
                                static_cast<int>(distance)));
}

}  // namespace compressor

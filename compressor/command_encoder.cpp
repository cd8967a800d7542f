#include "compressor/command_encoder.h"

#include <algorithm>
#include <cstring>

#include "common/error.h"

namespace compressor {

using formats::kLongestLiteralRun;
static_assert(1 + kLongestLiteralRun <= OutputBlock::kRoom && 4 + 4 <= OutputBlock::kRoom);

void emit_command(CompressorState& state, OutputBlock& out) {
    const uint8_t* const buf = state.input_buf.data();

    while (state.encode_pos - state.literal_start >= 4) {
        const uint32_t run = std::min((state.encode_pos - state.literal_start) / 4 * 4, kLongestLiteralRun);
        uint8_t* p = out.room();
        *p++ = static_cast<uint8_t>(formats::kLiteralRun + run / 4 - 1);
        std::memcpy(p, buf + state.literal_start, run);
        out.used(p + run);
        state.literal_start += run;
    }
    const uint32_t k = state.encode_pos - state.literal_start;
    const uint32_t length = state.bestlen;
    const uint32_t distance = state.bestoffs;
    uint8_t* p = out.room();

    if (length == 0) {
        *p++ = static_cast<uint8_t>(formats::kEndCommand + k);
        std::memcpy(p, buf + state.literal_start, k);
        out.used(p + k);
        state.literal_start = state.encode_pos;
        return;
    }
    if (length >= 3 && length <= formats::kShortCopyMaxLength && distance >= 1 &&
        distance <= formats::kShortCopyMaxDistance) {
        // short copy: 0ddlllkk dddddddd
        const uint32_t d = distance - 1;
        p[0] = static_cast<uint8_t>(((d >> 8) << 5) | ((length - 3) << 2) | k);
        p[1] = static_cast<uint8_t>(d);
        p += 2;
    } else if (length >= 4 && length <= formats::kMediumCopyMaxLength && distance >= 1 &&
               distance <= formats::kMediumCopyMaxDistance) {
        // medium copy: 10llllll kkdddddd dddddddd
        const uint32_t d = distance - 1;
        p[0] = static_cast<uint8_t>(formats::kMediumCopy | (length - 4));
        p[1] = static_cast<uint8_t>((k << 6) | (d >> 8));
        p[2] = static_cast<uint8_t>(d);
        p += 3;
    } else if (length >= 5 && length <= kMaxMatch && distance >= 1 && distance <= kMatchWindow) {
        // long copy: 110dllkk dddddddd dddddddd llllllll
        const uint32_t d = distance - 1;
        const uint32_t l = length - 5;
        p[0] = static_cast<uint8_t>(formats::kLongCopy | ((d >> 16) << 4) | ((l >> 8) << 2) | k);
        p[1] = static_cast<uint8_t>(d >> 8);
        p[2] = static_cast<uint8_t>(d);
        p[3] = static_cast<uint8_t>(l);
        p += 4;
    } else {
        // The literal runs go out; the refused copy does not.
        out.flush();
        common::fail(common::format("What happened ? bestlen = %d bestoffs = %d\n", static_cast<int>(length),
                                    static_cast<int>(distance)));
    }
    // Four bytes are copied and k of them kept: the copy starts at encode_pos,
    // below input_size, and input_buf holds kSpareBytes more.
    static_assert(kSpareBytes >= 3);
    std::memcpy(p, buf + state.literal_start, 4);
    out.used(p + k);

    state.encode_pos += length;
    state.literal_start = state.encode_pos;
}

}  // namespace compressor

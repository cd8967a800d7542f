#include "compressor/command_encoder.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/error.h"

namespace compressor {

namespace {

using formats::kLongestLiteralRun;
constexpr size_t kStagedRuns = 16;  // literal runs gathered before a write

// The bytes of one call, gathered so that the sink sees few writes: literal
// runs, then the copy or end command and the literals it carries.
struct Staging {
    std::array<uint8_t, kStagedRuns*(1 + kLongestLiteralRun) + 4 + 3> bytes;
    size_t size = 0;

    void put(uint8_t value) { bytes[size++] = value; }
    void put(const uint8_t* data, size_t count) {
        std::memcpy(bytes.data() + size, data, count);
        size += count;
    }
    void flush(common::ByteSink& out) {
        if (size != 0) out.write(std::span<const uint8_t>(bytes.data(), size));
        size = 0;
    }
};

}  // namespace

void emit_command(CompressorState& state) {
    common::ByteSink& out = *state.out_file;
    const uint8_t* const buf = state.input_buf.data();
    Staging command;

    while (state.encode_pos - state.literal_start >= 4) {
        const uint32_t run = std::min((state.encode_pos - state.literal_start) / 4 * 4, kLongestLiteralRun);
        if (command.size + 1 + run > command.bytes.size() - 7) command.flush(out);
        command.put(static_cast<uint8_t>(formats::kLiteralRun + run / 4 - 1));
        command.put(buf + state.literal_start, run);
        state.literal_start += run;
    }
    const uint32_t k = state.encode_pos - state.literal_start;
    const uint32_t length = state.bestlen;
    const uint32_t distance = state.bestoffs;

    if (length == 0) {
        command.put(static_cast<uint8_t>(formats::kEndCommand + k));
    } else if (length >= 3 && length <= formats::kShortCopyMaxLength && distance >= 1 &&
               distance <= formats::kShortCopyMaxDistance) {
        // short copy: 0ddlllkk dddddddd
        const uint32_t d = distance - 1;
        command.put(static_cast<uint8_t>(((d >> 8) << 5) | ((length - 3) << 2) | k));
        command.put(static_cast<uint8_t>(d));
    } else if (length >= 4 && length <= formats::kMediumCopyMaxLength && distance >= 1 &&
               distance <= formats::kMediumCopyMaxDistance) {
        // medium copy: 10llllll kkdddddd dddddddd
        const uint32_t d = distance - 1;
        command.put(static_cast<uint8_t>(formats::kMediumCopy | (length - 4)));
        command.put(static_cast<uint8_t>((k << 6) | (d >> 8)));
        command.put(static_cast<uint8_t>(d));
    } else if (length >= 5 && length <= kMaxMatch && distance >= 1 && distance <= kMatchWindow) {
        // long copy: 110dllkk dddddddd dddddddd llllllll
        const uint32_t d = distance - 1;
        const uint32_t l = length - 5;
        command.put(static_cast<uint8_t>(formats::kLongCopy | ((d >> 16) << 4) | ((l >> 8) << 2) | k));
        command.put(static_cast<uint8_t>(d >> 8));
        command.put(static_cast<uint8_t>(d));
        command.put(static_cast<uint8_t>(l));
    } else {
        // The literal runs go out; the refused copy does not.
        command.flush(out);
        common::fail(common::format("What happened ? bestlen = %d bestoffs = %d\n", static_cast<int>(length),
                                    static_cast<int>(distance)));
    }
    command.put(buf + state.literal_start, k);
    command.flush(out);

    state.encode_pos += length;
    state.literal_start = state.encode_pos;
}

}  // namespace compressor

#include "qfs/qfs_decoder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "formats/qfs_format.h"

namespace qfs {

namespace {

constexpr size_t kHeaderSize = formats::kQfsHeaderSize;
// A command of at most 4 bytes gives at most 1028 + 3 bytes, so no stream
// gives more than 258 bytes for each of its bytes.
constexpr size_t kMostBytesPerStreamByte = 258;
// Bytes are moved in pieces of 8 or 16 that may run up to 15 bytes past the
// end of what a command appends; the output keeps that much room behind it.
// Whatever lands there is overwritten by the commands that follow or cut off
// at the end, and no copy reads it: a copy reads only bytes already produced.
constexpr size_t kSlack = 16;

// Leaves ok false and data empty, so bytes decoded before the fault are not handed out.
DecodeResult rejected(DecodeFault fault, size_t offset, const char* why) {
    DecodeResult result;
    result.fault = fault;
    result.error = why;
    result.error_offset = offset;
    return result;
}

void copy8(uint8_t* to, const uint8_t* from) {
    std::memcpy(to, from, 8);
}

void copy16(uint8_t* to, const uint8_t* from) {
    std::memcpy(to, from, 16);
}

// Writes `count` bytes from `from` to `to`, where the caller has checked that
// 15 more bytes may be read behind them and written behind `to`.
void copy_with_slack(uint8_t* to, const uint8_t* from, size_t count) {
    for (size_t i = 0; i < count; i += 16)
        copy16(to + i, from + i);
}

// Writes at `to` the `length` bytes of a copy from `distance` back, as if one
// byte at a time, so that a distance shorter than the length repeats a
// pattern; up to kSlack - 1 bytes more may be written behind them. The
// pieces of 8 and 16 read only bytes already final: each starts at least its
// own size before the piece it fills.
[[gnu::always_inline]] inline void copy_match(uint8_t* to, size_t distance, size_t length) {
    uint8_t* const end = to + length;
    const uint8_t* from = to - distance;
    if (distance >= 16) {
        do {
            copy16(to, from);
            to += 16;
            from += 16;
        } while (to < end);
    } else if (distance >= 8) {
        do {
            copy8(to, from);
            to += 8;
            from += 8;
        } while (to < end);
    } else if (distance == 1) {
        const uint64_t repeated = from[0] * uint64_t{0x0101010101010101};
        do {
            std::memcpy(to, &repeated, 8);
            to += 8;
        } while (to < end);
    } else {
        // A period of 2 to 7 bytes: its first 8 bytes one at a time, then
        // pieces of 8 from the nearest multiple of the period that is at
        // least 8 bytes back, which holds the same bytes and is no farther
        // back than the start of the pattern.
        for (int i = 0; i < 8; ++i)
            to[i] = from[i];
        const size_t stride = (8 + distance - 1) / distance * distance;
        for (to += 8, from = to - stride; to < end; to += 8, from += 8)
            copy8(to, from);
    }
}

// The stream bytes a command of the fast loop may read: a literal run's 1 + 112
// with the slack of its pieces, or a copy's 4 command bytes and the 4 bytes
// read for its literals.
constexpr size_t kFastStreamMargin = 1 + formats::kLongestLiteralRun + kSlack;

// The common commands, while far from the end of the stream: literal runs, and
// copies whose literals and bytes stay within `limit` (no more than the
// header's size, and the output holds it with its slack) and that reach back
// no farther than the start. Anything else (the end command, a command that
// fails a check, the last bytes of the stream) is left at `pos` for the
// careful loop, which checks it and words what is wrong; so a command is taken
// here only when the careful loop would take it too, with the same result.
void decode_fast(std::span<const uint8_t> stream, size_t& pos, uint8_t* data, size_t& produced, size_t limit) {
    const uint8_t* const in = stream.data();
    while (stream.size() - pos >= kFastStreamMargin) {
        const uint8_t b0 = in[pos];
        uint8_t* const to = data + produced;
        if (b0 >= formats::kLiteralRun) {
            if (b0 >= formats::kEndCommand) return;
            const size_t count = 4u * (b0 - formats::kLiteralRun + 1);
            if (count > limit - produced) return;
            copy_with_slack(to, in + pos + 1, count);
            produced += count;
            pos += 1 + count;
            continue;
        }
        // The fields of all three forms, then a choice without branches: which
        // form comes next is about as random as the data.
        const size_t b1 = in[pos + 1];
        const size_t b2 = in[pos + 2];
        const size_t b3 = in[pos + 3];
        const bool is_short = b0 < formats::kMediumCopy;
        const bool is_long = b0 >= formats::kLongCopy;
        const size_t short_length = ((b0 >> 2) & 7u) + 3;
        const size_t short_distance = ((static_cast<size_t>(b0 >> 5) & 3u) << 8 | b1) + 1;
        const size_t medium_length = (b0 & 0x3Fu) + 4;
        const size_t medium_distance = ((b1 & 0x3Fu) << 8 | b2) + 1;
        const size_t long_length = ((static_cast<size_t>(b0 >> 2) & 3u) << 8 | b3) + 5;
        const size_t long_distance = ((static_cast<size_t>(b0 >> 4) & 1u) << 16 | b1 << 8 | b2) + 1;
        const size_t command_size = is_short ? 2 : is_long ? 4 : 3;
        const size_t literals = is_short || is_long ? b0 & 3u : b1 >> 6;
        const size_t length = is_short ? short_length : is_long ? long_length : medium_length;
        const size_t distance = is_short ? short_distance : is_long ? long_distance : medium_distance;
        if (literals + length > limit - produced || distance > produced + literals) return;
        std::memcpy(to, in + pos + command_size, 4);
        copy_match(to + literals, distance, length);
        produced += literals + length;
        pos += command_size + literals;
    }
}

}  // namespace

DecodeResult decode_qfs(std::span<const uint8_t> stream) {
    static constexpr uint8_t kMagic[2] = {formats::kQfsMagic0, formats::kQfsMagic1};
    for (size_t i = 0; i < 2 && i < stream.size(); ++i) {
        if (stream[i] != kMagic[i]) return rejected(DecodeFault::kWrongMagic, i, "wrong magic, not 10 FB");
    }
    if (stream.size() < kHeaderSize) return rejected(DecodeFault::kEndsEarly, stream.size(), "the header is cut off");
    const size_t size = (static_cast<size_t>(stream[2]) << 16) | (static_cast<size_t>(stream[3]) << 8) | stream[4];

    // Sized for what the stream can give, so that a short stream that claims a
    // large size is refused before much is allocated; every command checks
    // what it appends against the header's size first. A stream shorter than
    // the size is short enough that the product fits a 32-bit size_t.
    const size_t most = stream.size() >= size ? size : std::min(size, stream.size() * kMostBytesPerStreamByte);
    std::vector<uint8_t> data(most + kSlack);
    size_t produced = 0;
    size_t pos = kHeaderSize;
    // Where `count` more bytes go, with the slack behind them. The bound above
    // leaves room for all a stream can give, so this only guards it.
    auto room_for = [&](size_t count) {
        if (data.size() - produced < count + kSlack) data.resize(produced + count + kSlack);
        return data.data() + produced;
    };
    // Appends `count` bytes from the stream at `from`; false when they overflow the data.
    auto append_literals = [&](size_t from, size_t count) {
        if (count > size - produced) return false;
        uint8_t* to = room_for(count);
        if (stream.size() - from >= count + kSlack) {
            copy_with_slack(to, stream.data() + from, count);
        } else {
            std::memcpy(to, stream.data() + from, count);
        }
        produced += count;
        return true;
    };

    decode_fast(stream, pos, data.data(), produced, data.size() - kSlack);
    for (;;) {
        if (pos >= stream.size())
            return rejected(DecodeFault::kEndsEarly, pos, "the stream ends without an end command");
        const size_t command_at = pos;
        const uint8_t b0 = stream[pos];
        const size_t left = stream.size() - pos;

        if (b0 >= formats::kLiteralRun) {
            const size_t literals =
                b0 >= formats::kEndCommand ? b0 - formats::kEndCommand : 4u * (b0 - formats::kLiteralRun + 1);
            if (literals > left - 1) return rejected(DecodeFault::kEndsEarly, command_at, "literal bytes cut off");
            if (!append_literals(pos + 1, literals)) {
                return rejected(DecodeFault::kSizeMismatch, command_at, "the data is longer than the header says");
            }
            pos += 1 + literals;
            if (b0 < formats::kEndCommand) continue;
            if (pos != stream.size()) return rejected(DecodeFault::kBytesAfterEnd, pos, "bytes after the end command");
            if (produced != size) {
                return rejected(DecodeFault::kSizeMismatch, command_at, "the data is shorter than the header says");
            }
            DecodeResult result;
            result.ok = true;
            data.resize(produced);
            result.data = std::move(data);
            return result;
        }

        size_t command_size, literals, length, distance;
        if (b0 < formats::kMediumCopy) {
            command_size = 2;
            if (left < command_size) return rejected(DecodeFault::kEndsEarly, command_at, "copy command cut off");
            const uint8_t b1 = stream[pos + 1];
            literals = b0 & 3u;
            length = ((b0 >> 2) & 7u) + 3;
            distance = ((static_cast<size_t>(b0 >> 5) & 3u) << 8 | b1) + 1;
        } else if (b0 < formats::kLongCopy) {
            command_size = 3;
            if (left < command_size) return rejected(DecodeFault::kEndsEarly, command_at, "copy command cut off");
            const uint8_t b1 = stream[pos + 1];
            const uint8_t b2 = stream[pos + 2];
            literals = b1 >> 6;
            length = (b0 & 0x3Fu) + 4;
            distance = ((static_cast<size_t>(b1) & 0x3Fu) << 8 | b2) + 1;
        } else {
            command_size = 4;
            if (left < command_size) return rejected(DecodeFault::kEndsEarly, command_at, "copy command cut off");
            const uint8_t b1 = stream[pos + 1];
            const uint8_t b2 = stream[pos + 2];
            const uint8_t b3 = stream[pos + 3];
            literals = b0 & 3u;
            length = ((static_cast<size_t>(b0 >> 2) & 3u) << 8 | b3) + 5;
            distance = ((static_cast<size_t>(b0 >> 4) & 1u) << 16 | static_cast<size_t>(b1) << 8 | b2) + 1;
        }
        if (literals > left - command_size)
            return rejected(DecodeFault::kEndsEarly, command_at, "literal bytes cut off");
        if (!append_literals(pos + command_size, literals)) {
            return rejected(DecodeFault::kSizeMismatch, command_at, "the data is longer than the header says");
        }
        if (distance > produced) {
            return rejected(DecodeFault::kCopyBeforeStart, command_at, "a copy reaches before the start of the data");
        }
        if (length > size - produced) {
            return rejected(DecodeFault::kSizeMismatch, command_at, "the data is longer than the header says");
        }
        copy_match(room_for(length), distance, length);
        produced += length;
        pos += command_size + literals;
    }
}

}  // namespace qfs

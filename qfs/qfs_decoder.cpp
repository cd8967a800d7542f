/*
 * Decodes a QFS stream in one pass and rejects it at the first fault. After the magic and the
 * 24-bit size, a loop takes one command at a time: a literal run, one of three copy forms, or the
 * end command, which is the sole way to succeed. The read position and the count of bytes produced
 * advance together, and every count is compared with what is left of the stream or of the declared
 * size before bytes are moved.
 */
#include "qfs/qfs_decoder.h"

#include <algorithm>
#include <cstddef>

#include "formats/qfs_format.h"

namespace qfs {

namespace {

constexpr size_t kHeaderSize = formats::kQfsHeaderSize;

// Leaves ok false and data empty, so bytes decoded before the fault are not handed out.
DecodeResult rejected(DecodeFault fault, size_t offset, const char* why) {
    DecodeResult result;
    result.fault = fault;
    result.error = why;
    result.error_offset = offset;
    return result;
}

}  // namespace

DecodeResult decode_qfs(std::span<const uint8_t> stream) {
    static constexpr uint8_t kMagic[2] = {formats::kQfsMagic0, formats::kQfsMagic1};
    // The magic is compared before the length: a lone 0x11 is wrong magic, while an empty stream
    // or a lone 0x10 goes on to the cut-off header.
    for (size_t i = 0; i < 2 && i < stream.size(); ++i) {
        if (stream[i] != kMagic[i]) return rejected(DecodeFault::kWrongMagic, i, "wrong magic, not 10 FB");
    }
    if (stream.size() < kHeaderSize) return rejected(DecodeFault::kEndsEarly, stream.size(), "the header is cut off");
    // Three bytes, highest first: 00 07 D0 gives 2000.
    const size_t size = (static_cast<size_t>(stream[2]) << 16) | (static_cast<size_t>(stream[3]) << 8) | stream[4];

    // A command of at most 4 bytes gives at most 1028 + 3 bytes, so a short
    // stream that claims a large size is refused before much is allocated.
    std::vector<uint8_t> data;
    // 258 is 1031 / 4 rounded up.
    data.reserve(std::min(size, stream.size() * 258));
    size_t produced = 0;
    size_t pos = kHeaderSize;
    // Appends `count` bytes from the stream at `from`; false when they overflow the data.
    auto append_literals = [&](size_t from, size_t count) {
        // The subtraction cannot wrap, because produced never passes size.
        if (count > size - produced) return false;
        data.insert(data.end(), stream.begin() + static_cast<std::ptrdiff_t>(from),
                    stream.begin() + static_cast<std::ptrdiff_t>(from + count));
        produced += count;
        return true;
    };

    for (;;) {
        if (pos >= stream.size())
            return rejected(DecodeFault::kEndsEarly, pos, "the stream ends without an end command");
        // Faults inside a command are reported at its first byte, not where the stream runs out.
        const size_t command_at = pos;
        const uint8_t b0 = stream[pos];
        const size_t left = stream.size() - pos;

        if (b0 >= formats::kLiteralRun) {
            // 0xFB gives 4 * (0xFB - 0xE0 + 1) = 112 literals; an end command carries 0 to 3, so
            // 0xFD takes one.
            const size_t literals =
                b0 >= formats::kEndCommand ? b0 - formats::kEndCommand : 4u * (b0 - formats::kLiteralRun + 1);
            if (literals > left - 1) return rejected(DecodeFault::kEndsEarly, command_at, "literal bytes cut off");
            if (!append_literals(pos + 1, literals)) {
                return rejected(DecodeFault::kSizeMismatch, command_at, "the data is longer than the header says");
            }
            pos += 1 + literals;
            if (b0 < formats::kEndCommand) continue;
            if (pos != stream.size()) return rejected(DecodeFault::kBytesAfterEnd, pos, "bytes after the end command");
            // Only too few bytes can show up here, since appends and copies refuse to pass size.
            if (produced != size) {
                return rejected(DecodeFault::kSizeMismatch, command_at, "the data is shorter than the header says");
            }
            DecodeResult result;
            result.ok = true;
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
            // 21 00 gives 1 literal, length 3 and distance 0x100 + 1 = 257.
            distance = ((static_cast<size_t>(b0 >> 5) & 3u) << 8 | b1) + 1;
        } else if (b0 < formats::kLongCopy) {
            command_size = 3;
            if (left < command_size) return rejected(DecodeFault::kEndsEarly, command_at, "copy command cut off");
            const uint8_t b1 = stream[pos + 1];
            const uint8_t b2 = stream[pos + 2];
            literals = b1 >> 6;
            length = (b0 & 0x3Fu) + 4;
            // 80 44 00 gives 1 literal, length 4 and distance 0x400 + 1 = 1025.
            distance = ((static_cast<size_t>(b1) & 0x3Fu) << 8 | b2) + 1;
        } else {
            command_size = 4;
            if (left < command_size) return rejected(DecodeFault::kEndsEarly, command_at, "copy command cut off");
            const uint8_t b1 = stream[pos + 1];
            const uint8_t b2 = stream[pos + 2];
            const uint8_t b3 = stream[pos + 3];
            literals = b0 & 3u;
            length = ((static_cast<size_t>(b0 >> 2) & 3u) << 8 | b3) + 5;
            // C7 01 2B 00 gives 3 literals, length 0x100 + 5 = 261 and distance 0x12B + 1 = 300.
            distance = ((static_cast<size_t>(b0 >> 4) & 1u) << 16 | static_cast<size_t>(b1) << 8 | b2) + 1;
        }
        if (literals > left - command_size)
            return rejected(DecodeFault::kEndsEarly, command_at, "literal bytes cut off");
        if (!append_literals(pos + command_size, literals)) {
            return rejected(DecodeFault::kSizeMismatch, command_at, "the data is longer than the header says");
        }
        // Tested after the literals are appended, so a copy may reach into those of its own
        // command: 03 02 41 42 43 appends ABC, then copies 3 bytes from 3 back.
        if (distance > produced) {
            return rejected(DecodeFault::kCopyBeforeStart, command_at, "a copy reaches before the start of the data");
        }
        if (length > size - produced) {
            return rejected(DecodeFault::kSizeMismatch, command_at, "the data is longer than the header says");
        }
        // One byte at a time: a distance shorter than the length repeats a pattern.
        for (size_t i = 0; i < length; ++i, ++produced) {
            const uint8_t byte = data[produced - distance];
            data.push_back(byte);
        }
        pos += command_size + literals;
    }
}

}  // namespace qfs

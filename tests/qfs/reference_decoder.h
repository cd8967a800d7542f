// A slow, plainly written decoder that follows the stream's definition one
// byte at a time: each command is read whole, checked against the bytes left
// and the data produced, and its bytes appended one by one. The decoder's
// tests and its fuzz target hold decode_qfs to it: the same data, or the same
// fault, message and offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "qfs/qfs_decoder.h"

namespace qfs_test {

struct Command {
    size_t bytes = 0;  // command bytes, before its literals
    size_t literals = 0;
    size_t length = 0;  // bytes copied; 0 for a literal run or the end
    size_t distance = 0;
    bool end = false;
};

// The command whose first byte is stream[at]; nullopt when its command bytes are cut off.
inline std::optional<Command> read_command(std::span<const uint8_t> stream, size_t at) {
    auto byte = [&](size_t i) { return static_cast<size_t>(stream[at + i]); };
    const size_t b0 = byte(0);
    Command c;
    if (b0 >= 0xFC) {
        c = {1, b0 - 0xFC, 0, 0, true};
    } else if (b0 >= 0xE0) {
        c = {1, 4 * (b0 - 0xE0 + 1), 0, 0, false};
    } else if (b0 >= 0xC0) {
        if (stream.size() - at < 4) return std::nullopt;
        c = {4, b0 & 3, ((b0 >> 2 & 3) << 8) + byte(3) + 5, ((b0 >> 4 & 1) << 16) + (byte(1) << 8) + byte(2) + 1};
    } else if (b0 >= 0x80) {
        if (stream.size() - at < 3) return std::nullopt;
        c = {3, byte(1) >> 6, (b0 & 0x3F) + 4, ((byte(1) & 0x3F) << 8) + byte(2) + 1};
    } else {
        if (stream.size() - at < 2) return std::nullopt;
        c = {2, b0 & 3, (b0 >> 2 & 7) + 3, ((b0 >> 5) << 8) + byte(1) + 1};
    }
    return c;
}

inline qfs::DecodeResult reference_decode(std::span<const uint8_t> stream) {
    using qfs::DecodeFault;
    auto refuse = [](DecodeFault fault, size_t offset, const char* why) {
        qfs::DecodeResult r;
        r.fault = fault;
        r.error = why;
        r.error_offset = offset;
        return r;
    };
    if (!stream.empty() && stream[0] != 0x10) return refuse(DecodeFault::kWrongMagic, 0, "wrong magic, not 10 FB");
    if (stream.size() > 1 && stream[1] != 0xFB) return refuse(DecodeFault::kWrongMagic, 1, "wrong magic, not 10 FB");
    if (stream.size() < 5) return refuse(DecodeFault::kEndsEarly, stream.size(), "the header is cut off");
    const size_t size = (size_t{stream[2]} << 16) + (size_t{stream[3]} << 8) + stream[4];
    std::vector<uint8_t> data;
    for (size_t at = 5;;) {
        if (at == stream.size()) {
            return refuse(DecodeFault::kEndsEarly, at, "the stream ends without an end command");
        }
        const std::optional<Command> c = read_command(stream, at);
        if (!c) return refuse(DecodeFault::kEndsEarly, at, "copy command cut off");
        if (c->bytes + c->literals > stream.size() - at) {
            return refuse(DecodeFault::kEndsEarly, at, "literal bytes cut off");
        }
        for (size_t i = 0; i < c->literals; ++i) {
            if (data.size() == size) {
                return refuse(DecodeFault::kSizeMismatch, at, "the data is longer than the header says");
            }
            data.push_back(stream[at + c->bytes + i]);
        }
        if (c->end) {
            if (at + c->bytes + c->literals != stream.size()) {
                return refuse(DecodeFault::kBytesAfterEnd, at + c->bytes + c->literals, "bytes after the end command");
            }
            if (data.size() != size) {
                return refuse(DecodeFault::kSizeMismatch, at, "the data is shorter than the header says");
            }
            qfs::DecodeResult r;
            r.ok = true;
            r.data = std::move(data);
            return r;
        }
        if (c->distance > data.size()) {
            return refuse(DecodeFault::kCopyBeforeStart, at, "a copy reaches before the start of the data");
        }
        if (c->length > size - data.size()) {
            return refuse(DecodeFault::kSizeMismatch, at, "the data is longer than the header says");
        }
        for (size_t i = 0; i < c->length; ++i)
            data.push_back(data[data.size() - c->distance]);
        at += c->bytes + c->literals;
    }
}

}  // namespace qfs_test

// The filler of every byte a reader must not take: a seeded generator of
// bytes 1..255, never 0, so a field read at a wrong offset shows up as junk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/le.h"

namespace cdbuilder {

class Junk {
  public:
    explicit Junk(uint32_t seed) : state_(seed * 2654435761u + 0x6D2B79F5u) {
        if (state_ == 0) state_ = 0x9E3779B9u;
    }

    uint32_t next_u32() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    uint8_t next_byte() { return static_cast<uint8_t>(1 + (next_u32() >> 8) % 255); }

    std::vector<uint8_t> bytes(size_t count) {
        std::vector<uint8_t> out(count);
        for (uint8_t& b : out)
            b = next_byte();
        return out;
    }

  private:
    uint32_t state_;
};

// Puts an encoded field over the junk at a fixed offset of a file being built.
inline void place(std::vector<uint8_t>& file, size_t offset, const common::ByteWriter& field) {
    const auto data = field.data();
    for (size_t i = 0; i < data.size() && offset + i < file.size(); ++i)
        file[offset + i] = data[i];
}

}  // namespace cdbuilder

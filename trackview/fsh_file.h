// Reading and checking an FSH texture bank: header, directory, the eight
// filler bitmaps, the texture groups of seven bitmaps and the palette record.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/fsh_layout.h"
#include "trackview/rgb.h"

namespace trackview {

using formats::kFillerCount;
using formats::kGroupSize;
using formats::kPaletteColours;

struct FshBitmap {
    std::string name;       // the directory name, four characters
    uint64_t position = 0;  // of the record header
    uint16_t width = 0;     // bytes per row
    uint16_t height = 0;    // rows
};

struct FshFile {
    std::vector<uint8_t> bytes;      // the whole bank
    std::vector<FshBitmap> bitmaps;  // directory entries 0 .. n - 1, in order
    std::array<Rgb, kPaletteColours> palette{};
    uint64_t palette_position = 0;

    int group_count() const { return (static_cast<int>(bitmaps.size()) - kFillerCount) / kGroupSize; }
    std::span<const uint8_t> pixels(const FshBitmap& bitmap) const {
        return std::span<const uint8_t>(bytes).subspan(
            static_cast<size_t>(bitmap.position) + formats::kFshRecordHeaderSize,
            static_cast<size_t>(bitmap.width) * bitmap.height);
    }
};

// The colour a pixel value stands for; values past the palette's 128 colours
// have none and show as magenta.
Rgb palette_colour(const FshFile& fsh, uint8_t value);
inline constexpr Rgb kNoPaletteColour = {255, 0, 255};

FshFile read_fsh(const std::string& name, std::span<const uint8_t> bytes);
// The same, taking over the bytes instead of copying them.
FshFile read_fsh(const std::string& name, std::vector<uint8_t>&& bytes);
// The same checks and tables, without the bytes (fsh.bytes stays empty).
FshFile check_fsh(const std::string& name, std::span<const uint8_t> bytes);

}  // namespace trackview

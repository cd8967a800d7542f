// The built-in 5x7 bitmap font: digits, capital letters (small letters are
// drawn as capitals), '!', '-', '.', '?' and the blank.
#pragma once

#include <array>
#include <cstdint>

namespace trackview {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;

// Seven rows of five bits, bit 4 the leftmost pixel. A character the font
// lacks gets the glyph of '?'.
const std::array<uint8_t, kGlyphHeight>& glyph(char c);

}  // namespace trackview

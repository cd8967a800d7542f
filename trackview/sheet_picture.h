// `trackview sheet`: every bitmap of a bank through its palette, in directory
// order, each with its directory name under it. The eight fillers take the
// first row, every texture group a row of its own, the palette the last row.
#pragma once

#include <vector>

#include "trackview/fsh_file.h"
#include "trackview/image.h"

namespace trackview {

inline constexpr Rgb kSheetBackground = {40, 40, 44};
inline constexpr Rgb kSheetCell = {64, 64, 70};
inline constexpr Rgb kSheetLabel = {235, 235, 235};

struct SheetPlace {
    int x = 0;  // picture position of the bitmap's pixel (0, 0)
    int y = 0;
};

struct SheetPicture {
    Image image;
    int scale = 1;                   // every bitmap pixel is scale x scale picture pixels
    std::vector<SheetPlace> places;  // one per bitmap, in directory order
    SheetPlace palette;              // top left of the palette's swatch 0
    int swatch = 0;                  // side of one palette swatch; 32 swatches a row
};

// Fails (common::fail) when the sheet would be too large to draw.
SheetPicture render_sheet(const FshFile& fsh);

}  // namespace trackview

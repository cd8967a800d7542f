/*
 * Draws the bitmaps of a bank and its palette into one picture, on a grid of equal cells sized for
 * the largest bitmap. The dimensions are worked out in 64 bits and checked against the limits
 * before the image is created, so the later casts to int lose nothing. Painting then reuses the
 * same cell size and records where each bitmap landed.
 */
#include "trackview/sheet_picture.h"

#include <algorithm>

#include "common/error.h"

namespace trackview {

namespace {

constexpr int kPadding = 6;
constexpr int kLabelScale = 2;
constexpr int kSwatch = 12;
constexpr int kSwatchesPerRow = 32;
constexpr int kLargestSide = 32768;
constexpr int64_t kLargestArea = int64_t{1} << 26;

// Bitmaps drawn at scale so that the largest reaches about 128 pixels, at most 4 times.
int sheet_scale(const FshFile& fsh) {
    // Starting at 1 keeps the division below defined for a bank without bitmaps.
    int largest = 1;
    for (const FshBitmap& b : fsh.bitmaps)
        largest = std::max({largest, static_cast<int>(b.width), static_cast<int>(b.height)});
    // The division rounds down: a largest side of 50 gives 2, 16 gives 8 and is cut to 4, and 200
    // gives 0 and is raised to 1, so bitmaps are never shrunk.
    return std::clamp(128 / largest, 1, 4);
}

}  // namespace

SheetPicture render_sheet(const FshFile& fsh) {
    const int scale = sheet_scale(fsh);
    int widest = 0;
    int tallest = 0;
    for (const FshBitmap& b : fsh.bitmaps) {
        widest = std::max<int>(widest, b.width);
        tallest = std::max<int>(tallest, b.height);
    }
    const int label_height = text_height(kLabelScale);
    const int64_t cell_width =
        std::max<int64_t>(int64_t{widest} * scale, text_width("0000", kLabelScale)) + 2 * kPadding;
    // One padding is the gap to the next cell, one separates bitmap and label, and the third is
    // split above and below them.
    const int64_t cell_height = int64_t{tallest} * scale + label_height + 3 * kPadding;
    const int rows = 1 + fsh.group_count();
    const int64_t palette_width = int64_t{kSwatchesPerRow} * kSwatch + 2 * kPadding;
    const int64_t palette_height = int64_t{kPaletteColours / kSwatchesPerRow} * kSwatch + label_height + 3 * kPadding;
    // Group rows have no term here, so they fit only while kGroupSize does not exceed
    // kFillerCount.
    const int64_t width = std::max(kFillerCount * cell_width, palette_width) + 2 * kPadding;
    const int64_t height = rows * cell_height + palette_height + 2 * kPadding;
    if (width > kLargestSide || height > kLargestSide || width * height > kLargestArea) {
        common::fail(common::format("Error : the sheet would be %lldx%lld pixels, more than trackview draws.\n",
                                    static_cast<long long>(width), static_cast<long long>(height)));
    }

    SheetPicture sheet{
        Image(static_cast<int>(width), static_cast<int>(height), kSheetBackground), scale, {}, {}, kSwatch};
    Image& image = sheet.image;
    for (size_t k = 0; k < fsh.bitmaps.size(); ++k) {
        const FshBitmap& bitmap = fsh.bitmaps[k];
        const int index = static_cast<int>(k);
        // With eight fillers, index 7 ends row 0 and index 8 opens row 1 at column 0.
        const int row = index < kFillerCount ? 0 : 1 + (index - kFillerCount) / kGroupSize;
        const int column = index < kFillerCount ? index : (index - kFillerCount) % kGroupSize;
        const int cell_x = kPadding + column * static_cast<int>(cell_width);
        const int cell_y = kPadding + row * static_cast<int>(cell_height);
        image.fill_rect(cell_x, cell_y, static_cast<int>(cell_width) - kPadding,
                        static_cast<int>(cell_height) - kPadding, kSheetCell);
        const SheetPlace place{cell_x + kPadding / 2, cell_y + kPadding / 2};
        sheet.places.push_back(place);
        const auto pixels = fsh.pixels(bitmap);
        for (int y = 0; y < bitmap.height; ++y) {
            for (int x = 0; x < bitmap.width; ++x) {
                image.fill_rect(place.x + x * scale, place.y + y * scale, scale, scale,
                                palette_colour(fsh, pixels[static_cast<size_t>(y) * bitmap.width + x]));
            }
        }
        // Placed below the tallest bitmap's height, not this one's, so the labels of a row line
        // up.
        draw_text(image, place.x, place.y + tallest * scale + kPadding, bitmap.name, kLabelScale, kSheetLabel);
    }

    const int palette_y = kPadding + rows * static_cast<int>(cell_height);
    image.fill_rect(kPadding, palette_y, static_cast<int>(palette_width) - kPadding,
                    static_cast<int>(palette_height) - kPadding, kSheetCell);
    sheet.palette = {kPadding + kPadding / 2, palette_y + kPadding / 2};
    for (int c = 0; c < kPaletteColours; ++c) {
        image.fill_rect(sheet.palette.x + (c % kSwatchesPerRow) * kSwatch,
                        sheet.palette.y + (c / kSwatchesPerRow) * kSwatch, kSwatch, kSwatch, fsh.palette[c]);
    }
    draw_text(image, sheet.palette.x, sheet.palette.y + kPaletteColours / kSwatchesPerRow * kSwatch + kPadding, "!pal",
              kLabelScale, kSheetLabel);
    return sheet;
}

}  // namespace trackview

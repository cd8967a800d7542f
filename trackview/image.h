// An RGB picture in memory and the few ways trackview draws into it. Drawing
// is clipped to the picture, whatever the coordinates.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "trackview/rgb.h"

namespace trackview {

class Image {
  public:
    Image(int width, int height, Rgb background);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<uint8_t>& rgb() const { return rgb_; }  // row after row, 3 bytes a pixel

    Rgb at(int x, int y) const;
    void set(int x, int y, Rgb colour);
    void fill_rect(int x, int y, int width, int height, Rgb colour);

  private:
    int width_;
    int height_;
    std::vector<uint8_t> rgb_;
};

struct PixelPoint {
    double x = 0;
    double y = 0;
};

// Fills every pixel whose centre lies inside the polygon (even-odd rule), so
// polygons that share an edge leave no gap and paint no pixel twice.
void fill_polygon(Image& image, std::span<const PixelPoint> corners, Rgb colour);
void fill_disc(Image& image, PixelPoint centre, double radius, Rgb colour);
void draw_line(Image& image, PixelPoint from, PixelPoint to, double radius, Rgb colour);

// Text in the built-in 5x7 font, each font pixel drawn as a scale x scale square;
// (x, y) is the top left corner of the first character.
void draw_text(Image& image, int x, int y, std::string_view text, int scale, Rgb colour);
int text_width(std::string_view text, int scale);
int text_height(int scale);

}  // namespace trackview

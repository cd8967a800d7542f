/*
 * Rasterises filled polygons, discs, lines and font text into a row-major buffer of RGB bytes. The
 * centre of pixel (x, y) lies at (x + 0.5, y + 0.5), and shapes given in floating point are first
 * turned into a range of rows and columns cut to the picture. All of them end in Image::set, which
 * drops whatever still lies outside. Lines are made of discs and text of small rectangles, so both
 * share that clipping. A colour replaces the one below without blending, so the order of the calls
 * decides what stays visible.
 */
#include "trackview/image.h"

#include <algorithm>
#include <cmath>

#include "trackview/font.h"

namespace trackview {

namespace {

// A pixel index for a coordinate, kept within -1 .. limit + 1 so that no
// conversion overflows, however far outside the picture the coordinate lies.
int clamp_index(double v, int limit) {
    // The negated test sends NaN to -1 too; a plain v <= -1.0 would let it through to the cast.
    if (!(v > -1.0)) return -1;
    if (v > limit + 1.0) return limit + 1;
    return static_cast<int>(std::floor(v));
}

bool finite(PixelPoint p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

}  // namespace

// Negative sizes become 0. rgb_ is sized from width_ and height_, so it must stay declared after
// them in the class.
Image::Image(int width, int height, Rgb background)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      rgb_(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3) {
    for (size_t i = 0; i < rgb_.size(); i += 3) {
        rgb_[i] = background.r;
        rgb_[i + 1] = background.g;
        rgb_[i + 2] = background.b;
    }
}

Rgb Image::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    // The cast keeps the product out of int. In a picture 100 pixels wide, pixel (2, 1) starts at
    // byte (100 + 2) * 3 = 306.
    const size_t i = (static_cast<size_t>(y) * width_ + x) * 3;
    return {rgb_[i], rgb_[i + 1], rgb_[i + 2]};
}

void Image::set(int x, int y, Rgb colour) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    const size_t i = (static_cast<size_t>(y) * width_ + x) * 3;
    rgb_[i] = colour.r;
    rgb_[i + 1] = colour.g;
    rgb_[i + 2] = colour.b;
}

void Image::fill_rect(int x, int y, int width, int height, Rgb colour) {
    const int x0 = std::max(x, 0);
    const int y0 = std::max(y, 0);
    // The far edges are summed in 64 bits because x + width can exceed an int before it is cut to
    // the picture.
    const int x1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(x) + width, width_));
    const int y1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(y) + height, height_));
    for (int row = y0; row < y1; ++row) {
        for (int col = x0; col < x1; ++col)
            set(col, row, colour);
    }
}

void fill_polygon(Image& image, std::span<const PixelPoint> corners, Rgb colour) {
    if (corners.size() < 3) return;
    double top = corners[0].y;
    double bottom = corners[0].y;
    for (const PixelPoint& p : corners) {
        if (!finite(p)) return;
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    // This may start one row early: a top of 2.3 gives row 1, whose centre 1.5 is above the
    // polygon, and that row simply finds no crossings.
    const int first_row = std::max(0, clamp_index(top - 0.5, image.height()));
    const int last_row = std::min(image.height() - 1, clamp_index(bottom - 0.5, image.height()));
    std::vector<double> crossings;
    for (int row = first_row; row <= last_row; ++row) {
        const double y = row + 0.5;
        crossings.clear();
        for (size_t i = 0; i < corners.size(); ++i) {
            const PixelPoint& a = corners[i];
            const PixelPoint& b = corners[(i + 1) % corners.size()];
            // The half-open test counts a corner lying exactly on the row's centre line for just
            // one side, so a closed outline has an even number of crossings. A horizontal edge
            // never passes it, which keeps the divisor from being zero.
            if ((a.y <= y) != (b.y <= y)) crossings.push_back(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
        }
        std::sort(crossings.begin(), crossings.end());
        for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
            // Pixels whose centre x + 0.5 lies in [left, right).
            const int from = std::max(0, clamp_index(std::ceil(crossings[i] - 0.5), image.width()));
            // Crossings at 1.2 and 3.5 fill columns 1 and 2; column 3, with its centre exactly at
            // 3.5, is left to the neighbour that starts there.
            const int to = std::min(image.width(), clamp_index(std::ceil(crossings[i + 1] - 0.5), image.width()));
            for (int col = from; col < to; ++col)
                image.set(col, row, colour);
        }
    }
}

void fill_disc(Image& image, PixelPoint centre, double radius, Rgb colour) {
    // The negated comparison rejects a NaN radius as well as a negative one.
    if (!finite(centre) || !(radius >= 0) || radius > 1e6) return;
    const int x0 = std::max(0, clamp_index(centre.x - radius, image.width()));
    const int x1 = std::min(image.width() - 1, clamp_index(centre.x + radius, image.width()));
    const int y0 = std::max(0, clamp_index(centre.y - radius, image.height()));
    const int y1 = std::min(image.height() - 1, clamp_index(centre.y + radius, image.height()));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double dx = x + 0.5 - centre.x;
            const double dy = y + 0.5 - centre.y;
            if (dx * dx + dy * dy <= radius * radius) image.set(x, y, colour);
        }
    }
}

void draw_line(Image& image, PixelPoint from, PixelPoint to, double radius, Rgb colour) {
    if (!finite(from) || !finite(to)) return;
    const double length = std::hypot(to.x - from.x, to.y - from.y);
    // The discs sit about half a radius apart, but not closer than half a pixel: a length of 100
    // with radius 4 gives a step of 2 and 50 steps. Beyond 100000 steps the spacing grows instead,
    // which bounds the work.
    const double step = std::max(0.5, radius / 2);
    const int steps = static_cast<int>(std::min(length / step, 1e5));
    for (int i = 0; i <= steps; ++i) {
        const double t = steps > 0 ? static_cast<double>(i) / steps : 0.0;
        fill_disc(image, {from.x + t * (to.x - from.x), from.y + t * (to.y - from.y)}, radius, colour);
    }
    // A line shorter than one step gets only the disc at its beginning from the loop, so the end
    // needs its own.
    fill_disc(image, to, radius, colour);
}

void draw_text(Image& image, int x, int y, std::string_view text, int scale, Rgb colour) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto& rows = glyph(text[i]);
        const int left = x + static_cast<int>(i) * (kGlyphWidth + 1) * scale;
        for (int row = 0; row < kGlyphHeight; ++row) {
            for (int col = 0; col < kGlyphWidth; ++col) {
                // The leftmost column is the highest of the row's kGlyphWidth bits.
                if (rows[row] & (1u << (kGlyphWidth - 1 - col))) {
                    image.fill_rect(left + col * scale, y + row * scale, scale, scale, colour);
                }
            }
        }
    }
}

int text_width(std::string_view text, int scale) {
    if (text.empty()) return 0;
    // The last character has no gap after it: three characters at scale 2 take (3 * 6 - 1) * 2 =
    // 34 pixels.
    return (static_cast<int>(text.size()) * (kGlyphWidth + 1) - 1) * scale;
}

int text_height(int scale) {
    return kGlyphHeight * scale;
}

}  // namespace trackview

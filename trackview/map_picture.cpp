/*
 * Draws the plan view of a track in layers. The x-z extent of the block vertices and road nodes is
 * gathered first, because the transform from source units to pixels depends on all of it. Then the
 * road polygons, the centre line, the node dots and the start mark are painted in that order, each
 * over the last. Polygon colours come from the bank's mean bitmap colours where there are any and
 * from the texture number otherwise. The transform is returned with the image so that a caller can
 * place further points on it.
 */
#include "trackview/map_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace trackview {

namespace {

// The hue is in turns and must not be negative; only its fraction counts. Hue 0.08, saturation
// 0.70 and value 0.92 give h = 0.48, so sector 0 with t = 0.585 and p = 0.276, which becomes (235,
// 149, 70).
Rgb from_hsv(double hue, double saturation, double value) {
    const double h = std::fmod(hue, 1.0) * 6;
    const int sector = static_cast<int>(h);
    const double f = h - sector;
    const double p = value * (1 - saturation);
    const double q = value * (1 - saturation * f);
    const double t = value * (1 - saturation * (1 - f));
    std::array<double, 3> c{};
    switch (sector) {
        case 0:
            c = {value, t, p};
            break;
        case 1:
            c = {q, value, p};
            break;
        case 2:
            c = {p, value, t};
            break;
        case 3:
            c = {p, q, value};
            break;
        case 4:
            c = {t, p, value};
            break;
        default:
            c = {value, p, q};
            break;
    }
    auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
    return {byte(c[0]), byte(c[1]), byte(c[2])};
}

// The limits start inverted, so the first point sets all four, and min_x > max_x means that no
// point has been added.
struct Bounds {
    double min_x = std::numeric_limits<double>::infinity();
    double max_x = -std::numeric_limits<double>::infinity();
    double min_z = std::numeric_limits<double>::infinity();
    double max_z = -std::numeric_limits<double>::infinity();
    void add(double x, double z) {
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_z = std::min(min_z, z);
        max_z = std::max(max_z, z);
    }
};

MapTransform fit(const Bounds& bounds, int size) {
    // A size of 1024 leaves a margin of 32 on each side and 960 pixels of room.
    const double margin = std::max(4, size / 32);
    const double room = size - 2 * margin;
    const double width = bounds.max_x - bounds.min_x;
    const double depth = bounds.max_z - bounds.min_z;
    const double extent = std::max(width, depth);
    MapTransform t;
    // The larger extent sets one scale for both axes, so the track keeps its proportions and the
    // shorter axis is centred. A width of 2000 and a depth of 1000 in 960 pixels of room give
    // scale 0.48, left 32 and top 272. With no extent at all, scale 1 avoids a division by zero.
    t.scale = extent > 0 ? room / extent : 1;
    t.min_x = bounds.min_x;
    t.max_z = bounds.max_z;
    t.left = margin + (room - width * t.scale) / 2;
    t.top = margin + (room - depth * t.scale) / 2;
    return t;
}

}  // namespace

Rgb texture_colour(int32_t texture) {
    // Texture 9 is group 1, variant 2. The absolute value is taken after the division, so even the
    // lowest int32_t does not overflow.
    const int32_t group = std::abs(texture / 7);
    const int32_t variant = std::abs(texture % 7);
    const double golden = 0.6180339887498949;
    // Steps of the golden ratio's fraction keep the hues of neighbouring groups far apart: group 0
    // has 0.08 and group 1 has 0.698. The value falls from 0.92 to 0.50 at variant 6.
    return from_hsv(std::fmod(0.08 + group * golden, 1.0), 0.70, 0.92 - 0.07 * variant);
}

Rgb mean_colour(const FshFile& fsh, const FshBitmap& bitmap) {
    const auto pixels = fsh.pixels(bitmap);
    // A bitmap without pixels gets a mid grey, which also keeps n from being zero below.
    if (pixels.empty()) return {128, 128, 128};
    uint64_t r = 0, g = 0, b = 0;
    for (uint8_t value : pixels) {
        const Rgb c = palette_colour(fsh, value);
        r += c.r;
        g += c.g;
        b += c.b;
    }
    const uint64_t n = pixels.size();
    // Adding n / 2 rounds to the nearest value: a sum of 8 over 3 pixels gives (8 + 1) / 3 = 3,
    // not 2.
    return {static_cast<uint8_t>((r + n / 2) / n), static_cast<uint8_t>((g + n / 2) / n),
            static_cast<uint8_t>((b + n / 2) / n)};
}

MapPicture render_map(const TrkFile& trk, const ColFile* col, const FshFile* fsh, int size) {
    size = std::clamp(size, kMinMapSize, kMaxMapSize);
    Bounds bounds;
    for (int32_t b = 0; b < trk.block_count; ++b) {
        for (int v = 0; v < kBlockVertexCount; ++v) {
            const WorldPoint p = block_vertex_position(trk, b, v);
            bounds.add(p.x, p.z);
        }
    }
    if (col) {
        for (const ColRoadNode& node : col->nodes)
            bounds.add(node.position.x, node.position.z);
    }
    // Without any point the limits are still infinite; the origin makes them finite before fit
    // computes with them.
    if (!(bounds.min_x <= bounds.max_x)) bounds.add(0, 0);
    MapPicture picture{Image(size, size, kMapBackground), fit(bounds, size)};
    const MapTransform& t = picture.transform;

    // Bitmap colours once per bitmap rather than once per polygon.
    std::vector<Rgb> bitmap_colours;
    // Without a bank the list stays empty, so every polygon below fails the in_bank test and takes
    // its texture number's colour.
    if (fsh) {
        for (const FshBitmap& bitmap : fsh->bitmaps)
            bitmap_colours.push_back(mean_colour(*fsh, bitmap));
    }
    for (int32_t b = 0; b < trk.block_count; ++b) {
        const TrkBlock& block = trk.blocks[b];
        for (int i = kFirstHighDetailPolygon; i < kBlockPolygonCount; ++i) {
            const TrkPolygon& polygon = block.polygons[i];
            std::array<PixelPoint, 4> corners;
            for (int c = 0; c < 4; ++c) {
                const WorldPoint p = block_vertex_position(trk, b, polygon.vertices[c] % kBlockVertexCount);
                corners[c] = t.to_pixel(p.x, p.z);
            }
            // Texture numbers count from the first bitmap after the fillers, so texture 0 is
            // directory entry 8. The sum is made in 64 bits so that it cannot overflow.
            const int64_t bitmap = static_cast<int64_t>(polygon.texture) + kFillerCount;
            const bool in_bank = bitmap >= 0 && bitmap < static_cast<int64_t>(bitmap_colours.size());
            fill_polygon(picture.image, corners,
                         in_bank ? bitmap_colours[static_cast<size_t>(bitmap)] : texture_colour(polygon.texture));
        }
    }

    // Widths grow with the picture: at 1024 pixels the centre line is 2 pixels wide and a node dot
    // has radius 2.
    const double line = std::max(1.0, size / 512.0);
    if (col && !col->nodes.empty()) {
        const auto& nodes = col->nodes;
        for (size_t n = 0; n < nodes.size(); ++n) {
            const Point3& a = nodes[n].position;
            // The remainder joins the last node back to node 0 and closes the loop.
            const Point3& b = nodes[(n + 1) % nodes.size()].position;
            draw_line(picture.image, t.to_pixel(a.x, a.z), t.to_pixel(b.x, b.z), line / 2, kMapCentreLine);
        }
        // The dots need a loop of their own, or the next stretch of line would be painted over
        // them.
        for (const ColRoadNode& node : nodes) {
            fill_disc(picture.image, t.to_pixel(node.position.x, node.position.z), line, kMapNode);
        }
    }
    // The start: road node 0, where block 0's first cross-section has its point 0.
    PixelPoint start;
    if (col && !col->nodes.empty()) {
        start = t.to_pixel(col->nodes[0].position.x, col->nodes[0].position.z);
    } else if (trk.block_count > 0) {
        const WorldPoint p = block_vertex_position(trk, 0, kVertexRowLength);
        start = t.to_pixel(p.x, p.z);
    } else {
        return picture;
    }
    const double radius = std::max(3.0, size / 110.0);
    // The ring is a larger disc painted first; the start disc then leaves a rim of it, as wide as
    // line, showing.
    fill_disc(picture.image, start, radius + line, kMapStartRing);
    fill_disc(picture.image, start, radius, kMapStart);
    return picture;
}

}  // namespace trackview

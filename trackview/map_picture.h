// `trackview map`: the track seen from above, x to the right and z upwards.
// The high-detail road polygons are filled, the COL road nodes drawn along the
// centre, and the start marked.
#pragma once

#include "trackview/col_file.h"
#include "trackview/fsh_file.h"
#include "trackview/image.h"
#include "trackview/trk_file.h"

namespace trackview {

inline constexpr int kDefaultMapSize = 1024;
inline constexpr int kMinMapSize = 64;
inline constexpr int kMaxMapSize = 8192;
inline constexpr Rgb kMapBackground = {250, 250, 245};
inline constexpr Rgb kMapCentreLine = {235, 190, 0};
inline constexpr Rgb kMapNode = {120, 80, 0};
inline constexpr Rgb kMapStart = {220, 20, 20};
inline constexpr Rgb kMapStartRing = {255, 255, 255};

// From source units in the x-z plane to picture coordinates.
struct MapTransform {
    double scale = 1;  // pixels per source unit
    double min_x = 0;
    double max_z = 0;
    double left = 0;  // picture x of min_x
    double top = 0;   // picture y of max_z

    PixelPoint to_pixel(double x, double z) const { return {left + (x - min_x) * scale, top + (max_z - z) * scale}; }
};

struct MapPicture {
    Image image;
    MapTransform transform;
};

// The colour of a texture number when no bank is given: one hue per texture
// group, a little darker for each later bitmap of the group.
Rgb texture_colour(int32_t texture);

// The mean colour of a bitmap through the bank's palette.
Rgb mean_colour(const FshFile& fsh, const FshBitmap& bitmap);

// A picture of size x size pixels. The COL and the bank are optional; a polygon
// whose bitmap the bank lacks keeps its texture number's colour. The track must
// have at least one block.
MapPicture render_map(const TrkFile& trk, const ColFile* col, const FshFile* fsh, int size);

}  // namespace trackview

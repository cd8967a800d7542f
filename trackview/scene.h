// `trackview scene`: the track in 3D as a glTF 2.0 file. The road polygons of
// one level of detail in world coordinates, each textured with the bitmap its
// texture number selects (one PNG image and one material per bitmap used),
// and, with a COL file, the road nodes and their orientation frames as lines
// in a node of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trackview/col_file.h"
#include "trackview/fsh_file.h"
#include "trackview/trk_file.h"

namespace trackview {

// Source units to the metre: a vertex unit of 256 source units is 10 cm.
inline constexpr double kSourceUnitsPerMetre = 2560.0;
// Length of an orientation frame's lines, in metres, for a vector of length 127.
inline constexpr double kFrameLineMetres = 2.0;

enum class Lod { kLow, kMedium, kHigh };

// "high", "medium", "low"; nullopt for anything else.
std::optional<Lod> parse_lod(std::string_view text);

// The polygons of a block at each level of detail: low 0..19, medium 20..59,
// high 60..139.
struct PolygonRange {
    int first;
    int count;
};
PolygonRange lod_polygons(Lod lod);

// Where a polygon's corners take the bitmap, as glTF texture coordinates
// (u along the bitmap's rows, v down its rows from row 0). Row 0 lies on the
// polygon's far edge (corners 0 and 1, on the strip's end row) and column 0 on
// the lane's first point (corners 1 and 2), so the bitmaps of one lane, strip
// after strip, give back the source texture in the order the texture groups
// were cut from it.
struct TexCoord {
    float u;
    float v;
};
inline constexpr TexCoord kCornerTexCoords[4] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};

// A point in glTF's frame, in metres. The files' frame has y up and, seen from
// above, x to the right and z ahead (as `trackview map` draws it); glTF's frame
// is right-handed, so z changes sign.
struct ScenePoint {
    float x;
    float y;
    float z;
};
ScenePoint scene_point(double x, double y, double z);

// The track must have at least one block, and the bank must hold every bitmap
// its polygons name; the COL, when given, must have 8 nodes per block.
struct SceneInput {
    const TrkFile* trk = nullptr;
    const FshFile* fsh = nullptr;
    const ColFile* col = nullptr;
    Lod lod = Lod::kHigh;
};

// Binary glTF (.glb): the JSON chunk and the binary chunk.
std::vector<uint8_t> encode_scene_glb(const SceneInput& input);
// JSON glTF (.gltf) with its buffer embedded as a base64 data URI.
std::string encode_scene_gltf(const SceneInput& input);

}  // namespace trackview

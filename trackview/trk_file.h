// Reading and checking a TRK track geometry file: the header, the three tables,
// every superblock header and every block, against the fixed block layout.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/tri_layout.h"
#include "formats/trk_layout.h"

namespace trackview {

using formats::kBlockPolygonCount;
using formats::kBlockSize;
using formats::kBlockVertexCount;
using formats::kFirstHighDetailPolygon;  // strips 7..14: the 80 high-detail polygons
using formats::kLaneCount;
using formats::kStrips;
using formats::kSuperBlockHeaderSize;
using formats::kTrkHeaderSize;
using formats::kVertexRowLength;
using formats::strip_polygon_vertices;
using formats::StripLayout;

using Point3 = formats::TriPoint;

struct Vertex16 {
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
};

struct TrkPolygon {
    int16_t texture = 0;
    std::array<uint8_t, 4> vertices{};
};

struct TrkBlock {
    std::array<Vertex16, kBlockVertexCount> vertices{};
    std::array<TrkPolygon, kBlockPolygonCount> polygons{};
};

struct TrkFile {
    uint64_t file_size = 0;
    int32_t block_count = 0;
    int32_t superblock_count = 0;
    std::vector<Point3> reference_points;  // one per block
    std::vector<TrkBlock> blocks;
    int32_t min_texture = 0;  // over every polygon; both 0 without blocks
    int32_t max_texture = 0;
};

// Checks the whole file and returns its contents; a FormatError names the first
// fault found and its file offset.
TrkFile read_trk(const std::string& name, std::span<const uint8_t> bytes);

// Position of vertex v of block b in source units: vertex row 0 is stored
// relative to the next block's reference point, the other rows relative to the
// block's own.
struct WorldPoint {
    double x = 0;
    double y = 0;
    double z = 0;
};
WorldPoint block_vertex_position(const TrkFile& trk, int32_t block, int vertex);

}  // namespace trackview

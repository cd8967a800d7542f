// Reading and checking a TRK track geometry file: the header, the three tables,
// every superblock header and every block, against the fixed block layout.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace trackview {

inline constexpr uint64_t kTrkHeaderSize = 32;
inline constexpr uint64_t kSuperBlockHeaderSize = 44;
inline constexpr uint64_t kBlockSize = 3096;
inline constexpr int kBlockVertexCount = 99;
inline constexpr int kVertexRowLength = 11;
inline constexpr int kBlockPolygonCount = 140;
inline constexpr int kFirstHighDetailPolygon = 60;  // strips 7..14: the 80 high-detail polygons
inline constexpr int kLaneCount = 10;

struct Point3 {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
};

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

// One polygon strip of a block: ten polygons, one per lane, between two vertex
// rows (given by the number of their first vertex).
struct StripLayout {
    int start_row_base;
    int end_row_base;
    int variant;
    int record;  // which of the block's two source records gave the textures
};
extern const std::array<StripLayout, 14> kStrips;

// The vertex numbers of polygon `lane` of a strip, corners 0..3.
std::array<uint8_t, 4> strip_polygon_vertices(const StripLayout& strip, int lane);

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

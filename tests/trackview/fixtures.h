// Small valid TRK, COL, FSH and QFS files built in code, field by field from
// the file layouts, for the trackview tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace trackview_test {

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
};

struct Vertex {
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
};

struct TrkBlockDesc {
    std::array<Vertex, 99> vertices{};
    // Texture number of variant 0 (slot - 8) for each lane, from the first and
    // the second source record.
    std::array<std::array<int16_t, 10>, 2> texture_bases{};
};

struct TrkDesc {
    std::vector<Point> reference_points;  // one per block
    std::vector<TrkBlockDesc> blocks;
};

std::vector<uint8_t> build_trk(const TrkDesc& desc);

// A straight road along +x: road node n has point 0 at (n * step, 0, 0); the
// points 1..5 (lanes 0..4) lie at z = k * width_0_4 / 5 and the points 6..10
// (lanes 5..9) at z = -(k - 5) * width_5_9 / 5. Lanes 0..4 use texture group
// base 0 (bitmaps 8..14), lanes 5..9 base 7 (bitmaps 15..21). The last block
// ends on block 0's first row, as a closed track does.
struct StraightTrack {
    int blocks = 2;
    int32_t step = 256 * 40;
    int32_t width_0_4 = 256 * 50;
    int32_t width_5_9 = 256 * 25;
};
TrkDesc straight_track(const StraightTrack& track);
Point straight_track_node(const StraightTrack& track, int node);

std::vector<uint8_t> build_col(const std::vector<Point>& node_positions, int texture_entries);

struct BitmapDesc {
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<uint8_t> pixels;
};

// The seven bitmaps of the texture group of a W x H source texture (pixels row
// after row), turned for the lanes 5..9 side or the lanes 0..4 side.
std::array<BitmapDesc, 7> texture_group(int width, int height, const std::vector<uint8_t>& source, bool lanes_5_9);

struct FshDesc {
    std::vector<std::array<BitmapDesc, 7>> groups;
    std::array<uint8_t, 384> palette{};
};
std::vector<uint8_t> build_fsh(const FshDesc& desc);

// A stream of literal runs and the end command, which any decoder must take.
std::vector<uint8_t> literal_qfs(const std::vector<uint8_t>& data);

void put_i32(std::vector<uint8_t>& bytes, size_t offset, int32_t value);
void put_i16(std::vector<uint8_t>& bytes, size_t offset, int16_t value);
int32_t get_i32(const std::vector<uint8_t>& bytes, size_t offset);

}  // namespace trackview_test

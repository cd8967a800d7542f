// Examples worked out by hand, run against both the converter and the oracle:
// polygon vectors, node frames, point distances and the bytes of small COL
// files. Plain data, so that the oracle's side includes nothing of the
// converter's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace worked_examples {

struct Xyz {
    int32_t x, y, z;
};

// A polygon with V[P2] anywhere, V[P1] = V[P2] + u, V[P0] = V[P1] + w; on the
// last strip (polygons 70..79) u also takes the step to the next block's
// reference point, in units of 256 truncated, which other strips ignore.
struct PolygonVectorExample {
    Xyz u, w;
    bool last_strip;
    Xyz step;
    std::array<int16_t, 6> entry;  // normal x, y, z, direction x, y, z
};
// |(0, 3, 40)| = sqrt(1609) = 40.112; N = U x W = (0, -800, 60), |N| = 802.25.
// |(1, 1, 1)| = 1.7321, 32760 / 1.7321 = 18913.9; with W = (1, 0, 0), N = (0, 1, -1), 32760 / 1.4142 = 23164.8.
// Step (-300, 0, 2560): -300 / 256 gives -1, not -2: U = (0, 0, 10) + (-1, 0, 10) = (-1, 0, 20),
// |U| = 20.025, N = U x (10, 0, 0) = (0, 200, 0).
inline constexpr PolygonVectorExample kPolygonVectorExamples[] = {
    {{0, 0, 10}, {10, 0, 0}, false, {0, 0, 0}, {0, 32760, 0, 0, 0, 32760}},
    {{0, 3, 40}, {-20, 0, 0}, false, {0, 0, 0}, {0, -32668, 2450, 0, 2450, 32668}},
    {{1, 1, 1}, {1, 0, 0}, false, {0, 0, 0}, {0, 23164, -23164, 18913, 18913, 18913}},
    {{-1, -1, -1}, {1, 0, 0}, false, {0, 0, 0}, {0, -23164, 23164, -18913, -18913, -18913}},
    {{1, 1, 1}, {0, 0, 0}, false, {0, 0, 0}, {0, 0, 0, 18913, 18913, 18913}},
    {{-1, -1, -1}, {0, 0, 0}, false, {0, 0, 0}, {0, 0, 0, -18913, -18913, -18913}},
    {{0, 0, 0}, {0, 0, 0}, false, {0, 0, 0}, {0, 0, 0, 0, 0, 0}},       // three vertices coincide
    {{0, 0, 10}, {0, 0, 0}, false, {0, 0, 0}, {0, 0, 0, 0, 0, 32760}},  // degenerate normal only
    {{0, 0, 0}, {5, 0, 0}, false, {0, 0, 0}, {0, 0, 0, 0, 0, 0}},       // zero edge along the road
    {{3, 0, 4}, {0, 0, 0}, false, {0, 0, 0}, {0, 0, 0, 19656, 0, 26208}},
    {{-400, 0, 0}, {0, -7, 0}, false, {0, 0, 0}, {0, 0, 32760, -32760, 0, 0}},
    {{0, 0, 10}, {10, 0, 0}, false, {-300, 0, 2560}, {0, 32760, 0, 0, 0, 32760}},  // the step is not used
    {{0, 0, 10}, {10, 0, 0}, true, {-300, 0, 2560}, {0, 32760, 0, -1635, 0, 32719}},
    {{0, 0, 10}, {10, 0, 0}, true, {255, -255, 0}, {0, 32760, 0, 0, 0, 32760}},
    {{0, 0, 10}, {10, 0, 0}, true, {0, 0, -2560}, {0, 0, 0, 0, 0, 0}},
};

// The frame of a road node whose successor lies `to_next` away, with `bank`.
struct NodeFrameExample {
    Xyz to_next;
    int16_t bank;
    std::array<int8_t, 9> vectors;  // up, forward, lateral
};
inline constexpr NodeFrameExample kNodeFrameExamples[] = {
    {{1000, 0, 0}, 0, {0, 127, 0, 127, 0, 0, 0, 0, -127}},
    {{1000, 0, 0}, 10000, {0, 121, 38, 127, 0, 0, 0, 38, -121}},
    {{0, 0, 1000}, 0, {0, 127, 0, 0, 0, 127, 127, 0, 0}},
    {{1000, 500, -300}, -20000, {-63, 91, -60, 109, 54, -32, 2, -69, -106}},
    {{-1000, 0, 0}, 32767, {0, 18, -125, -127, 0, 0, 0, 125, 18}},
    // Straight above or below: only the forward vector is defined.
    {{0, 1000, 0}, 0, {0, 0, 0, 0, 127, 0, 0, 0, 0}},
    {{0, 1000, 0}, 10000, {0, 0, 0, 0, 127, 0, 0, 0, 0}},
    {{0, -1000, 0}, -32768, {0, 0, 0, 0, -127, 0, 0, 0, 0}},
    // Coincident nodes: nothing is defined.
    {{0, 0, 0}, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {{0, 0, 0}, 5000, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {{0, 0, 0}, 10000, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
};

// Distance in units of 256, truncated, at most 32767.
struct DistanceExample {
    Xyz a, b;
    int16_t distance;
};
inline constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
inline constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
inline constexpr DistanceExample kDistanceExamples[] = {
    {{0, 0, 0}, {768, 1024, 0}, 5},
    {{-768, 1024, 9}, {0, 0, 9}, 5},
    {{0, 0, 0}, {255, 0, 0}, 0},
    {{0, 0, 0}, {0, 0, 256}, 1},
    {{0, 0, 0}, {512, 768, 1536}, 7},
    {{0, 0, 0}, {0, 0, 8388351}, 32766},
    {{0, 0, 0}, {0, 0, 8388352}, 32767},
    {{0, 8388352, 0}, {0, 0, 0}, 32767},
    {{0, 0, 0}, {8388608, 0, 0}, 32767},
    {{0, 0, 0}, {0, 0, 2000000000}, 32767},
    {{kMax, kMax, kMax}, {0, 0, 0}, 32767},
    // The subtraction wraps in 32 bits: these points are one unit apart.
    {{kMax, 0, 0}, {kMin, 0, 0}, 0},
};

// The COL file of a track without blocks and without texture slots.
inline constexpr std::array<uint8_t, 40> kEmptyCol = {
    'C', 'O', 'L', 'L', 11, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0,  // magic, 11, size 40, 2 extra blocks
    8,   0,   0,   0,   16, 0, 0, 0,                           // col_extra_offsets
    8,   0,   0,   0,   2,  0, 0, 0,                           // texture list: size 8, type 2, count 0
    8,   0,   0,   0,   15, 0, 0, 0,                           // road node list: size 8, type 15, count 0
};

// Fields of the COL file of one block and two texture slots (next_slot 22),
// whatever its nodes: little-endian, `width` bytes at `offset`.
struct ColField {
    size_t offset;
    int width;
    int32_t value;
};
inline constexpr ColField kOneBlockColFields[] = {
    {4, 4, 11},
    {8, 4, 468},
    {12, 4, 2},
    {16, 4, 8},
    {20, 4, 156},  // header, offsets
    {24, 4, 148},
    {28, 2, 2},
    {30, 2, 14},  // texture list
    {32, 4, 8},
    {42, 4, 9},
    {162, 4, 21},
    {166, 2, 0},  // entries 0, 1, 13
    {172, 4, 296},
    {176, 2, 15},
    {178, 2, 8},  // road node list
    {180 + 21, 1, 0},
    {180 + 22, 2, 0},
    {180 + 24, 2, 960},
    {180 + 30, 2, 4369},
    {180 + 32, 4, 2827},  // node 0
    {180 + 7 * 36 + 22, 2, 0},
    {180 + 7 * 36 + 24, 2, 960},
    {180 + 7 * 36 + 32, 4, 2827},  // node 7
};
inline constexpr size_t kOneBlockColSize = 468;

// The texture group of a 4 x 2 source texture (pixels row after row), turned
// for each side: the half image, its two quarter strips, then the four strips
// of the full image.
struct BitmapExample {
    int width, height;
    std::array<uint8_t, 2> pixels;  // the first width * height count
};
inline constexpr std::array<uint8_t, 8> kFourByTwoTexture = {0x00, 0x01, 0x02, 0x03, 0x10, 0x11, 0x12, 0x13};
inline constexpr std::array<BitmapExample, 7> kFourByTwoLanes5_9 = {{
    {1, 2, {0x03, 0x01}},
    {1, 1, {0x03}},
    {1, 1, {0x01}},
    {2, 1, {0x03, 0x13}},
    {2, 1, {0x02, 0x12}},
    {2, 1, {0x01, 0x11}},
    {2, 1, {0x00, 0x10}},
}};
inline constexpr std::array<BitmapExample, 7> kFourByTwoLanes0_4 = {{
    {1, 2, {0x10, 0x12}},
    {1, 1, {0x10}},
    {1, 1, {0x12}},
    {2, 1, {0x10, 0x00}},
    {2, 1, {0x11, 0x01}},
    {2, 1, {0x12, 0x02}},
    {2, 1, {0x13, 0x03}},
}};

// The field's value read back from a file.
template <typename Bytes>
int32_t field_value(const Bytes& file, const ColField& field) {
    uint32_t u = 0;
    for (int i = 0; i < field.width; ++i)
        u |= static_cast<uint32_t>(file.at(field.offset + static_cast<size_t>(i))) << (8 * i);
    if (field.width == 2) return static_cast<int16_t>(u);
    if (field.width == 1) return static_cast<int8_t>(u);
    return static_cast<int32_t>(u);
}

}  // namespace worked_examples

// Valid TRK, COL and FSH files for the trackview tests, written by the
// converter library in memory from small synthetic sources built with the CD
// builder; helpers that damage them; and small QFS streams.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace trackview_test {

// A straight road along +x: road node n lies at (n * step, 0, 0) with bank 0;
// across it, points 1..5 (lanes 0..4) lie at z = k * width_0_4 / 5 and points
// 6..10 (lanes 5..9) at z = -(k - 5) * width_5_9 / 5. Every lane of every
// block draws texture id 0, so lanes 0..4 get the texture group of bitmaps
// 8..14 and lanes 5..9 that of bitmaps 15..21.
struct StraightTrack {
    int blocks = 2;
    int32_t step = 256 * 40;
    int32_t width_0_4 = 256 * 50;
    int32_t width_5_9 = 256 * 25;
};

// The TRK and COL files of track 1 made of the straight track.
struct ConvertedTrack {
    std::vector<uint8_t> trk;
    std::vector<uint8_t> col;
};
ConvertedTrack convert_straight_track(const StraightTrack& track);
std::vector<uint8_t> straight_trk(const StraightTrack& track);
std::vector<uint8_t> straight_col(const StraightTrack& track);

// A source texture of W x H pixels (row after row) and the side whose slot it
// fills.
struct SourceTexture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    bool lanes_5_9 = false;
};

// Texture g fills slot 8 + 7 g (bitmaps 8 + 7 g ..), on its side. The palette
// goes into the bank as it is (the bank of track 3 does not scale it).
struct BankDesc {
    std::vector<SourceTexture> textures;
    std::array<uint8_t, 384> palette{};
};
std::vector<uint8_t> build_bank(const BankDesc& desc);

// ---- Damage done to valid files ----------------------------------------------

// A COL file with its last texture list entry taken out, and the sizes and the
// offset that count it set to match.
std::vector<uint8_t> without_last_texture_entry(std::vector<uint8_t> col);
// A COL file with its last road node record taken out, the sizes and count set to match.
std::vector<uint8_t> without_last_road_node(std::vector<uint8_t> col);
// An FSH bank in which bitmap `entry` has `rows` more rows (pixels `fill`),
// with the size and the positions after it moved to match.
std::vector<uint8_t> with_taller_bitmap(std::vector<uint8_t> fsh, int entry, int rows, uint8_t fill);

// A stream of literal runs and the end command, which any decoder must take.
std::vector<uint8_t> literal_qfs(const std::vector<uint8_t>& data);

void put_i32(std::vector<uint8_t>& bytes, size_t offset, int32_t value);
void put_i16(std::vector<uint8_t>& bytes, size_t offset, int16_t value);
int32_t get_i32(const std::vector<uint8_t>& bytes, size_t offset);
int16_t get_i16(const std::vector<uint8_t>& bytes, size_t offset);

}  // namespace trackview_test

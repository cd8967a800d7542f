// The demo CD: four loop tracks and their texture families, with pictures a
// viewer can tell apart once converted (asphalt, stripes, kerbs, arrows,
// checkers, grass, bricks), in sizes that include odd ones.
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "tools/cdbuilder/cd_builder.h"
#include "tools/cdbuilder/junk.h"

namespace cdbuilder {

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- Palette -----------------------------------------------------------------

// Colour ranges of the demo palette, 128 colours of three bytes.
constexpr uint8_t kBlack = 0;
constexpr uint8_t kGrey = 1;  // 1..31, dark to light
constexpr uint8_t kGreen = 32;
constexpr uint8_t kRed = 48;
constexpr uint8_t kYellow = 64;
constexpr uint8_t kBlue = 80;
constexpr uint8_t kBrown = 96;
constexpr uint8_t kWhite = 112;
constexpr uint8_t kOutOfRange = 120;         // 120..127: bytes above 63
constexpr uint8_t kCornerMark = kBlue + 15;  // no other picture uses it

// The first edition's palettes are 6-bit (0..63) and the converter multiplies
// them by 4; the last eight colours hold bytes up to 255 to show that the
// product keeps its low 8 bits. Track 3's palette is copied unchanged, so its
// FAM holds the 8-bit values already.
std::vector<uint8_t> demo_palette(bool eight_bit) {
    std::vector<uint8_t> p;
    auto add = [&](int r, int g, int b) {
        for (int v : {r, g, b})
            p.push_back(static_cast<uint8_t>(eight_bit && p.size() < 3 * kOutOfRange ? 4 * v : v));
    };
    add(0, 0, 0);
    for (int k = 1; k < 32; ++k)
        add(std::min(2 * k, 63), std::min(2 * k, 63), std::min(2 * k, 63));
    for (int k = 0; k < 16; ++k)
        add(4 + k, 20 + 2 * k, 4 + k);
    for (int k = 0; k < 16; ++k)
        add(30 + 2 * k, 4 + k / 2, 4 + k / 2);
    for (int k = 0; k < 16; ++k)
        add(40 + 3 * k / 2, 36 + 3 * k / 2, 4);
    for (int k = 0; k < 16; ++k)
        add(4 + k / 2, 10 + k, 30 + 2 * k);
    for (int k = 0; k < 16; ++k)
        add(20 + 2 * k, 12 + k, 4 + k / 2);
    for (int k = 0; k < 8; ++k)
        add(56 + k, 56 + k, 56 + k);
    for (int k = 0; k < 8; ++k)
        add(64 + 27 * k, 255 - 20 * k, 128 + 16 * k);
    return p;
}

// ---- Pictures ----------------------------------------------------------------

struct Picture {
    int width;   // pixels per row
    int height;  // rows
    std::function<uint8_t(int x, int y, Junk& noise)> pixel;
};

uint8_t shade(uint8_t base, int spread, Junk& noise) {
    return static_cast<uint8_t>(base + noise.next_u32() % static_cast<uint32_t>(spread));
}

FamRecord paint(const Picture& picture, uint32_t seed) {
    FamRecord record;
    record.width = static_cast<uint16_t>(picture.width);
    record.height = static_cast<uint16_t>(picture.height);
    Junk noise(seed);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            record.pixels.push_back(picture.pixel(x, y, noise));
    return record;
}

Picture asphalt() {
    return {64, 64, [](int, int, Junk& n) { return shade(kGrey + 7, 5, n); }};
}

// Asphalt with a white edge stripe and a dashed centre line.
Picture striped_road() {
    return {64, 64, [](int x, int y, Junk& n) {
                if (x < 4) return static_cast<uint8_t>(kWhite + 4);
                if (x >= 30 && x < 34 && (y / 8) % 2 == 0) return static_cast<uint8_t>(kWhite + 2);
                return shade(kGrey + 6, 5, n);
            }};
}

// Concrete with diagonal hazard stripes, and a blue mark in the corner of
// pixel (0, 0): an L whose long arm runs along row 0 and whose short arm runs
// down column 0, so that a picture of the converted track shows where that
// corner lies and which way the texture's rows and columns run.
Picture diagonal_stripes() {
    return {64, 64, [](int x, int y, Junk& n) {
                if ((y < 4 && x < 16) || (x < 4 && y < 10)) return kCornerMark;
                if (((x + y) / 8) % 2 == 0) return shade(kGrey + 22, 3, n);
                return static_cast<uint8_t>(kYellow + 12);
            }};
}

Picture kerb() {
    return {32, 64, [](int, int y, Junk&) {
                return (y / 8) % 2 == 0 ? static_cast<uint8_t>(kRed + 12) : static_cast<uint8_t>(kWhite + 6);
            }};
}

Picture grass(int width, int height) {
    return {width, height, [](int, int, Junk& n) { return shade(kGreen + 4, 8, n); }};
}

Picture gravel() {
    return {32, 32, [](int, int, Junk& n) {
                return n.next_u32() % 3 == 0 ? shade(kGrey + 14, 6, n) : shade(kBrown + 6, 6, n);
            }};
}

Picture sand() {
    return {48, 24, [](int, int, Junk& n) { return shade(kYellow + 2, 5, n); }};
}

// An odd-sized checker flag; its four corners are 0xFF, which never reaches
// the converted bank.
Picture checkers() {
    return {30, 18, [](int x, int y, Junk&) {
                if ((x == 0 || x == 29) && (y == 0 || y == 17)) return static_cast<uint8_t>(0xFF);
                return ((x / 6) + (y / 6)) % 2 == 0 ? kBlack : static_cast<uint8_t>(kWhite + 7);
            }};
}

// Yellow chevrons on black pointing along the rows, for the walls of curves;
// a short line of 0xFF pixels along the top.
Picture arrows() {
    return {128, 64, [](int x, int y, Junk&) {
                if (y == 0 && x % 32 == 16) return static_cast<uint8_t>(0xFF);
                const int arm = std::abs(y - 32);
                return (x + arm) % 32 < 10 ? static_cast<uint8_t>(kYellow + 14) : kBlack;
            }};
}

Picture bricks() {
    return {64, 32, [](int x, int y, Junk& n) {
                const int shift = (y / 8) % 2 == 0 ? 0 : 8;
                if (y % 8 == 7 || (x + shift) % 16 == 15) return static_cast<uint8_t>(kGrey + 18);
                return shade(kRed + 2, 4, n);
            }};
}

Picture water() {
    return {64, 32, [](int x, int y, Junk&) {
                const double wave = 4 * std::sin(2 * kPi * x / 32.0);
                return static_cast<uint8_t>(kBlue + 4 + (static_cast<int>(y + wave + 8) / 4) % 8);
            }};
}

Picture fence() {
    return {16, 64, [](int x, int y, Junk&) {
                if (x < 3) return static_cast<uint8_t>(kBrown + 4);
                if (y % 16 < 3) return static_cast<uint8_t>(kBrown + 10);
                return static_cast<uint8_t>(kGreen + 12);
            }};
}

// A tiny swatch of the colours whose palette bytes exceed 63.
Picture swatch() {
    return {10, 6, [](int x, int y, Junk&) { return static_cast<uint8_t>(kOutOfRange + (x + y) % 8); }};
}

// Which picture stands for each source texture id of the demo.
struct DemoTexture {
    int id;
    Picture picture;
};

std::vector<DemoTexture> demo_textures() {
    return {
        {0, asphalt()}, {1, striped_road()}, {2, kerb()},   {3, grass(64, 32)}, {4, checkers()},
        {5, arrows()},  {6, grass(10, 6)},   {7, bricks()}, {8, gravel()},      {37, diagonal_stripes()},
        {61, water()},  {100, fence()},      {127, sand()}, {299, swatch()},
    };
}

struct DemoTrack {
    int blocks;
    uint32_t seed;
    LaneTexturePlan lanes;
    std::vector<int> missing;  // used by the lanes, absent from the FAM
};

// Track 3's seed is one whose road turns through the heading at which its
// geometry patch switches, within blocks 8..13 and again within 40..44.
constexpr uint32_t kDemoTrack3Seed = 35;

std::array<DemoTrack, 4> demo_tracks() {
    return {{
        {48, 11, {{0, 1}, {2, 8}, {3, 5, 6, 9}}, {9}},
        {80, 23, {{0, 37}, {2, 4}, {3, 7, 61, 40}}, {40}},
        {64, kDemoTrack3Seed, {{1, 37}, {8, 2}, {5, 7, 100, 64, 127}}, {64}},
        {120, 47, {{0, 1, 37}, {4, 2, 8}, {6, 7, 100, 127, 9, 10}}, {9, 10}},
    }};
}

FamDesc demo_fam(int track, const DemoTrack& demo, uint32_t seed) {
    FamDesc fam;
    fam.junk_seed = 0xFA30 + track;
    std::set<int> wanted(demo.lanes.road.begin(), demo.lanes.road.end());
    wanted.insert(demo.lanes.shoulder.begin(), demo.lanes.shoulder.end());
    wanted.insert(demo.lanes.roadside.begin(), demo.lanes.roadside.end());
    wanted.insert(299);  // above every id a track uses: never read
    for (int id : demo.missing)
        wanted.erase(id);

    auto add_record = [&](FamRecord record) {
        fam.records.push_back(std::move(record));
        return fam.records.size() - 1;
    };
    auto add_entry = [&](std::array<char, 4> name, size_t record) { fam.entries.push_back({name, record, 0}); };

    // Directory order differs from record order, as nothing ties them.
    FamRecord palette;
    palette.is_palette = true;
    palette.pixels = demo_palette(track == 3);
    const size_t palette_record = add_record(std::move(palette));

    size_t arrows_record = 0;
    std::vector<std::pair<int, size_t>> named;
    for (const DemoTexture& texture : demo_textures()) {
        if (!wanted.count(texture.id)) continue;
        const size_t r = add_record(paint(texture.picture, 977u * track + texture.id + 7919u * seed));
        if (texture.id == 5) arrows_record = r;
        named.push_back({texture.id, r});
    }
    // A decoy that an earlier entry of the first texture names; the later
    // entry of the same name wins.
    const size_t decoy = add_record(paint({8, 8, [](int, int, Junk&) { return static_cast<uint8_t>(kRed + 15); }}, 1));

    add_entry(texture_name(named.front().first), decoy);
    for (size_t i = 0; i < named.size(); ++i) {
        add_entry(texture_name(named[i].first), named[i].second);
        if (i == named.size() / 2) add_entry({'!', 'p', 'a', 'l'}, palette_record);
    }
    // Names that are neither a texture nor the palette, and are skipped.
    for (const char* skipped : {"12D0", "12b0", "1BA0", "12A1", " 0A0"}) {
        add_entry({skipped[0], skipped[1], skipped[2], skipped[3]}, arrows_record);
    }
    return fam;
}

}  // namespace

CdDesc demo_cd(uint32_t seed) {
    CdDesc cd;
    const auto tracks = demo_tracks();
    for (int track = 1; track <= 4; ++track) {
        const DemoTrack& demo = tracks[track - 1];
        cd.tri[track - 1] = loop_track(demo.blocks, demo.seed, demo.lanes);
        cd.fam[track - 1] = demo_fam(track, demo, seed);
    }
    return cd;
}

}  // namespace cdbuilder

// The files of a whole demo run: the synthetic CD converted by DRAVOSK, each
// bank compressed by MURLOX, then every file checked and drawn by trackview.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "common/system.h"
#include "gltf_read.h"
#include "png_read.h"
#include "tests/harness/run_program.h"
#include "tools/cdbuilder/cd_builder.h"
#include "trackview/col_file.h"
#include "trackview/fsh_file.h"
#include "trackview/map_picture.h"
#include "trackview/sheet_picture.h"
#include "trackview/trk_file.h"

namespace {

namespace fs = std::filesystem;

const char* const kTracks[] = {"RUSTY", "AUTUMN", "VERTIGO", "VEGAS"};

class TrackviewDemo : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        temp_ = new harness::TempDir;
        fs::create_directories(out());
        cdbuilder::write_cd(temp_->path() / "cd", cdbuilder::demo_cd());
        harness::ProgramRun convert;
        convert.program = harness::program_path("DRAVOSK_BIN");
        convert.cwd = out();
        convert.input = "D\n";
        convert.env["HOME"] = temp_->path().string();
        convert.env["DRAVOSK_DRIVE_D"] = (temp_->path() / "cd").string();
        convert.unset_env.push_back("WINEPREFIX");
        const auto converted = harness::run_program(convert);
        converted_ = converted.status;
        errors_ = converted.errors;
        for (const char* track : kTracks) {
            const std::string name = track;
            const auto packed = run("MURLOX_BIN", {name + ".FSH", name + ".QFS"});
            packed_ += packed.status;
            errors_ += packed.errors;
        }
    }
    static void TearDownTestSuite() { delete temp_; }

    static fs::path out() { return temp_->path() / "out"; }
    static harness::ProgramResult run(const char* program, std::vector<std::string> args) {
        harness::ProgramRun r;
        r.program = harness::program_path(program);
        r.args = std::move(args);
        r.cwd = out();
        return harness::run_program(r);
    }

    // The scenes of every track, written once.
    static bool write_scenes() {
        bool ok = true;
        for (const std::string track : kTracks) {
            const auto result = run("trackview_BIN", {"scene", track + ".TRK", "--fsh", track + ".QFS", "--col",
                                                      track + ".COL", "-o", track + ".glb"});
            EXPECT_EQ(result.status, 0) << result.output;
            EXPECT_EQ(result.errors, "");
            ok = ok && result.status == 0;
        }
        return ok;
    }

    static harness::TempDir* temp_;
    static int converted_;
    static int packed_;
    static std::string errors_;  // what the conversion and the compressions wrote on standard error
};

harness::TempDir* TrackviewDemo::temp_ = nullptr;
int TrackviewDemo::converted_ = -1;
int TrackviewDemo::packed_ = 0;
std::string TrackviewDemo::errors_;

TEST_F(TrackviewDemo, InfoAcceptsEveryFileOfTheRun) {
    ASSERT_EQ(converted_, 0);
    ASSERT_EQ(packed_, 0);
    // DRAVOSK says where the files go; nothing else is said.
    EXPECT_EQ(errors_, "DRAVOSK: writing the files into " + common::path_text(fs::weakly_canonical(out())) + "\n");
    std::vector<std::string> args = {"info"};
    for (const char* track : kTracks) {
        for (const char* ext : {".TRK", ".COL", ".FSH", ".QFS"})
            args.push_back(std::string(track) + ext);
    }
    const auto result = run("trackview_BIN", args);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.errors, "");
    for (size_t i = 1; i < args.size(); ++i)
        EXPECT_NE(result.output.find(args[i] + ": "), std::string::npos) << args[i];
    EXPECT_EQ(result.output.find("offset"), std::string::npos) << result.output;
}

// The pixel at (x, y) of a decoded picture.
trackview::Rgb pixel(const trackview_test::DecodedPng& png, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(png.width) + static_cast<size_t>(x)) * 3;
    return {png.rgb[at], png.rgb[at + 1], png.rgb[at + 2]};
}

TEST_F(TrackviewDemo, MapsAndSheetsAreDrawn) {
    ASSERT_EQ(converted_, 0);
    for (const std::string track : kTracks) {
        SCOPED_TRACE(track);
        const auto map = run("trackview_BIN", {"map", track + ".TRK", "--col", track + ".COL", "--fsh", track + ".QFS",
                                               "-o", track + "-map.png"});
        EXPECT_EQ(map.status, 0) << map.output;
        EXPECT_EQ(map.errors, "");
        const auto sheet = run("trackview_BIN", {"sheet", track + ".QFS", "-o", track + "-sheet.png"});
        EXPECT_EQ(sheet.status, 0) << sheet.output;
        EXPECT_EQ(sheet.errors, "");

        const auto trk = trackview::read_trk(track, harness::read_file(out() / (track + ".TRK")));
        const auto col = trackview::read_col(track, harness::read_file(out() / (track + ".COL")));
        const auto fsh = trackview::read_fsh(track, harness::read_file(out() / (track + ".FSH")));

        // The map: the default size, the background in the corner, and every
        // road node of the COL file drawn where the map's transform puts it.
        const auto map_png = trackview_test::decode_png(harness::read_file(out() / (track + "-map.png")));
        ASSERT_TRUE(map_png.ok);
        EXPECT_EQ(map_png.width, trackview::kDefaultMapSize);
        EXPECT_EQ(map_png.height, trackview::kDefaultMapSize);
        EXPECT_EQ(pixel(map_png, 0, 0), trackview::kMapBackground);
        const auto transform = trackview::render_map(trk, &col, &fsh, trackview::kDefaultMapSize).transform;
        for (size_t n = 0; n < col.nodes.size(); ++n) {
            const auto p = transform.to_pixel(col.nodes[n].position.x, col.nodes[n].position.z);
            EXPECT_NE(pixel(map_png, static_cast<int>(p.x), static_cast<int>(p.y)), trackview::kMapBackground)
                << "node " << n;
        }

        // The sheet: the size of its layout, the background in the corner,
        // each bitmap's first pixel through the palette, and palette colour 0.
        const auto layout = trackview::render_sheet(fsh);
        const auto sheet_png = trackview_test::decode_png(harness::read_file(out() / (track + "-sheet.png")));
        ASSERT_TRUE(sheet_png.ok);
        EXPECT_EQ(sheet_png.width, layout.image.width());
        EXPECT_EQ(sheet_png.height, layout.image.height());
        EXPECT_EQ(pixel(sheet_png, 0, 0), trackview::kSheetBackground);
        ASSERT_EQ(layout.places.size(), fsh.bitmaps.size());
        for (size_t i = 0; i < fsh.bitmaps.size(); ++i) {
            const auto& bitmap = fsh.bitmaps[i];
            if (bitmap.width == 0 || bitmap.height == 0) continue;
            EXPECT_EQ(pixel(sheet_png, layout.places[i].x, layout.places[i].y),
                      trackview::palette_colour(fsh, fsh.pixels(bitmap)[0]))
                << "bitmap " << i << " " << bitmap.name;
        }
        EXPECT_EQ(pixel(sheet_png, layout.palette.x, layout.palette.y), fsh.palette[0]);
    }
}

TEST_F(TrackviewDemo, TheRoadRunsThroughEveryRoadNode) {
    ASSERT_EQ(converted_, 0);
    for (const std::string track : kTracks) {
        const auto trk = trackview::read_trk(track, harness::read_file(out() / (track + ".TRK")));
        const auto col = trackview::read_col(track, harness::read_file(out() / (track + ".COL")));
        ASSERT_EQ(col.nodes.size(), 8u * trk.block_count);
        // Without the road nodes drawn, the polygons alone cover each node's place.
        const auto picture = trackview::render_map(trk, nullptr, nullptr, 1024);
        for (size_t n = 0; n < col.nodes.size(); ++n) {
            const auto p = picture.transform.to_pixel(col.nodes[n].position.x, col.nodes[n].position.z);
            const auto colour = picture.image.at(static_cast<int>(p.x), static_cast<int>(p.y));
            EXPECT_NE(colour, trackview::kMapBackground) << track << " node " << n;
        }
    }
}

// ---- The scenes, checked by the glTF validator and drawn by a browser ----------

// The full path of a program found on PATH, or "".
std::string on_path(const std::string& name) {
#ifdef _WIN32
    // The build machine's node and chromium are no Windows programs: the
    // scene checks run in the build machine's own test suite.
    (void)name;
    return "";
#else
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return "";
#endif
}

// What the tests below need from outside the build: node, the npm packages
// (installed by `make web-deps` into the build tree) and, for drawing, chromium.
// Empty when everything is there, otherwise the reason to skip.
std::string missing_web_tools(bool browser) {
    if (on_path("node").empty()) return "node is not on PATH";
    const char* build = std::getenv("PROJECT_BUILD_DIR");
    if (!build || !fs::exists(fs::path(build) / "web" / "node_modules" / "gltf-validator") ||
        !fs::exists(fs::path(build) / "web" / "node_modules" / "three")) {
        return "the npm packages are not installed in the build tree (make web-deps)";
    }
    if (browser && on_path(std::getenv("CHROMIUM") ? std::getenv("CHROMIUM") : "chromium").empty()) {
        return "chromium is not on PATH";
    }
    return "";
}

harness::ProgramResult run_node(const std::string& script, std::vector<std::string> args, const fs::path& cwd) {
    harness::ProgramRun r;
    r.program = on_path("node");
    r.args = {(fs::path(TRACKVIEW_WEB_DIR) / script).string(),
              (fs::path(std::getenv("PROJECT_BUILD_DIR")) / "web" / "node_modules").string()};
    r.args.insert(r.args.end(), args.begin(), args.end());
    r.cwd = cwd;
    return harness::run_program(r);
}

TEST_F(TrackviewDemo, ScenesPassTheGltfValidator) {
    ASSERT_EQ(converted_, 0);
    ASSERT_TRUE(write_scenes());
    if (const std::string why = missing_web_tools(false); !why.empty()) GTEST_SKIP() << why;
    std::vector<std::string> files;
    for (const std::string track : kTracks)
        files.push_back(track + ".glb");
    const auto result = run_node("validate.mjs", files, out());
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.errors, "");
    for (const std::string& file : files)
        EXPECT_NE(result.output.find(file + ": 0 errors, 0 warnings,"), std::string::npos) << result.output;
}

// The demo tracks lay points 1..5 on the right of the road, where the
// polygons' corner order turns counter-clockwise seen from above: glTF's front.
TEST_F(TrackviewDemo, SceneRoadsFaceUp) {
    ASSERT_EQ(converted_, 0);
    ASSERT_TRUE(write_scenes());
    for (const std::string track : kTracks) {
        std::string why;
        const auto gltf = trackview_test::read_glb(harness::read_file(out() / (track + ".glb")), why);
        ASSERT_TRUE(gltf) << why;
        size_t up = 0, all = 0;
        for (const auto& primitive : gltf->json["meshes"][0]["primitives"].items) {
            const auto normals = trackview_test::accessor_values(*gltf, primitive["attributes"]["NORMAL"].integer());
            ASSERT_TRUE(normals);
            for (size_t i = 1; i < normals->size(); i += 3) {
                up += (*normals)[i] > 0;
                ++all;
            }
        }
        EXPECT_GT(up, all * 95 / 100) << track << ": " << up << " of " << all;
    }
}

TEST_F(TrackviewDemo, HeadlessBrowserDrawsTheSceneWithItsRoadTextures) {
    ASSERT_EQ(converted_, 0);
    ASSERT_TRUE(write_scenes());
    if (const std::string why = missing_web_tools(true); !why.empty()) GTEST_SKIP() << why;
    // AUTUMN's road is the marked hazard-stripe texture; seen from behind road node 0.
    const auto result = run_node("render.mjs", {"AUTUMN.glb", "AUTUMN-render.png", "480", "300", "start"}, out());
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.errors, "");
    const auto png = trackview_test::decode_png_as_rgb(harness::read_file(out() / "AUTUMN-render.png"));
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.width, 480);
    ASSERT_EQ(png.height, 300);

    // The colours of the road surface: the bitmaps on lanes 0, 1, 5 and 6 of the high level.
    const auto trk = trackview::read_trk("AUTUMN.TRK", harness::read_file(out() / "AUTUMN.TRK"));
    const auto fsh = trackview::read_fsh("AUTUMN.FSH", harness::read_file(out() / "AUTUMN.FSH"));
    std::set<uint32_t> road_colours;
    auto key = [](int r, int g, int b) { return static_cast<uint32_t>(r << 16 | g << 8 | b); };
    for (const auto& block : trk.blocks) {
        for (int i = trackview::kFirstHighDetailPolygon; i < trackview::kBlockPolygonCount; ++i) {
            const int lane = i % 10;
            if (lane != 0 && lane != 1 && lane != 5 && lane != 6) continue;
            const auto& bitmap = fsh.bitmaps[static_cast<size_t>(block.polygons[i].texture + trackview::kFillerCount)];
            for (uint8_t v : fsh.pixels(bitmap)) {
                const trackview::Rgb c = trackview::palette_colour(fsh, v);
                road_colours.insert(key(c.r, c.g, c.b));
            }
        }
    }
    const trackview::Rgb mark = trackview::palette_colour(fsh, 95);  // the marked corner's blue
    size_t background = 0, road = 0, marked = 0;
    std::set<uint32_t> road_seen;
    const size_t pixels = png.rgb.size() / 3;
    for (size_t i = 0; i < pixels; ++i) {
        const int r = png.rgb[3 * i], g = png.rgb[3 * i + 1], b = png.rgb[3 * i + 2];
        if (r == png.rgb[0] && g == png.rgb[1] && b == png.rgb[2]) ++background;
        // Colour conversions on the way may move a channel by a step or two.
        bool found = false;
        for (int dr = -2; dr <= 2 && !found; ++dr)
            for (int dg = -2; dg <= 2 && !found; ++dg)
                for (int db = -2; db <= 2 && !found; ++db)
                    if (road_colours.count(key(r + dr, g + dg, b + db))) {
                        found = true;
                        road_seen.insert(key(r + dr, g + dg, b + db));
                    }
        road += found;
        marked += std::abs(r - mark.r) <= 2 && std::abs(g - mark.g) <= 2 && std::abs(b - mark.b) <= 2;
    }
    EXPECT_LT(background, pixels * 9 / 10) << "the picture is (nearly) empty";
    EXPECT_GT(road, pixels / 10) << road << " of " << pixels << " pixels in the road's colours";
    EXPECT_GE(road_seen.size(), 4u) << "distinct road colours seen";
    EXPECT_GT(marked, 20u) << "pixels of the marked corner";
}

}  // namespace

// trackview scene on the straight two-block fixture track: the file read back
// with the tests' own bounded glTF reader and checked against positions and
// texture coordinates worked out by hand from the fixture's geometry.
#include "trackview/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "fixtures.h"
#include "gltf_read.h"
#include "png_read.h"
#include "program_dir.h"
#include "tests/harness/run_program.h"
#include "trackview/fsh_file.h"
#include "trackview/trk_file.h"

namespace {

using namespace trackview_test;
namespace fs = std::filesystem;

// The fixture: road node n has point 0 at x = 4 m n; points 1..5 at
// z = 1 m .. 5 m, points 6..10 at z = -0.5 m .. -2.5 m; y = 0 everywhere.
const StraightTrack kTrack{};
constexpr double kMetre = 2560;
// Block node of each vertex row.
constexpr int kRowNode[9] = {8, 0, 4, 2, 6, 1, 3, 5, 7};
// Variant of the bitmap, for each high-detail strip 7..14.
constexpr int kHighVariant[8] = {6, 5, 4, 3, 6, 5, 4, 3};

struct Expected {
    double x, y, z;
};

// Where vertex v of block b stands in the glTF file, in metres: glTF's z is
// the files' z with its sign changed.
Expected expected_vertex(int block, int vertex) {
    const int row = vertex / 11, point = vertex % 11;
    const int node = row == 0 ? 8 * ((block + 1) % kTrack.blocks) : 8 * block + kRowNode[row];
    const double x = node * kTrack.step / kMetre;
    double z = 0;
    if (point >= 1 && point <= 5) z = point * (kTrack.width_0_4 / 5) / kMetre;
    if (point >= 6) z = -(point - 5) * (kTrack.width_5_9 / 5) / kMetre;
    return {x, 0, -z};
}

// Pixel values across the whole byte range, 0xFF (which the bank never
// holds) left out: values from 128 up have no palette colour.
std::vector<uint8_t> ramp_texture(int w, int h) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>((i * 37) % 255);
    return pixels;
}

std::vector<uint8_t> bank(int groups) {
    BankDesc desc;
    for (int g = 0; g < groups; ++g)
        desc.textures.push_back({32, 16, ramp_texture(32, 16), g % 2 == 1});
    for (int i = 0; i < 384; ++i)
        desc.palette[i] = static_cast<uint8_t>((i * 5 + 3) % 256);
    return build_bank(desc);
}

std::vector<uint8_t> col() {
    return straight_col(kTrack);
}

struct Scene {
    trackview::TrkFile trk;
    trackview::FshFile fsh;
    Gltf gltf;
};

Scene make_scene(trackview::Lod lod, bool with_col) {
    Scene s{trackview::read_trk("T.TRK", straight_trk(kTrack)), trackview::read_fsh("T.FSH", bank(2)), {}};
    const auto c = trackview::read_col("T.COL", col());
    const auto glb = trackview::encode_scene_glb({&s.trk, &s.fsh, with_col ? &c : nullptr, lod});
    std::string why;
    const auto gltf = read_glb(glb, why);
    EXPECT_TRUE(gltf) << why;
    if (gltf) s.gltf = *gltf;
    return s;
}

// The road primitive whose material names `bitmap`.
const Json* road_primitive(const Gltf& gltf, int bitmap) {
    const std::string name = "bitmap 00" + std::to_string(bitmap);
    for (const Json& p : gltf.json["meshes"][0]["primitives"].items) {
        if (gltf.json["materials"][static_cast<size_t>(p["material"].integer())]["name"].text == name) return &p;
    }
    return nullptr;
}

TEST(Scene, HighDetailPolygonsOfABlockStandWhereTheFixturePutThem) {
    const Scene s = make_scene(trackview::Lod::kHigh, false);
    const Json& primitives = s.gltf.json["meshes"][0]["primitives"];
    // High detail uses bitmaps 3..6 of both groups: 11..14 (lanes 0..4) and 18..21 (lanes 5..9).
    ASSERT_EQ(primitives.size(), 8u);
    size_t vertices = 0;
    for (const Json& p : primitives.items) {
        const auto positions = accessor_values(s.gltf, p["attributes"]["POSITION"].integer());
        ASSERT_TRUE(positions);
        vertices += positions->size() / 3;
    }
    EXPECT_EQ(vertices, 2u * 80 * 4);

    // Each bitmap serves two strips of five lanes in each block, block after
    // block: block 1's polygons are the second ten quads.
    const int block = 1;
    for (int polygon = 60; polygon < 140; ++polygon) {
        SCOPED_TRACE(polygon);
        const int strip = (polygon - 60) / 10, lane = polygon % 10;
        const int bitmap = 8 + (lane < 5 ? 0 : 7) + kHighVariant[strip];
        const Json* p = road_primitive(s.gltf, bitmap);
        ASSERT_NE(p, nullptr);
        const auto positions = accessor_values(s.gltf, (*p)["attributes"]["POSITION"].integer());
        const auto uvs = accessor_values(s.gltf, (*p)["attributes"]["TEXCOORD_0"].integer());
        const auto normals = accessor_values(s.gltf, (*p)["attributes"]["NORMAL"].integer());
        ASSERT_TRUE(positions && uvs && normals);
        ASSERT_EQ(positions->size(), 20u * 4 * 3);
        // Strips 7..10 then 11..14 in a block; lanes 0..4 or 5..9 within a strip.
        const int quad = 10 * block + 5 * (strip / 4) + lane % 5;
        const auto& vertex_numbers = s.trk.blocks[block].polygons[polygon].vertices;
        for (int c = 0; c < 4; ++c) {
            const Expected e = expected_vertex(block, vertex_numbers[c]);
            const size_t v = 4 * static_cast<size_t>(quad) + c;
            EXPECT_NEAR((*positions)[3 * v], e.x, 1e-5) << "corner " << c;
            EXPECT_DOUBLE_EQ((*positions)[3 * v + 1], e.y) << "corner " << c;
            EXPECT_NEAR((*positions)[3 * v + 2], e.z, 1e-5) << "corner " << c;
            // Corners 1 and 2 lie on the lane's first point, corners 0 and 1 on the far row.
            EXPECT_EQ((*uvs)[2 * v], c == 0 || c == 3 ? 1.0 : 0.0) << "corner " << c;
            EXPECT_EQ((*uvs)[2 * v + 1], c >= 2 ? 1.0 : 0.0) << "corner " << c;
            // Every polygon's corners turn the same way across the road. The fixture has points 1..5 on the
            // left of a road along +x (seen from above as the map draws it), so they turn clockwise from
            // above and the normal of its flat road points down; the last strip of the last block runs
            // back to road node 0, which turns it over.
            const bool back = expected_vertex(block, vertex_numbers[0]).x < expected_vertex(block, vertex_numbers[3]).x;
            EXPECT_NEAR((*normals)[3 * v + 1], back ? 1.0 : -1.0, 1e-6) << "corner " << c;
        }
    }
}

TEST(Scene, TheLastBlockEndsOnTheFirstBlocksFirstRow) {
    const Scene s = make_scene(trackview::Lod::kHigh, false);
    // Polygon 130 of block 1 (strip 14, lane 0, bitmap 11): corners 0 and 1 on vertex row 0, road node 0.
    const Json* p = road_primitive(s.gltf, 11);
    ASSERT_NE(p, nullptr);
    const auto positions = accessor_values(s.gltf, (*p)["attributes"]["POSITION"].integer());
    ASSERT_TRUE(positions);
    const size_t v = 4 * 15;
    EXPECT_EQ((*positions)[3 * v], 0.0);
    EXPECT_EQ((*positions)[3 * v + 2], -1.0);
    EXPECT_EQ((*positions)[3 * (v + 1)], 0.0);
    EXPECT_EQ((*positions)[3 * (v + 2)], 60.0);  // road node 15, block 1's block node 7
}

TEST(Scene, EachLevelOfDetailHasItsOwnPolygonsAndBitmaps) {
    struct Case {
        trackview::Lod lod;
        std::set<int> bitmaps;
        size_t quads;
    };
    const Case cases[] = {
        {trackview::Lod::kLow, {8, 15}, 2 * 20},
        {trackview::Lod::kMedium, {9, 10, 16, 17}, 2 * 40},
        {trackview::Lod::kHigh, {11, 12, 13, 14, 18, 19, 20, 21}, 2 * 80},
    };
    for (const Case& c : cases) {
        const Scene s = make_scene(c.lod, false);
        std::set<int> bitmaps;
        size_t quads = 0;
        for (const Json& p : s.gltf.json["meshes"][0]["primitives"].items) {
            const std::string& name =
                s.gltf.json["materials"][static_cast<size_t>(p["material"].integer())]["name"].text;
            bitmaps.insert(std::stoi(name.substr(7)));
            const auto indices = accessor_values(s.gltf, p["indices"].integer());
            ASSERT_TRUE(indices);
            quads += indices->size() / 6;
        }
        EXPECT_EQ(bitmaps, c.bitmaps);
        EXPECT_EQ(quads, c.quads);
        EXPECT_EQ(s.gltf.json["materials"].size(), c.bitmaps.size());
        EXPECT_EQ(s.gltf.json["images"].size(), c.bitmaps.size());
    }
}

TEST(Scene, EveryMaterialsImageIsItsBitmapThroughThePalette) {
    const Scene s = make_scene(trackview::Lod::kHigh, false);
    const Json& materials = s.gltf.json["materials"];
    ASSERT_GT(materials.size(), 0u);
    bool no_colour_seen = false;
    for (const Json& material : materials.items) {
        SCOPED_TRACE(material["name"].text);
        const int bitmap = std::stoi(material["name"].text.substr(7));
        const int texture = material["pbrMetallicRoughness"]["baseColorTexture"]["index"].integer();
        const int image = s.gltf.json["textures"][static_cast<size_t>(texture)]["source"].integer();
        const Json& entry = s.gltf.json["images"][static_cast<size_t>(image)];
        EXPECT_EQ(entry["mimeType"].text, "image/png");
        const auto bytes = buffer_view_bytes(s.gltf, entry["bufferView"].integer());
        ASSERT_TRUE(bytes);
        const DecodedPng png = decode_png(*bytes);
        ASSERT_TRUE(png.ok);
        const trackview::FshBitmap& b = s.fsh.bitmaps[static_cast<size_t>(bitmap)];
        ASSERT_EQ(png.width, b.width);
        ASSERT_EQ(png.height, b.height);
        const auto pixels = s.fsh.pixels(b);
        for (size_t i = 0; i < pixels.size(); ++i) {
            const trackview::Rgb c = trackview::palette_colour(s.fsh, pixels[i]);
            no_colour_seen = no_colour_seen || pixels[i] >= 128;
            ASSERT_EQ(png.rgb[3 * i], c.r) << i;
            ASSERT_EQ(png.rgb[3 * i + 1], c.g) << i;
            ASSERT_EQ(png.rgb[3 * i + 2], c.b) << i;
        }
    }
    EXPECT_TRUE(no_colour_seen) << "the fixture should hold pixel values past the palette";
}

TEST(Scene, RoadNodesAndFramesAreLinesOfTheirOwnNode) {
    const Scene s = make_scene(trackview::Lod::kHigh, true);
    const Json& nodes = s.gltf.json["nodes"];
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(s.gltf.json["scenes"][0]["nodes"].size(), 2u);
    const Json& lines = s.gltf.json["meshes"][static_cast<size_t>(nodes[1]["mesh"].integer())]["primitives"];
    ASSERT_EQ(lines.size(), 4u);
    const int n = 8 * kTrack.blocks;
    EXPECT_EQ(lines[0]["mode"].integer(), 3);  // a line strip through every node and back to node 0
    const auto strip = accessor_values(s.gltf, lines[0]["attributes"]["POSITION"].integer());
    ASSERT_TRUE(strip);
    ASSERT_EQ(strip->size(), 3u * (n + 1));
    for (int k = 0; k <= n; ++k)
        EXPECT_EQ((*strip)[3 * k], 4.0 * (k % n)) << k;
    // The straight road's frames, drawn 2 m long: up (0, 127, 0), forward
    // (127, 0, 0) and lateral (0, 0, -127) where the next node lies ahead; the
    // last node's next node is node 0, behind it, so its forward and lateral
    // vectors turn round.
    const Expected ahead[3] = {{0, 2, 0}, {2, 0, 0}, {0, 0, 2}};
    const Expected back[3] = {{0, 2, 0}, {-2, 0, 0}, {0, 0, -2}};
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(lines[1 + axis]["mode"].integer(), 1);
        const auto segments = accessor_values(s.gltf, lines[1 + axis]["attributes"]["POSITION"].integer());
        ASSERT_TRUE(segments);
        ASSERT_EQ(segments->size(), 3u * 2 * n);
        for (int node : {n - 2, n - 1}) {
            const Expected& end = node == n - 1 ? back[axis] : ahead[axis];
            const size_t far = 3 * (2 * static_cast<size_t>(node) + 1);  // the far end of the node's line
            EXPECT_NEAR((*segments)[far], 4.0 * node + end.x, 1e-5) << axis << " " << node;
            EXPECT_NEAR((*segments)[far + 1], end.y, 1e-5) << axis << " " << node;
            EXPECT_NEAR((*segments)[far + 2], end.z, 1e-5) << axis << " " << node;
        }
    }
}

TEST(Scene, TheJsonFormCarriesTheSameBufferAsTheBinaryForm) {
    const auto trk = trackview::read_trk("T.TRK", straight_trk(kTrack));
    const auto fsh = trackview::read_fsh("T.FSH", bank(2));
    const trackview::SceneInput input{&trk, &fsh, nullptr, trackview::Lod::kMedium};
    std::string why;
    const auto binary = read_glb(trackview::encode_scene_glb(input), why);
    ASSERT_TRUE(binary) << why;
    const auto text = read_gltf_json(trackview::encode_scene_gltf(input), why);
    ASSERT_TRUE(text) << why;
    EXPECT_EQ(text->buffer, binary->buffer);
    EXPECT_EQ(text->json["accessors"].size(), binary->json["accessors"].size());
    EXPECT_FALSE(binary->json["buffers"][0].has("uri"));
}

TEST(Scene, TheReaderRefusesBrokenContainers) {
    const auto trk = trackview::read_trk("T.TRK", straight_trk(kTrack));
    const auto fsh = trackview::read_fsh("T.FSH", bank(2));
    const auto good = trackview::encode_scene_glb({&trk, &fsh, nullptr, trackview::Lod::kLow});
    std::string why;
    ASSERT_TRUE(read_glb(good, why));
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    const Case cases[] = {{"magic", 0, 'x'},
                          {"length", 8, 0x01},
                          {"JSON chunk length", 12, 0xFF},
                          {"JSON text", 20, '['},
                          {"chunk type", 16, 'X'}};
    for (const Case& c : cases) {
        auto broken = good;
        broken[c.offset] = c.value;
        EXPECT_FALSE(read_glb(broken, why)) << c.what;
    }
    auto cut = good;
    cut.resize(cut.size() - 4);
    EXPECT_FALSE(read_glb(cut, why));
}

// The built program: its refusals leave no output behind.
class SceneProgram : public ProgramDirTest {
  protected:
    void SetUp() override {
        write("T.TRK", straight_trk(kTrack));
        write("T.COL", col());
        write("T.FSH", bank(2));
        write("T.QFS", literal_qfs(bank(2)));
        write("SMALL.FSH", bank(1));
        write("EMPTY.TRK", straight_trk({.blocks = 0}));
        StraightTrack one_block = kTrack;
        one_block.blocks = 1;
        write("ONE.COL", straight_col(one_block));
    }
};

TEST_F(SceneProgram, WritesEitherFormFromEitherBank) {
    const auto trk = trackview::read_trk("T.TRK", read("T.TRK"));
    const auto fsh = trackview::read_fsh("T.FSH", read("T.FSH"));
    const auto c = trackview::read_col("T.COL", read("T.COL"));
    for (const char* bank_name : {"T.FSH", "T.QFS"}) {
        const auto result = run({"scene", "T.TRK", "--fsh", bank_name, "--col", "T.COL", "-o", "T.glb"});
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(read("T.glb"), trackview::encode_scene_glb({&trk, &fsh, &c, trackview::Lod::kHigh}));
    }
    const auto low = run({"scene", "T.TRK", "--lod", "low", "--fsh", "T.FSH", "-o", "Low.GLTF"});
    EXPECT_EQ(low.status, 0) << low.output;
    EXPECT_EQ(low.errors, "");
    const auto text = read("Low.GLTF");
    EXPECT_EQ(std::string(text.begin(), text.end()),
              trackview::encode_scene_gltf({&trk, &fsh, nullptr, trackview::Lod::kLow}));
}

TEST_F(SceneProgram, RefusesWhatItCannotDrawAndWritesNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    const std::vector<Case> cases = {
        {{"scene", "T.TRK", "--fsh", "T.FSH", "--lod", "ultra", "-o", "out.glb"},
         "Error : --lod takes high, medium or low.\n"},
        {{"scene", "T.TRK", "--fsh", "SMALL.FSH", "-o", "out.glb"},
         "Error : T.TRK uses texture number 13 (bitmap 21), but SMALL.FSH holds bitmaps up to 14 only.\n"},
        {{"scene", "T.TRK", "--fsh", "T.FSH", "--col", "ONE.COL", "-o", "out.glb"},
         "Error : ONE.COL has 8 road nodes, but T.TRK has 2 blocks of 8 nodes; they are not one track.\n"},
        {{"scene", "EMPTY.TRK", "--fsh", "T.FSH", "-o", "out.glb"},
         "Error : EMPTY.TRK has no blocks; there is no road to draw.\n"},
        {{"scene", "T.COL", "--fsh", "T.FSH", "-o", "out.glb"},
         "T.COL: offset 0: magic is \"COLL\", expected \"TRAC\"\n"},
        {{"scene", "T.TRK", "--fsh", "T.TRK", "-o", "out.glb"},
         "T.TRK: offset 0: neither an FSH bank nor a QFS stream: it begins with \"TRAC\"\n"},
        {{"scene", "T.TRK", "--fsh", "NOPE.FSH", "-o", "out.glb"},
         "Error : cannot open NOPE.FSH: No such file or directory.\n"},
        {{"scene", "T.TRK", "--fsh", "T.FSH", "-o", "T.FSH"},
         "Error : the output T.FSH is the input T.FSH; choose another name.\n"},
    };
    const auto before = read("T.FSH");
    for (const Case& c : cases) {
        const auto result = run(c.args);
        EXPECT_EQ(result.status, 1) << ::testing::PrintToString(c.args);
        EXPECT_EQ(result.errors, "") << ::testing::PrintToString(c.args);
        EXPECT_EQ(result.output, c.output) << ::testing::PrintToString(c.args);
    }
    EXPECT_FALSE(exists("out.glb"));
    EXPECT_EQ(read("T.FSH"), before);
}

}  // namespace

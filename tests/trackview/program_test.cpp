#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "common/options.h"
#include "fixtures.h"
#include "png_read.h"
#include "program_dir.h"
#include "tests/harness/run_program.h"
#include "trackview/col_file.h"
#include "trackview/file_summary.h"
#include "trackview/fsh_file.h"
#include "trackview/map_picture.h"
#include "trackview/sheet_picture.h"
#include "trackview/trk_file.h"

namespace {

using namespace trackview_test;
namespace fs = std::filesystem;

const char kUsage[] =
    "Usage : trackview info FILE...\n"
    "        trackview map NAME.TRK [--col NAME.COL] [--fsh NAME.FSH|NAME.QFS] [--size N] -o MAP.PNG\n"
    "        trackview scene NAME.TRK --fsh NAME.FSH|NAME.QFS [--col NAME.COL] [--lod high|medium|low] -o NAME.glb\n"
    "        trackview sheet NAME.FSH|NAME.QFS -o SHEET.PNG\n"
    "        trackview unpack NAME.QFS -o NAME.FSH\n"
    "        trackview --help | --version\n";

std::vector<uint8_t> pattern_texture(int w, int h, int seed) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            pixels[y * w + x] = static_cast<uint8_t>(((x / 4 + y / 4 + seed) % 2) * 60 + (x + seed) % 7);
    }
    return pixels;
}

// The straight two-block track: lanes 0..4 use bitmaps 8..14, lanes 5..9 bitmaps 15..21.
std::vector<uint8_t> bank_bytes(int groups) {
    BankDesc desc;
    for (int g = 0; g < groups; ++g)
        desc.textures.push_back({32, 16, pattern_texture(32, 16, g), g % 2 == 0});
    for (int i = 0; i < 384; ++i)
        desc.palette[i] = static_cast<uint8_t>(i * 3 % 252);
    return build_bank(desc);
}

std::vector<uint8_t> col_bytes(int blocks) {
    return straight_col({.blocks = blocks});
}

class TrackviewProgram : public ProgramDirTest {
  protected:
    void SetUp() override {
        write("T.TRK", straight_trk({}));
        write("T.COL", col_bytes(2));
        write("T.FSH", bank_bytes(2));
        write("T.QFS", literal_qfs(bank_bytes(2)));
    }
};

// Every wrong command line names its problem, then the usage, on standard error.
TEST_F(TrackviewProgram, WrongCommandLinesNameTheirProblem) {
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    };
    const Case cases[] = {
        {{}, "missing command"},
        {{"show", "T.TRK"}, "unknown command 'show'"},
        {{"-"}, "unknown command '-'"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"-v"}, "unknown option '-v'"},
        {{"info", "T.TRK", "--quiet"}, "unknown option '--quiet'"},
        {{"info"}, "info needs FILE"},
        {{"info", "T.TRK", "-o", "x"}, "unknown option '-o'"},
        {{"map", "T.TRK"}, "map needs -o MAP.PNG"},
        {{"map", "-o", "m.png"}, "map needs NAME.TRK"},
        {{"map", "T.TRK", "T.COL", "-o", "m.png"}, "unexpected argument 'T.COL'"},
        {{"map", "T.TRK", "--colour", "T.COL", "-o", "m.png"}, "unknown option '--colour'"},
        {{"map", "T.TRK", "--col", "T.COL", "--col", "T.COL", "-o", "m.png"}, "option '--col' given twice"},
        {{"map", "T.TRK", "--col=T.COL", "--col", "T.COL", "-o", "m.png"}, "option '--col' given twice"},
        {{"map", "T.TRK", "-o"}, "option '-o' needs a value"},
        {{"map", "T.TRK", "-o", "m.png", "--size"}, "option '--size' needs a value"},
        {{"map", "T.TRK", "--lod", "low", "-o", "m.png"}, "unknown option '--lod'"},
        {{"map", "T.TRK", "-o=m.png"}, "unknown option '-o=m.png'"},
        {{"scene", "T.TRK", "-o", "s.glb"}, "scene needs --fsh NAME.FSH|NAME.QFS"},
        {{"scene", "T.TRK", "--fsh", "T.FSH"}, "scene needs -o NAME.glb"},
        {{"scene", "T.TRK", "--fsh", "T.FSH", "--size", "64", "-o", "s.glb"}, "unknown option '--size'"},
        {{"scene", "T.TRK", "--fsh", "T.FSH", "--lod", "low", "--lod=low", "-o", "s.glb"},
         "option '--lod' given twice"},
        {{"sheet", "T.FSH"}, "sheet needs -o SHEET.PNG"},
        {{"sheet", "T.FSH", "--size", "64", "-o", "s.png"}, "unknown option '--size'"},
        {{"sheet", "--help=x"}, "option '--help' takes no value"},
        {{"unpack", "T.QFS", "T.FSH"}, "unexpected argument 'T.FSH'"},
        {{"unpack", "-o", "T2.FSH"}, "unpack needs NAME.QFS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto result = run(c.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errors, "trackview: " + c.problem + "\n" + kUsage);
    }
    EXPECT_EQ(harness::file_names(dir_.path()), (std::vector<std::string>{"T.COL", "T.FSH", "T.QFS", "T.TRK"}));
}

// --opt=value is --opt value, and -h is --help, for every command.
TEST_F(TrackviewProgram, OptionsWithEqualsAndHelp) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"info", "-h"}, {"map", "T.TRK", "--help"}, {"scene", "-h"}, {"unpack", "--help"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto help = run(args);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.output, kUsage);
        EXPECT_EQ(help.errors, "");
    }
    struct Case {
        std::vector<std::string> spaced;
        std::vector<std::string> with_equals;
        std::string output;
    };
    const Case cases[] = {
        {{"map", "T.TRK", "--col", "T.COL", "--fsh", "T.QFS", "--size", "64", "-o", "a.png"},
         {"map", "--size=64", "T.TRK", "--col=T.COL", "--fsh=T.QFS", "-o", "b.png"},
         "png"},
        {{"scene", "T.TRK", "--fsh", "T.FSH", "--lod", "low", "-o", "a.glb"},
         {"scene", "--lod=low", "--fsh=T.FSH", "T.TRK", "-o", "b.glb"},
         "glb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const auto spaced = run(c.spaced);
        ASSERT_EQ(spaced.status, 0) << spaced.output << spaced.errors;
        const auto with_equals = run(c.with_equals);
        ASSERT_EQ(with_equals.status, 0) << with_equals.output << with_equals.errors;
        EXPECT_EQ(read("b." + c.output), read("a." + c.output));
    }
}

TEST_F(TrackviewProgram, HelpAndVersion) {
    const auto help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output, kUsage);
    EXPECT_EQ(help.errors, "");
    const auto version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, common::version_text("trackview"));
    EXPECT_EQ(version.errors, "");
}

TEST_F(TrackviewProgram, InfoDescribesEveryValidFile) {
    const auto result = run({"info", "T.TRK", "T.COL", "T.FSH", "T.QFS"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    std::string expected;
    for (const char* name : {"T.TRK", "T.COL", "T.FSH", "T.QFS"})
        expected += trackview::summarise_file(name, read(name));
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(result.output.rfind("T.TRK: TRK, 6300 bytes: 2 blocks in 1 superblock,", 0), 0u) << result.output;
}

TEST_F(TrackviewProgram, InfoNamesEveryBrokenFileAndFails) {
    auto trk = read("T.TRK");
    trk.resize(6000);
    write("CUT.TRK", trk);
    auto offsets = read("T.COL");
    put_i32(offsets, 20, 157);
    write("OFFSET.COL", offsets);
    auto stream = read("T.QFS");
    stream.back() ^= 0xFF;
    write("FLIP.QFS", stream);

    const auto one = run({"info", "CUT.TRK"});
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.errors, "");
    EXPECT_EQ(one.output, "CUT.TRK: offset 6000: the file ends after 6000 bytes; the layout of 2 blocks needs 6300\n");

    const auto all = run({"info", "CUT.TRK", "T.TRK", "OFFSET.COL", "FLIP.QFS", "MISSING.FSH"});
    EXPECT_EQ(all.status, 1);
    EXPECT_EQ(all.errors, "");
    const std::string& out = all.output;
    EXPECT_NE(out.find("CUT.TRK: offset 6000: "), std::string::npos) << out;
    EXPECT_NE(out.find(trackview::summarise_file("T.TRK", read("T.TRK"))), std::string::npos) << out;
    EXPECT_NE(out.find("OFFSET.COL: offset 20: col_extra_offsets[1] is 157, expected 156\n"), std::string::npos) << out;
    EXPECT_NE(out.find("FLIP.QFS: offset "), std::string::npos) << out;
    EXPECT_NE(out.find("Error : cannot open MISSING.FSH: No such file or directory.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("4 of 5 files failed the checks.\n"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 32), "4 of 5 files failed the checks.\n");
}

TEST_F(TrackviewProgram, MapDrawsTheTrackWithItsRoadNodesAndBank) {
    for (const char* bank : {"T.FSH", "T.QFS"}) {
        const auto result = run({"map", "T.TRK", "--col", "T.COL", "--fsh", bank, "--size", "300", "-o", "map.png"});
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.output, "");
        const auto png = decode_png(read("map.png"));
        ASSERT_TRUE(png.ok);
        const auto trk = trackview::read_trk("T.TRK", read("T.TRK"));
        const auto col = trackview::read_col("T.COL", read("T.COL"));
        const auto fsh = trackview::read_fsh("T.FSH", read("T.FSH"));
        const auto picture = trackview::render_map(trk, &col, &fsh, 300);
        EXPECT_EQ(png.width, 300);
        EXPECT_EQ(png.height, 300);
        EXPECT_EQ(png.rgb, picture.image.rgb());
    }
    const auto plain = run({"map", "T.TRK", "-o", "plain.png"});
    EXPECT_EQ(plain.status, 0) << plain.output;
    EXPECT_EQ(plain.errors, "");
    const auto png = decode_png(read("plain.png"));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 1024);
    EXPECT_EQ(png.rgb,
              trackview::render_map(trackview::read_trk("T.TRK", read("T.TRK")), nullptr, nullptr, 1024).image.rgb());
}

TEST_F(TrackviewProgram, MapRefusesWhatItCannotDraw) {
    write("ONE.COL", col_bytes(1));
    write("SMALL.FSH", bank_bytes(1));
    write("EMPTY.TRK", straight_trk({.blocks = 0}));
    write("old.png", {1, 2, 3});
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    const std::vector<Case> cases = {
        {{"map", "T.TRK", "--size", "63", "-o", "old.png"},
         "Error : --size takes a number of pixels from 64 to 8192.\n"},
        {{"map", "T.TRK", "--size", "8193", "-o", "old.png"},
         "Error : --size takes a number of pixels from 64 to 8192.\n"},
        {{"map", "T.TRK", "--size", "12x", "-o", "old.png"},
         "Error : --size takes a number of pixels from 64 to 8192.\n"},
        {{"map", "T.TRK", "--col", "ONE.COL", "-o", "old.png"},
         "Error : ONE.COL has 8 road nodes, but T.TRK has 2 blocks of 8 nodes; they are not one track.\n"},
        {{"map", "T.TRK", "--fsh", "SMALL.FSH", "-o", "old.png"},
         "Error : T.TRK uses texture number 13 (bitmap 21), but SMALL.FSH holds bitmaps up to 14 only.\n"},
        {{"map", "EMPTY.TRK", "-o", "old.png"}, "Error : EMPTY.TRK has no blocks; there is no road to draw.\n"},
        {{"map", "T.COL", "-o", "old.png"}, "T.COL: offset 0: magic is \"COLL\", expected \"TRAC\"\n"},
        {{"map", "T.TRK", "--col", "T.TRK", "-o", "old.png"},
         "T.TRK: offset 0: magic is \"TRAC\", expected \"COLL\"\n"},
        {{"map", "T.TRK", "--fsh", "T.COL", "-o", "old.png"},
         "T.COL: offset 0: neither an FSH bank nor a QFS stream: it begins with \"COLL\"\n"},
        {{"map", "NOPE.TRK", "-o", "old.png"}, "Error : cannot open NOPE.TRK: No such file or directory.\n"},
        {{"map", "T.TRK", "-o", "T.TRK"}, "Error : the output T.TRK is the input T.TRK; choose another name.\n"},
        {{"map", "T.TRK", "--col", "T.COL", "-o", "./T.COL"},
         "Error : the output ./T.COL is the input T.COL; choose another name.\n"},
        {{"map", "T.TRK", "--fsh", "T.QFS", "-o", "../" + dir_.path().filename().string() + "/T.QFS"},
         "Error : the output ../" + dir_.path().filename().string() +
             "/T.QFS is the input T.QFS; choose another name.\n"},
    };
    const auto trk = read("T.TRK"), col = read("T.COL"), qfs = read("T.QFS");
    for (const Case& c : cases) {
        const auto result = run(c.args);
        EXPECT_EQ(result.status, 1) << ::testing::PrintToString(c.args);
        EXPECT_EQ(result.errors, "") << ::testing::PrintToString(c.args);
        EXPECT_EQ(result.output, c.output) << ::testing::PrintToString(c.args);
    }
    // Nothing was written over: neither the inputs nor the old picture.
    EXPECT_EQ(read("T.TRK"), trk);
    EXPECT_EQ(read("T.COL"), col);
    EXPECT_EQ(read("T.QFS"), qfs);
    EXPECT_EQ(read("old.png"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(TrackviewProgram, SheetShowsTheBankFromEitherFile) {
    const auto expected = trackview::render_sheet(trackview::read_fsh("T.FSH", read("T.FSH"))).image;
    for (const char* bank : {"T.FSH", "T.QFS"}) {
        const auto result = run({"sheet", bank, "-o", "sheet.png"});
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.output, "");
        const auto png = decode_png(read("sheet.png"));
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.width, expected.width());
        EXPECT_EQ(png.height, expected.height());
        EXPECT_EQ(png.rgb, expected.rgb());
    }
    write("TEXT.QFS", literal_qfs({'h', 'e', 'l', 'l', 'o'}));
    const auto text = run({"sheet", "TEXT.QFS", "-o", "sheet2.png"});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.errors, "");
    EXPECT_EQ(text.output,
              "TEXT.QFS (decoded): offset 0: the stream does not hold an FSH bank: it begins with \"hell\"\n");
    const auto same = run({"sheet", "T.FSH", "-o", "T.FSH"});
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.errors, "");
    EXPECT_EQ(same.output, "Error : the output T.FSH is the input T.FSH; choose another name.\n");
    EXPECT_FALSE(exists("sheet2.png"));
}

TEST_F(TrackviewProgram, UnpackGivesBackTheBankAndRefusesBrokenStreams) {
    const auto result = run({"unpack", "T.QFS", "-o", "BACK.FSH"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(read("BACK.FSH"), read("T.FSH"));

    auto stream = read("T.QFS");
    stream[4] ^= 0xFF;  // the header's size
    write("FLIP.QFS", stream);
    const auto flipped = run({"unpack", "FLIP.QFS", "-o", "OUT.FSH"});
    EXPECT_EQ(flipped.status, 1);
    EXPECT_EQ(flipped.errors, "");
    EXPECT_EQ(flipped.output.rfind("FLIP.QFS: offset ", 0), 0u) << flipped.output;
    EXPECT_EQ(std::count(flipped.output.begin(), flipped.output.end(), '\n'), 1);
    EXPECT_FALSE(exists("OUT.FSH"));

    const auto not_qfs = run({"unpack", "T.FSH", "-o", "OUT.FSH"});
    EXPECT_EQ(not_qfs.status, 1);
    EXPECT_EQ(not_qfs.errors, "");
    EXPECT_EQ(not_qfs.output, "T.FSH: offset 0: magic is 53 48, expected 10 FB\n");
    const auto same = run({"unpack", "T.QFS", "-o", "T.QFS"});
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.errors, "");
    EXPECT_EQ(same.output, "Error : the output T.QFS is the input T.QFS; choose another name.\n");
    EXPECT_EQ(read("T.QFS"), literal_qfs(read("T.FSH")));
    EXPECT_FALSE(exists("OUT.FSH"));
}

TEST_F(TrackviewProgram, UnpackOfACompressorStreamGivesBackItsInput) {
    if (std::getenv("MURLOX_BIN") == nullptr) GTEST_SKIP() << "MURLOX is not built";
    write("BIG.FSH", bank_bytes(9));
    const auto packed = run({"BIG.FSH", "BIG.QFS"}, "MURLOX_BIN");
    ASSERT_EQ(packed.status, 0) << packed.output;
    EXPECT_EQ(packed.errors, "");
    ASSERT_LT(read("BIG.QFS").size(), read("BIG.FSH").size());

    const auto info = run({"info", "BIG.QFS"});
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_EQ(info.errors, "");
    EXPECT_NE(info.output.find("BIG.QFS (decoded): FSH, "), std::string::npos) << info.output;
    const auto unpacked = run({"unpack", "BIG.QFS", "-o", "BACK.FSH"});
    EXPECT_EQ(unpacked.status, 0) << unpacked.output;
    EXPECT_EQ(unpacked.errors, "");
    EXPECT_EQ(read("BACK.FSH"), read("BIG.FSH"));
}

}  // namespace

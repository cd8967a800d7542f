// The files of a whole demo run: the synthetic CD converted by DRAVOSK, each
// bank compressed by MURLOX, then every file checked and drawn by trackview.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/harness/run_program.h"
#include "tools/cdbuilder/cd_builder.h"
#include "trackview/col_file.h"
#include "trackview/map_picture.h"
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
        converted_ = harness::run_program(convert).status;
        for (const char* track : kTracks) {
            const std::string name = track;
            packed_ += run("MURLOX_BIN", {name + ".FSH", name + ".QFS"}).status;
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

    static harness::TempDir* temp_;
    static int converted_;
    static int packed_;
};

harness::TempDir* TrackviewDemo::temp_ = nullptr;
int TrackviewDemo::converted_ = -1;
int TrackviewDemo::packed_ = 0;

TEST_F(TrackviewDemo, InfoAcceptsEveryFileOfTheRun) {
    ASSERT_EQ(converted_, 0);
    ASSERT_EQ(packed_, 0);
    std::vector<std::string> args = {"info"};
    for (const char* track : kTracks) {
        for (const char* ext : {".TRK", ".COL", ".FSH", ".QFS"})
            args.push_back(std::string(track) + ext);
    }
    const auto result = run("trackview_BIN", args);
    EXPECT_EQ(result.status, 0) << result.output;
    for (size_t i = 1; i < args.size(); ++i)
        EXPECT_NE(result.output.find(args[i] + ": "), std::string::npos) << args[i];
    EXPECT_EQ(result.output.find("offset"), std::string::npos) << result.output;
}

TEST_F(TrackviewDemo, MapsAndSheetsAreDrawn) {
    ASSERT_EQ(converted_, 0);
    for (const std::string track : kTracks) {
        const auto map = run("trackview_BIN", {"map", track + ".TRK", "--col", track + ".COL", "--fsh", track + ".QFS",
                                               "-o", track + "-map.png"});
        EXPECT_EQ(map.status, 0) << map.output;
        const auto sheet = run("trackview_BIN", {"sheet", track + ".QFS", "-o", track + "-sheet.png"});
        EXPECT_EQ(sheet.status, 0) << sheet.output;
        EXPECT_GT(fs::file_size(out() / (track + "-map.png")), 1000u);
        EXPECT_GT(fs::file_size(out() / (track + "-sheet.png")), 1000u);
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

}  // namespace

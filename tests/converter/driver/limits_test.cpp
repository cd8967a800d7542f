// The largest tracks the converter takes: 187 blocks on every track, every
// texture id 0..127 on both sides (next_slot 1800), large textures.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/le.h"
#include "tests/converter/driver/driver_fixture.h"
#include "tests/harness/run_program.h"
#include "tools/cdbuilder/cd_builder.h"

namespace {

namespace fs = std::filesystem;

cdbuilder::TriDesc largest_track(int track) {
    std::vector<int> ids(128);
    for (int i = 0; i < 128; ++i)
        ids[i] = i;
    auto tri = cdbuilder::loop_track(187, 40 + track, ids);
    // Lane l of block b uses id (5b + l) mod 128 on both sides, so every id
    // meets both sides within the first 26 blocks.
    for (size_t b = 0; b < tri.blocks.size(); ++b) {
        for (int r = 0; r < 2; ++r) {
            for (int lane = 0; lane < 10; ++lane) {
                tri.blocks[b].lane_textures[r][lane] = static_cast<int8_t>((5 * b + lane % 5 + 64 * r) % 128);
            }
        }
    }
    return tri;
}

cdbuilder::FamDesc largest_fam() {
    cdbuilder::FamDesc fam;
    for (int id = 0; id < 128; ++id) {
        const uint16_t width = id % 2 ? 128 : 96;
        const uint16_t height = id % 3 ? 128 : 72;
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(i * 7 + id);
        cdbuilder::add_texture(fam, id, width, height, std::move(pixels));
    }
    cdbuilder::add_palette(fam, 5);
    return fam;
}

TEST(Limits, LargestTracksConvert) {
    harness::TempDir temp;
    cdbuilder::CdDesc cd;
    for (int t = 0; t < 4; ++t) {
        cd.tri[t] = largest_track(t + 1);
        cd.fam[t] = largest_fam();
    }
    cdbuilder::write_cd(temp.path() / "cd", cd);
    fs::create_directories(temp.path() / "out");
    harness::ProgramRun run;
    run.program = harness::program_path("DRAVOSK_BIN");
    run.cwd = temp.path() / "out";
    run.input = "D\n";
    run.env["DRAVOSK_DRIVE_D"] = (temp.path() / "cd").string();
    const auto result = harness::run_program(run);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.errors, driver_test::folder_line(temp.path() / "out"));
    for (const char* name : {"RUSTY", "AUTUMN", "VERTIGO", "VEGAS"}) {
        SCOPED_TRACE(name);
        const fs::path out = temp.path() / "out";
        EXPECT_EQ(fs::file_size(out / (std::string(name) + ".TRK")), 32u + 48 * 24 + 3110 * 187);
        // 256 texture groups: next_slot = 8 + 7 * 256 = 1800.
        EXPECT_EQ(fs::file_size(out / (std::string(name) + ".COL")), 288u * 187 + 10 * 1800 - 40);
        const auto fsh = harness::read_file(out / (std::string(name) + ".FSH"));
        ASSERT_GE(fsh.size(), 16u);
        EXPECT_EQ(common::get_i32(fsh.data() + 4), static_cast<int32_t>(fsh.size()));
        EXPECT_EQ(common::get_i32(fsh.data() + 8), 1801);
    }
}

}  // namespace

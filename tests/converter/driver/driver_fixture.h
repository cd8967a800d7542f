// What the tests of the built DRAVOSK program share: the dialogue it opens
// with, the lines of one converted track, the twelve files of a full run, and
// small CDs of four tracks.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/system.h"
#include "tests/harness/run_program.h"
#include "tools/cdbuilder/cd_builder.h"

namespace driver_test {

// What DRAVOSK says on standard error, once the drive is answered, about where
// the files go: the folder as an absolute path.
inline std::string folder_line(const std::filesystem::path& folder) {
    return "DRAVOSK: writing the files into " + common::path_text(std::filesystem::weakly_canonical(folder)) + "\n";
}

// A run's standard error, held to begin with the folder line of `folder`,
// without that line.
inline std::string after_folder_line(const harness::ProgramResult& result, const std::filesystem::path& folder) {
    const std::string line = folder_line(folder);
    if (result.errors.rfind(line, 0) != 0) {
        ADD_FAILURE() << "standard error does not begin with " << line << "but is: " << result.errors;
        return result.errors;
    }
    return result.errors.substr(line.size());
}

inline const std::string kDialogue =
    "KARVELD TRACK CONVERTER - Version 0.13 (Nov 4, 1997)\n"
    "\n"
    "What drive letter contains the original first edition CDROM ? ";

inline std::string track_lines(const std::string& name) {
    return "Creating " + name + ".TRK\nCreating " + name + ".COL\nCreating " + name +
           ".FSH\nAfter conversion is finished, compress this file by running\nMURLOX " + name + ".FSH " + name +
           ".QFS\n";
}

inline const std::vector<std::string> kAllFiles = {"AUTUMN.COL", "AUTUMN.FSH",  "AUTUMN.TRK",  "RUSTY.COL",
                                                   "RUSTY.FSH",  "RUSTY.TRK",   "VEGAS.COL",   "VEGAS.FSH",
                                                   "VEGAS.TRK",  "VERTIGO.COL", "VERTIGO.FSH", "VERTIGO.TRK"};

inline const std::vector<int> kTextureIds = {0, 3, 7, 12};

// A FAM of 8 x 4 textures for `ids`, texture id's pixels all id + shade, and
// a palette of `palette` bytes.
inline cdbuilder::FamDesc fam_for(const std::vector<int>& ids, int shade, uint8_t palette) {
    cdbuilder::FamDesc fam;
    for (int id : ids)
        cdbuilder::add_texture(fam, id, 8, 4, std::vector<uint8_t>(32, static_cast<uint8_t>(id + shade)));
    cdbuilder::add_palette(fam, palette);
    return fam;
}

// Four loop tracks of the given block counts (track t from seed seed + t) on
// kTextureIds, each with its FAM.
inline cdbuilder::CdDesc small_cd(const std::array<int, 4>& blocks, uint32_t seed, int shade, uint8_t palette) {
    cdbuilder::CdDesc cd;
    for (int t = 0; t < 4; ++t) {
        cd.tri[t] = cdbuilder::loop_track(blocks[t], seed + static_cast<uint32_t>(t), kTextureIds);
        cd.fam[t] = fam_for(kTextureIds, shade, palette);
    }
    return cd;
}

// A scratch folder with the CD folder, which stands for drive D, and the
// folder DRAVOSK runs in.
class DravoskFolders : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(cd_dir());
        std::filesystem::create_directories(out_dir());
    }
    std::filesystem::path cd_dir() const { return temp_.path() / "cd"; }
    std::filesystem::path out_dir() const { return temp_.path() / "out"; }

    // DRAVOSK answered with `answer`, in out_dir(), drive D mapped to cd_dir()
    // and no other drive; no Wine prefix unless a test makes one.
    harness::ProgramRun dravosk_run(const std::string& answer) const {
        harness::ProgramRun run;
        run.program = harness::program_path("DRAVOSK_BIN");
        run.cwd = out_dir();
        run.input = answer;
        run.env["HOME"] = (temp_.path() / "home").string();
        for (char c = 'A'; c <= 'Z'; ++c)
            run.unset_env.push_back(std::string("DRAVOSK_DRIVE_") + c);
        run.unset_env.push_back("WINEPREFIX");
        run.env["DRAVOSK_DRIVE_D"] = cd_dir().string();
        return run;
    }

    harness::TempDir temp_;
};

}  // namespace driver_test

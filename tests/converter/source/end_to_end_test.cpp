// The converter run on CD images of the demo CD, as the user runs it: every
// image kind gives the console output and the twelve files of the run on the
// CD's folder, byte for byte; a damaged image gives the not-found message of
// the first source file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/converter/driver/driver_fixture.h"
#include "tests/converter/source/iso_fixture.h"
#include "tests/harness/run_program.h"
#include "tools/cdbuilder/cd_builder.h"

namespace {

namespace fs = std::filesystem;
using image_test::build_iso;
using image_test::raw_image;
using image_test::tree_entries;
using image_test::write_file;
using image_test::write_text;

const std::string kHead =
    "KARVELD TRACK CONVERTER - Version 0.13 (Nov 4, 1997)\n\nWhat drive letter contains the original first edition "
    "CDROM ? ";

struct Outcome {
    harness::ProgramResult result;
    std::map<std::string, std::vector<uint8_t>> files;  // what the run left in its folder
};

class ImageRun : public testing::Test {
  protected:
    void SetUp() override { REQUIRE_ISO_WRITER(); }

    static void SetUpTestSuite() {
        if (!image_test::have_iso_writer()) return;
        temp_ = new harness::TempDir();
        cdbuilder::CdDesc cd = cdbuilder::demo_cd();
        cdbuilder::write_cd(temp_->path() / "cd", cd);
        cd.lower_case_with_version = true;
        cdbuilder::write_cd(temp_->path() / "cd-lower", cd);
        reference_ = new Outcome(convert(temp_->path() / "cd", "reference"));
    }
    static void TearDownTestSuite() {
        delete reference_;
        delete temp_;
    }

    // DRAVOSK with drive D mapped to `root` and the answer D; with `cd_option`,
    // the same through --cd ROOT.
    static Outcome convert(const fs::path& root, const std::string& name, bool cd_option = false) {
        const fs::path out = temp_->path() / ("out-" + name);
        fs::create_directories(out);
        harness::ProgramRun run;
        run.program = harness::program_path("DRAVOSK_BIN");
        run.cwd = out;
        if (cd_option) {
            run.args = {"--cd", root.string()};
            run.unset_env.push_back("DRAVOSK_DRIVE_D");
        } else {
            run.input = "D\n";
            run.env["DRAVOSK_DRIVE_D"] = root.string();
        }
        run.env["HOME"] = out.string();
        run.unset_env.push_back("WINEPREFIX");
        Outcome result{harness::run_program(run), {}};
        // What follows the line that says where the files go.
        result.result.errors = driver_test::after_folder_line(result.result, out);
        for (const std::string& file : harness::file_names(out))
            result.files[file] = harness::read_file(out / file);
        return result;
    }

    static fs::path image(const std::string& name) { return temp_->path() / name; }

    static harness::TempDir* temp_;
    static Outcome* reference_;
};

harness::TempDir* ImageRun::temp_ = nullptr;
Outcome* ImageRun::reference_ = nullptr;

TEST_F(ImageRun, FolderRunConvertsAllFourTracks) {
    EXPECT_EQ(reference_->result.status, 0) << reference_->result.output;
    EXPECT_EQ(reference_->files.size(), 12u);
    EXPECT_EQ(reference_->result.output.rfind(kHead, 0), 0u);
}

struct KindCase {
    const char* name;
    bool lower_case;  // the tree's names in lower case with ";1", kept by Rock Ridge
    image_test::IsoStyle style;
    int raw_mode;  // 0: the ISO image itself
    bool cue;      // the drive is a cue sheet naming the image
};

const KindCase kKinds[] = {
    {"iso", false, {}, 0, false},
    {"iso_lower_case_with_version", true, {}, 0, false},
    {"iso_bare_names", false, {.rock_ridge = false, .joliet = false}, 0, false},
    {"iso_joliet_lower_case", true, {.rock_ridge = false}, 0, false},
    {"bin_mode1", false, {}, 1, false},
    {"bin_mode2", true, {}, 2, false},
    {"cue_mode1", false, {}, 1, true},
    {"cue_mode2", false, {.rock_ridge = false}, 2, true},
};

void PrintTo(const KindCase& kind, std::ostream* out) {
    *out << kind.name;
}

class ImageKind : public ImageRun, public testing::WithParamInterface<KindCase> {};

TEST_P(ImageKind, GivesTheFolderRunByteForByte) {
    const KindCase& kind = GetParam();
    std::vector<image_test::IsoEntry> entries = tree_entries(temp_->path() / (kind.lower_case ? "cd-lower" : "cd"));
    // Joliet names hold no ';': the lower-case names go in without a version.
    if (!kind.style.rock_ridge) {
        for (image_test::IsoEntry& entry : entries) {
            if (entry.path.ends_with(";1")) entry.path.resize(entry.path.size() - 2);
        }
    }
    std::vector<uint8_t> bytes = build_iso(entries, kind.style);
    if (kind.raw_mode != 0) bytes = raw_image(bytes, kind.raw_mode);
    const std::string name = kind.name;
    fs::path root = image(name + (kind.raw_mode != 0 ? ".bin" : ".iso"));
    write_file(root, bytes);
    if (kind.cue) {
        const std::string mode = kind.raw_mode == 1 ? "MODE1/2352" : "MODE2/2352";
        write_text(image(name + ".cue"), "FILE \"" + root.filename().string() + "\" BINARY\n  TRACK 01 " + mode +
                                             "\n    INDEX 01 00:00:00\n");
        root = image(name + ".cue");
    }
    // The dialogue, then --cd with the image: the same files, the same console
    // output less the prompt.
    const std::string prompt = "What drive letter contains the original first edition CDROM ? ";
    std::string without_prompt = reference_->result.output;
    without_prompt.erase(without_prompt.find(prompt), prompt.size());
    for (bool cd_option : {false, true}) {
        SCOPED_TRACE(cd_option ? "--cd" : "dialogue");
        const Outcome run = convert(root, name + (cd_option ? "-cd" : ""), cd_option);
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.result.output, cd_option ? without_prompt : reference_->result.output);
        EXPECT_EQ(run.result.errors, "");
        ASSERT_EQ(run.files.size(), reference_->files.size());
        for (const auto& [file, data] : reference_->files) {
            const auto it = run.files.find(file);
            ASSERT_NE(it, run.files.end()) << file;
            EXPECT_TRUE(it->second == data) << file << " differs";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageKind, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST_F(ImageRun, DamagedImagesAreNotFound) {
    const std::vector<uint8_t> iso = build_iso(tree_entries(temp_->path() / "cd"));
    const std::vector<uint8_t> tri = harness::read_file(temp_->path() / "cd" / "SIMDATA" / "MISC" / "TR1.TRI");
    const std::vector<uint8_t> tri_head(tri.begin(), tri.begin() + 256);
    const auto tri_at =
        static_cast<size_t>(std::search(iso.begin(), iso.end(), tri_head.begin(), tri_head.end()) - iso.begin());
    ASSERT_LT(tri_at, iso.size());
    const std::vector<uint8_t> raw = raw_image(iso, 1);

    write_file(image("cut-in-tri1.iso"), std::vector<uint8_t>(iso.begin(), iso.begin() + tri_at + 50000));
    write_file(image("cut-in-directory.iso"), std::vector<uint8_t>(iso.begin(), iso.begin() + 36 * 1024));
    write_file(image("cut-in-tri1.bin"),
               std::vector<uint8_t>(raw.begin(), raw.begin() + (tri_at / 2048 + 20) * 2352 + 1000));
    write_file(image("not-an-image.iso"), tri);
    write_text(image("nowhere.cue"), "FILE \"missing.bin\" BINARY\n  TRACK 01 MODE1/2352\n");
    write_text(image("text.txt"), "no cue sheet\n");
    // Standard error says what is wrong with the image.
    const std::pair<const char*, const char*> cases[] = {
        {"cut-in-tri1.iso", "TR1.TRI lies past the end of the image"},
        {"cut-in-directory.iso", "the root directory lies past the end of the image"},
        {"cut-in-tri1.bin", "TR1.TRI lies past the end of the image"},
        {"not-an-image.iso", "no ISO 9660 primary volume descriptor"},
        {"nowhere.cue", "neither a CD image nor a cue sheet naming one"},
        {"text.txt", "neither a CD image nor a cue sheet naming one"},
    };
    for (const auto& [name, problem] : cases) {
        const Outcome run = convert(image(name), std::string("damaged-") + name);
        EXPECT_EQ(run.result.status, 1) << name;
        EXPECT_EQ(run.result.errors, "DRAVOSK: CD image " + image(name).string() + ": " + problem + "\n") << name;
        EXPECT_EQ(run.result.output, kHead + "Error : track file D:\\SIMDATA\\MISC\\TR1.TRI not found.\n") << name;
        EXPECT_TRUE(run.files.empty()) << name;
    }
}

}  // namespace

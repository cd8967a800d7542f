// The converter run on CD images of the demo CD, as the user runs it: every
// image kind gives the console output and the twelve files of the run on the
// CD's folder, byte for byte; a damaged image, a damaged container and a
// compressed image give the not-found message of the first source file, with
// one line on standard error that says what was found.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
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
#include "tools/cdimages/cd_images.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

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
        demo_iso_ = new std::vector<uint8_t>(build_iso(tree_entries(temp_->path() / "cd")));
    }
    static void TearDownTestSuite() {
        delete reference_;
        delete demo_iso_;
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

    // The folder run's files and console output, through the dialogue and
    // through --cd.
    static void expect_folder_run(const fs::path& root, const std::string& name) {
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

    static harness::TempDir* temp_;
    static Outcome* reference_;
    static std::vector<uint8_t>* demo_iso_;  // the demo CD as xorriso writes it
};

harness::TempDir* ImageRun::temp_ = nullptr;
Outcome* ImageRun::reference_ = nullptr;
std::vector<uint8_t>* ImageRun::demo_iso_ = nullptr;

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
    expect_folder_run(root, name);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageKind, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// Every container and sector layout that copies of a CD come in, made from
// the demo CD's ISO image.
class ContainerKind : public ImageRun, public testing::WithParamInterface<std::string> {};

TEST_P(ContainerKind, GivesTheFolderRunByteForByte) {
    const fs::path dir = image("kind-" + GetParam());
    const fs::path root = cdimages::write_image_kind(dir, GetParam(), *demo_iso_);
    expect_folder_run(root, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ContainerKind, testing::ValuesIn(cdimages::image_kinds()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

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

    // Nero images with a footer that points past the end, a chunk whose
    // length runs past the end, and a chain of chunks with no END!.
    const fs::path ner5 = cdimages::write_image_kind(image("damaged-nrg"), "nrg-ner5", *demo_iso_);
    const fs::path nero = cdimages::write_image_kind(image("damaged-nrg"), "nrg-nero", *demo_iso_);
    std::vector<uint8_t> nrg = harness::read_file(ner5);
    const size_t chunks_at = nrg.size() - 12 - (8 + 32) - (8 + 64) - (8 + 4) - (8 + 4) - 8;
    std::vector<uint8_t> footer_past = nrg;
    footer_past[footer_past.size() - 3] += 0x10;  // 1 MiB further
    write_file(image("footer-past-the-end.nrg"), footer_past);
    std::vector<uint8_t> nero_past = harness::read_file(nero);
    nero_past[nero_past.size() - 4] = 0x7F;
    write_file(image("nero-footer-past-the-end.nrg"), nero_past);
    std::vector<uint8_t> long_chunk = nrg;
    const size_t daox = chunks_at + 8 + 32;
    ASSERT_EQ(std::string(long_chunk.begin() + static_cast<std::ptrdiff_t>(daox),
                          long_chunk.begin() + static_cast<std::ptrdiff_t>(daox + 4)),
              "DAOX");
    std::fill(long_chunk.begin() + static_cast<std::ptrdiff_t>(daox + 4),
              long_chunk.begin() + static_cast<std::ptrdiff_t>(daox + 8), uint8_t{0xFF});
    write_file(image("chunk-overflows.nrg"), long_chunk);
    std::vector<uint8_t> endless(nrg.begin(), nrg.begin() + static_cast<std::ptrdiff_t>(chunks_at));
    for (int i = 0; i < 1000; ++i)
        endless.insert(endless.end(), {'F', 'R', 'E', 'E', 0, 0, 0, 0});
    const std::vector<uint8_t> footer(nrg.end() - 12, nrg.end());
    endless.insert(endless.end(), footer.begin(), footer.end());
    write_file(image("no-end.nrg"), endless);

    // Cue sheets whose data track is not where they say, or that name a file
    // that is not there.
    write_file(image("short.bin"), std::vector<uint8_t>(raw.begin(), raw.begin() + 100 * 2352));
    write_text(image("index-past.cue"), "FILE short.bin BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 70:00:00\n");
    write_text(image("audio.cue"), "FILE short.bin BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    write_text(image("names-a-folder.cue"), "FILE \"damaged-nrg\" BINARY\n  TRACK 01 MODE1/2352\n");
    write_text(image("lost.ccd"), "[CloneCD]\r\nVersion=3\r\n");
    write_file(image("lost.mds"), std::vector<uint8_t>{'M', 'E', 'D', 'I', 'A', ' ', 'D', 'E', 'S', 'C',
                                                       'R', 'I', 'P', 'T', 'O', 'R', 1,   3,   0,   0});
    write_file(image("minimal.ecm"), std::vector<uint8_t>{'E', 'C', 'M', 0, 0xFC, 0xFF, 0xFF, 0xFF, 0x3F});

    const std::string no_layout =
        "no CD layout found: no ISO 9660 volume at sector 16 for 2048-, 2336-, 2352- or 2448-byte sectors";
    const std::string missing = "No such file or directory";
    std::vector<std::pair<std::string, std::string>> cases = {
        {"cut-in-tri1.iso", "TR1.TRI lies past the end of the image"},
        {"cut-in-directory.iso", "the root directory lies past the end of the image"},
        {"cut-in-tri1.bin", "TR1.TRI lies past the end of the image"},
        {"not-an-image.iso", no_layout},
        {"nowhere.cue", "the file missing.bin that it names: " + missing},
        {"text.txt", "a text file with no FILE line: no cue sheet"},
        {"footer-past-the-end.nrg", "a Nero image (NER5 footer): its chunk list at byte " +
                                        std::to_string(chunks_at + 0x100000) + " lies past the end of the file"},
        {"nero-footer-past-the-end.nrg", "a Nero image (NERO footer): its chunk list at byte "},
        {"chunk-overflows.nrg", "a Nero image (NER5 footer): its DAOX chunk at byte " + std::to_string(daox) +
                                    " is 4294967295 bytes long and runs past the end of the file"},
        {"no-end.nrg", "a Nero image (NER5 footer): more than 64 chunks before END!"},
        {"index-past.cue",
         "the file short.bin that it names: the INDEX 01 of track 1 lies at byte 740880000, "
         "past its end (235200 bytes)"},
        {"audio.cue", "a cue sheet: no MODE1 or MODE2 track: an audio CD"},
        {"names-a-folder.cue", "the file damaged-nrg that it names is not a regular file"},
        {"lost.ccd", "a CloneCD .ccd descriptor: its image lost.img: " + missing},
        {"lost.mds", "an Alcohol .mds descriptor: its image lost.mdf: " + missing},
        {"minimal.ecm", "a compressed ECM image; convert it to BIN first, for example with unecm " +
                            image("minimal.ecm").string() + " " + image("minimal.bin").string()},
    };
#ifndef _WIN32
    // A FIFO and a link to nothing, named by cue sheets.
    ASSERT_EQ(mkfifo(image("fifo.bin").c_str(), 0600), 0);
    fs::create_symlink(image("gone.bin"), image("dangling.bin"));
    write_text(image("names-a-fifo.cue"), "FILE fifo.bin BINARY\n  TRACK 01 MODE1/2352\n");
    write_text(image("names-a-dangling-link.cue"), "FILE dangling.bin BINARY\n  TRACK 01 MODE1/2352\n");
    cases.push_back({"names-a-fifo.cue", "the file fifo.bin that it names is not a regular file"});
    cases.push_back({"names-a-dangling-link.cue", "the file dangling.bin that it names: " + missing});
#endif
    // A CHD image as chdman writes it from a cue sheet and its BIN.
    if (std::string(IMAGE_TEST_CHDMAN).empty()) {
        std::cout << "chdman is not installed (Debian: mame-tools): no CHD image to refuse\n";
    } else {
        const fs::path cue = cdimages::write_image_kind(image("for-chd"), "cue-pregap", *demo_iso_);
        harness::ProgramRun chdman;
        chdman.program = IMAGE_TEST_CHDMAN;
        chdman.args = {"createcd", "-i", cue.string(), "-o", image("game.chd").string()};
        ASSERT_EQ(harness::run_program(chdman).status, 0);
        cases.push_back({"game.chd",
                         "a compressed CHD image; convert it to BIN/CUE first, for example with chdman "
                         "extractcd -i " +
                             image("game.chd").string() + " -o " + image("game.cue").string() + " -ob " +
                             image("game.bin").string()});
    }
    // Standard error says what was found and what is wrong with it, in one line.
    for (const auto& [name, problem] : cases) {
        const Outcome run = convert(image(name), std::string("damaged-") + name);
        EXPECT_EQ(run.result.status, 1) << name;
        const std::string line = "DRAVOSK: CD image " + image(name).string() + ": " + problem;
        EXPECT_EQ(run.result.errors.substr(0, line.size()), line) << name;
        EXPECT_EQ(std::count(run.result.errors.begin(), run.result.errors.end(), '\n'), 1) << name;
        EXPECT_EQ(run.result.errors.back(), '\n') << name;
        EXPECT_EQ(run.result.output, kHead + "Error : track file D:\\SIMDATA\\MISC\\TR1.TRI not found.\n") << name;
        EXPECT_TRUE(run.files.empty()) << name;
    }
}

}  // namespace

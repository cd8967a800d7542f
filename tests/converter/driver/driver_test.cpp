// The converter run end to end, as the user runs it: the dialogue, the console
// lines, the exit status and the files left behind, on synthetic CDs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "common/le.h"
#include "common/options.h"
#include "common/system.h"
#include "common/version.h"
#include "tests/converter/driver/driver_fixture.h"
#include "tests/harness/run_program.h"
#include "tools/cdbuilder/cd_builder.h"

namespace {

namespace fs = std::filesystem;
using harness::file_names;
using harness::ProgramRun;

using driver_test::kAllFiles;
using driver_test::kDialogue;
using driver_test::kTextureIds;
using driver_test::track_lines;

// Four small tracks, each with its FAM.
cdbuilder::CdDesc small_cd() {
    return driver_test::small_cd({3, 9, 16, 2}, 10, 1, 21);
}

class DriverTest : public driver_test::DravoskFolders {
  protected:
    // With `env` added; HOME stays the test's own, and drive D the CD folder
    // unless env names NO_DRIVE (then only a DRAVOSK_DRIVE_D that env gives).
    // Standard error is what follows the folder line, which every answered
    // run begins it with.
    harness::ProgramResult convert(const std::string& answer, std::map<std::string, std::string> env = {}) {
        ProgramRun run = dravosk_run(answer);
        const bool no_drive = env.erase("NO_DRIVE") > 0;
        if (no_drive && !env.count("DRAVOSK_DRIVE_D")) run.env.erase("DRAVOSK_DRIVE_D");
        for (const auto& [name, value] : env) {
            if (name != "HOME" && (no_drive || name != "DRAVOSK_DRIVE_D")) run.env[name] = value;
        }
        harness::ProgramResult result = harness::run_program(run);
        result.errors = driver_test::after_folder_line(result, out_dir());
        return result;
    }

    // Converts a CD that small_cd() gives once `spoil` has changed it; the run
    // must end after track 1 with `message`, leaving track 1's three files.
    void expect_failure_after_track_1(const std::function<void(cdbuilder::CdDesc&)>& spoil,
                                      const std::string& message) {
        fs::remove_all(out_dir());
        fs::create_directories(out_dir());
        fs::remove_all(cd_dir());
        auto cd = small_cd();
        spoil(cd);
        cdbuilder::write_cd(cd_dir(), cd);
        const auto result = convert("D\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.output, kDialogue + track_lines("RUSTY") + message);
        const std::vector<std::string> expected = {"RUSTY.COL", "RUSTY.FSH", "RUSTY.TRK"};
        EXPECT_EQ(file_names(out_dir()), expected);
    }
};

TEST_F(DriverTest, FullRunPrintsTwentyLinesAndWritesTwelveFiles) {
    cdbuilder::write_cd(cd_dir(), small_cd());
    const auto result = convert("D\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.output,
              kDialogue + track_lines("RUSTY") + track_lines("AUTUMN") + track_lines("VERTIGO") + track_lines("VEGAS"));
    EXPECT_EQ(file_names(out_dir()), kAllFiles);
    // 3 blocks: one superblock.
    EXPECT_EQ(fs::file_size(out_dir() / "RUSTY.TRK"), 32u + 4 + 14 * 3 + 44 + 3096 * 3);
}

// Every console line ends as the system's console lines do: LF, and CR LF on
// Windows; the text is the same.
TEST_F(DriverTest, ConsoleLinesEndAsTheSystemsDo) {
    cdbuilder::write_cd(cd_dir(), small_cd());
    const auto result = convert("D\n");
    EXPECT_EQ(result.status, 0);
#ifdef _WIN32
    const std::string line_end = "\r\n";
#else
    const std::string line_end = "\n";
#endif
    std::string expected;
    for (const char c : result.output)
        expected += c == '\n' ? line_end : std::string(1, c);
    EXPECT_EQ(result.console, expected);
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 22);
}

// Files are written byte for byte: the texture and palette bytes are LF, the
// byte that text mode would write as CR LF, so any output file opened in text
// mode comes out longer than its size.
TEST_F(DriverTest, OutputFilesHoldLineEndBytesUnchanged) {
    cdbuilder::CdDesc cd;
    for (int t = 0; t < 4; ++t) {
        cd.tri[t] = cdbuilder::loop_track(3, 20 + t, kTextureIds);
        cdbuilder::FamDesc fam;
        for (int id : kTextureIds)
            cdbuilder::add_texture(fam, id, 8, 4, std::vector<uint8_t>(32, 0x0A));
        cdbuilder::add_palette(fam, 0x0A);
        cd.fam[t] = fam;
    }
    cdbuilder::write_cd(cd_dir(), cd);
    const auto result = convert("D\n");
    ASSERT_EQ(result.status, 0) << result.output;
    for (const char* name : {"RUSTY", "AUTUMN", "VERTIGO", "VEGAS"}) {
        SCOPED_TRACE(name);
        const auto trk = harness::read_file(out_dir() / (std::string(name) + ".TRK"));
        const auto col = harness::read_file(out_dir() / (std::string(name) + ".COL"));
        const auto fsh = harness::read_file(out_dir() / (std::string(name) + ".FSH"));
        for (const auto* file : {&trk, &col, &fsh}) {
            EXPECT_NE(std::count(file->begin(), file->end(), uint8_t{0x0A}), 0) << "the fixture needs LF bytes";
        }
        // 3 blocks: one superblock.
        EXPECT_EQ(trk.size(), 32u + 4 + 14 * 3 + 44 + 3096 * 3);
        ASSERT_GE(fsh.size(), 12u);
        // The FSH header gives the file's length and n + 1 directory entries,
        // n being next_slot; the COL file holds 288 bytes per block plus 10 per
        // slot bitmap, less 40.
        EXPECT_EQ(fsh.size(), common::get_u32(fsh.data() + 4));
        const uint32_t next_slot = common::get_u32(fsh.data() + 8) - 1;
        EXPECT_EQ(col.size(), 288u * 3 + 10 * next_slot - 40);
    }
}

// A CD folder whose path has letters beyond ASCII, as DRAVOSK_DRIVE_D gives it.
TEST_F(DriverTest, CdFolderWithLettersBeyondAscii) {
    const fs::path folder = temp_.path() / common::path_from_text("j\xC3\xA9u-\xE6\x97\xA5\xE6\x9C\xAC");
    cdbuilder::write_cd(folder, small_cd());
    const auto result = convert("E\n", {{"DRAVOSK_DRIVE_E", common::path_text(folder)}});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(file_names(out_dir()), kAllFiles);
}

TEST_F(DriverTest, OnlyTheFirstCharacterOfTheAnswerCountsAndKeepsItsCase) {
    // With no CD behind the letter, the not-found message shows the path as
    // built, and standard error says why it was not found.
    const std::string unmapped_d = "DRAVOSK: drive D is not mapped: set DRAVOSK_DRIVE_D to the CD's folder or image\n";
    const std::string no_letter =
        "DRAVOSK: no drive letter was typed: answer with the letter of the drive that holds the CD\n";
    struct Case {
        std::string answer;
        std::string path;
        std::string hint;
    };
    const Case cases[] = {
        {"D\n", "D:\\SIMDATA\\MISC\\TR1.TRI", unmapped_d},
        {"d\n", "d:\\SIMDATA\\MISC\\TR1.TRI", unmapped_d},
        {"d:\n", "d:\\SIMDATA\\MISC\\TR1.TRI", unmapped_d},
        {"drive\n", "d:\\SIMDATA\\MISC\\TR1.TRI", unmapped_d},
        {"\n", "", no_letter},
        {"", "", no_letter},
        // A typed NUL is the zero byte that an empty answer leaves: no letter
        // at all, never a letter that cuts every path short.
        {std::string("\0\n", 2), "", no_letter},
        {std::string("\0D\n", 3), "", no_letter},
        {"1\n", "1:\\SIMDATA\\MISC\\TR1.TRI",
         "DRAVOSK: 1 is not a drive letter: answer with the letter of the drive that holds the CD\n"},
        {"Q\n", "Q:\\SIMDATA\\MISC\\TR1.TRI",
         "DRAVOSK: drive Q is not mapped: set DRAVOSK_DRIVE_Q to the CD's folder or image\n"},
#ifdef _WIN32
        // The console is read in text mode: CR LF is a line end.
        {"\r\n", "", no_letter},
        {"d\r\n", "d:\\SIMDATA\\MISC\\TR1.TRI", unmapped_d},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("answer '" + c.answer + "'");
        const auto result = convert(c.answer, {{"NO_DRIVE", "1"}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, kDialogue + "Error : track file " + c.path + " not found.\n");
#ifdef _WIN32
        // A drive that no DRAVOSK_DRIVE_<LETTER> names is the system's own.
        if (c.hint.rfind("DRAVOSK: drive ", 0) == 0) {
            EXPECT_EQ(result.errors, "DRAVOSK: " + c.path + ": No such file or directory\n");
            continue;
        }
#endif
        EXPECT_EQ(result.errors, c.hint);
        EXPECT_TRUE(file_names(out_dir()).empty());
    }
}

TEST_F(DriverTest, LowerCaseAnswerUsesTheUpperCaseDriveVariable) {
    cdbuilder::write_cd(cd_dir(), small_cd());
    const auto upper = convert("D\n");
    EXPECT_EQ(upper.errors, "");
    const auto trk = harness::read_file(out_dir() / "VERTIGO.TRK");
    fs::remove_all(out_dir());
    fs::create_directories(out_dir());
    const auto lower = convert("d:\n");
    EXPECT_EQ(lower.status, 0);
    EXPECT_EQ(lower.errors, "");
    EXPECT_EQ(lower.output, upper.output);
    EXPECT_EQ(harness::read_file(out_dir() / "VERTIGO.TRK"), trk);
}

TEST_F(DriverTest, FindsLowerCaseNamesWithVersionSuffix) {
    auto cd = small_cd();
    cd.lower_case_with_version = true;
    cdbuilder::write_cd(cd_dir(), cd);
    ASSERT_TRUE(fs::exists(cd_dir() / "simdata" / "misc" / "tr1.tri;1"));
    const auto result = convert("D\n");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(file_names(out_dir()), kAllFiles);
}

TEST_F(DriverTest, UsesTheWineDriveMappingWhenNoVariableIsSet) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the drive letters are the system's";
#endif
    cdbuilder::write_cd(cd_dir(), small_cd());
    const fs::path prefix = temp_.path() / "wine";
    fs::create_directories(prefix / "dosdevices");
    fs::create_directory_symlink(cd_dir(), prefix / "dosdevices" / "e:");
    const auto result = convert("E\n", {{"NO_DRIVE", "1"}, {"WINEPREFIX", prefix.string()}});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(file_names(out_dir()), kAllFiles);
}

TEST_F(DriverTest, MissingFamOfTrackTwoLeavesItsTrkAndCol) {
    auto cd = small_cd();
    cd.fam[1].reset();
    cdbuilder::write_cd(cd_dir(), cd);
    const auto result = convert("D\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, kDialogue + track_lines("RUSTY") +
                                 "Creating AUTUMN.TRK\nCreating AUTUMN.COL\n"
                                 "Error : track file D:\\SIMDATA\\TRACKFAM\\TR2_001.FAM not found.\n");
    EXPECT_EQ(result.errors, "DRAVOSK: " + (cd_dir() / "SIMDATA" / "TRACKFAM" / "TR2_001.FAM").string() +
                                 ": No such file or directory\n");
    const std::vector<std::string> expected = {"AUTUMN.COL", "AUTUMN.TRK", "RUSTY.COL", "RUSTY.FSH", "RUSTY.TRK"};
    EXPECT_EQ(file_names(out_dir()), expected);
}

TEST_F(DriverTest, BadFamLeavesAnEmptyFshAfterTheHintLines) {
    struct Case {
        const char* what;
        void (*spoil)(cdbuilder::FamDesc&);
        std::string message;
    };
    const Case cases[] = {
        {"wrong tag", [](cdbuilder::FamDesc& f) { f.tag = "SHPX"; }, "Error : FAM file has wrong format.\n"},
        {"no palette", [](cdbuilder::FamDesc& f) { f.entries.pop_back(); }, "Error: no bitmap palette found.\n"},
        {"directory past the end", [](cdbuilder::FamDesc& f) { f.count = 100000; },
         "Error : FAM file has wrong format.\n"},
        {"pixels past the end",
         [](cdbuilder::FamDesc& f) {
             for (auto& record : f.records) {
                 if (!record.is_palette) record.height = 4000;
             }
         },
         "Error : FAM file has wrong format.\n"},
        {"texture sizes past the end",
         [](cdbuilder::FamDesc& f) {
             for (auto& entry : f.entries) {
                 if (entry.name[0] != '!') entry = {entry.name, std::nullopt, 1000000};
             }
         },
         "Error : FAM file has wrong format.\n"},
        {"palette past the end",
         [](cdbuilder::FamDesc& f) {
             f.entries.back() = {{'!', 'p', 'a', 'l'}, std::nullopt, 1000000};
         },
         "Error : FAM file has wrong format.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_failure_after_track_1([&](cdbuilder::CdDesc& cd) { c.spoil(*cd.fam[0]); }, c.message);
        EXPECT_EQ(fs::file_size(out_dir() / "RUSTY.FSH"), 0u);
    }
}

TEST_F(DriverTest, BadTriFilesStopBeforeAnyFileOfTheTrack) {
    struct Case {
        const char* what;
        void (*spoil)(cdbuilder::TriDesc&);
        std::string message;
    };
    const std::string path = "D:\\SIMDATA\\MISC\\TR2.TRI";
    const Case cases[] = {
        {"shorter than the fixed part", [](cdbuilder::TriDesc& t) { t.length = 100000; },
         "TRI file offset wrong : 100000\n"},
        {"block count above 187", [](cdbuilder::TriDesc& t) { t.block_records_size = 2728 * 188; },
         "Error : track file " + path + " has a block count of 188, outside 0 to 187.\n"},
        {"negative block count", [](cdbuilder::TriDesc& t) { t.block_records_size = -2728; },
         "Error : track file " + path + " has a block count of -1, outside 0 to 187.\n"},
        {"ends inside its block records", [](cdbuilder::TriDesc& t) { t.length = 110592 + 2728 * 9 - 1; },
         "Error : track file " + path + " is too short for its 9 blocks.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_failure_after_track_1([&](cdbuilder::CdDesc& cd) { c.spoil(*cd.tri[1]); }, c.message);
    }
}

TEST_F(DriverTest, NegativeLaneTextureLeavesAPartialTrk) {
    auto cd = small_cd();
    cd.tri[0]->blocks[2].lane_textures[1][7] = -128;
    cdbuilder::write_cd(cd_dir(), cd);
    const auto result = convert("D\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.output, kDialogue +
                                 "Creating RUSTY.TRK\n"
                                 "Error : track file D:\\SIMDATA\\MISC\\TR1.TRI uses texture -128 in block 2, "
                                 "outside 0 to 127.\n");
    EXPECT_EQ(file_names(out_dir()), std::vector<std::string>{"RUSTY.TRK"});
    // The header, the tables, the superblock header and blocks 0 and 1 were written.
    EXPECT_EQ(fs::file_size(out_dir() / "RUSTY.TRK"), 32u + 4 + 14 * 3 + 44 + 3096 * 2);
}

// An output that cannot be created (a folder stands in its place) or written
// (it leads to a full device) is named in the last line of the run.
struct BrokenOutputCase {
    const char* what;
    std::vector<std::string> names;
    void (*place)(const fs::path& output);
    const char* reason;  // "Error : cannot <reason>NAME: ...": the verb and the system's text
    const char* system_text;
};
const BrokenOutputCase kBrokenOutputs[] = {
    {"a folder in its place",
     {"RUSTY.TRK", "RUSTY.COL", "RUSTY.FSH", "VEGAS.FSH"},
     [](const fs::path& output) { fs::create_directories(output); },
     "create",
     "Is a directory"},
    {"a link to /dev/full",
     {"RUSTY.TRK", "RUSTY.COL", "RUSTY.FSH"},
     [](const fs::path& output) { fs::create_symlink("/dev/full", output); },
     "write",
     "No space left on device"},
};

TEST_F(DriverTest, OutputThatCannotBeCreatedOrWrittenIsNamed) {
    cdbuilder::write_cd(cd_dir(), small_cd());
    bool no_full_device = false;
    for (const BrokenOutputCase& c : kBrokenOutputs) {
#ifdef _WIN32
        const bool full_device = false;  // Windows has no device that is always full
#else
        const bool full_device = fs::exists("/dev/full");
#endif
        if (std::string(c.reason) == "write" && !full_device) {
            no_full_device = true;
            continue;
        }
        for (const std::string& name : c.names) {
            SCOPED_TRACE(std::string(c.what) + ": " + name);
            fs::remove_all(out_dir());
            fs::create_directories(out_dir());
            c.place(out_dir() / name);
            const auto result = convert("D\n");
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.errors, "");
            const std::string message =
                "Error : cannot " + std::string(c.reason) + " " + name + ": " + c.system_text + ".\n";
            ASSERT_GE(result.output.size(), message.size());
            EXPECT_EQ(result.output.substr(result.output.size() - message.size()), message);
        }
    }
    if (no_full_device) GTEST_SKIP() << "no /dev/full: the write cases did not run";
}

TEST_F(DriverTest, SourceThatIsADirectoryIsNotFound) {
    auto cd = small_cd();
    cd.tri[0].reset();
    cdbuilder::write_cd(cd_dir(), cd);
    fs::create_directories(cd_dir() / "SIMDATA" / "MISC" / "TR1.TRI");
    const auto result = convert("D\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "DRAVOSK: " + (cd_dir() / "SIMDATA" / "MISC" / "TR1.TRI").string() + ": Is a directory\n");
    EXPECT_EQ(result.output, kDialogue + "Error : track file D:\\SIMDATA\\MISC\\TR1.TRI not found.\n");
    EXPECT_TRUE(file_names(out_dir()).empty());
}

TEST_F(DriverTest, CdTakenAwayAtThePromptIsNotFound) {
    cdbuilder::write_cd(cd_dir(), small_cd());
    ProgramRun run;
    run.program = harness::program_path("DRAVOSK_BIN");
    run.cwd = out_dir();
    run.input = "D\n";
    run.env["DRAVOSK_DRIVE_D"] = cd_dir().string();
    run.wait_for = "CDROM ? ";
    run.before_input = [this] { fs::remove_all(cd_dir() / "SIMDATA"); };
    const auto result = harness::run_program(run);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(driver_test::after_folder_line(result, out_dir()),
              "DRAVOSK: " + (cd_dir() / "SIMDATA").string() + ": No such file or directory\n");
    EXPECT_EQ(result.output, kDialogue + "Error : track file D:\\SIMDATA\\MISC\\TR1.TRI not found.\n");
    EXPECT_TRUE(file_names(out_dir()).empty());
}

}  // namespace

namespace {

// DRAVOSK's command line, run in `work` (the current folder) with no drive
// mapped unless a case maps D.
// DRAVOSK run with arguments in work(); drive D mapped to the CD folder only
// when a case says so.
class CommandLineTest : public driver_test::DravoskFolders {
  protected:
    void SetUp() override {
        DravoskFolders::SetUp();
        cdbuilder::write_cd(cd(), small_cd());
    }
    fs::path cd() const { return cd_dir(); }
    fs::path work() const { return out_dir(); }

    harness::ProgramResult dravosk(std::vector<std::string> args, const std::string& input, bool map_d) {
        ProgramRun run = dravosk_run(input);
        run.args = std::move(args);
        if (!map_d) run.env.erase("DRAVOSK_DRIVE_D");
        return harness::run_program(run);
    }

    // Every file under work(), with its path relative to it.
    std::map<std::string, std::vector<uint8_t>> files() const {
        std::map<std::string, std::vector<uint8_t>> found;
        for (const auto& entry : fs::recursive_directory_iterator(work())) {
            if (entry.is_regular_file())
                found[fs::relative(entry.path(), work()).string()] = harness::read_file(entry.path());
        }
        return found;
    }
};

const std::string kBanner = "KARVELD TRACK CONVERTER - Version 0.13 (Nov 4, 1997)\n\n";

#ifdef _WIN32
const std::string kSeparator = "\\";
#else
const std::string kSeparator = "/";
#endif

// The console of a run into `dir`, given with --out as typed: each hint names
// the bank and its stream in that folder, quoted when the folder holds a blank.
std::string with_hints_in(std::string console, const std::string& dir) {
    const std::string prefix = dir.back() == '/' || dir.back() == '\\' ? dir : dir + kSeparator;
    const auto word = [](const std::string& path) {
        return path.find(' ') == std::string::npos ? path : "\"" + path + "\"";
    };
    for (const char* name : {"RUSTY", "AUTUMN", "VERTIGO", "VEGAS"}) {
        const std::string bank = std::string(name) + ".FSH";
        const std::string stream = std::string(name) + ".QFS";
        const std::string plain = "MURLOX " + bank + " " + stream + "\n";
        const size_t at = console.find(plain);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no hint for " << name;
            continue;
        }
        console.replace(at, plain.size(), "MURLOX " + word(prefix + bank) + " " + word(prefix + stream) + "\n");
    }
    return console;
}

TEST_F(CommandLineTest, OptionsOfTheConverter) {
    // The dialogue answered with D is what every complete run is held to.
    const auto dialogue = dravosk({}, "D\n", true);
    ASSERT_EQ(dialogue.status, 0) << dialogue.output;
    ASSERT_EQ(dialogue.errors, driver_test::folder_line(work()));
    const auto converted = files();
    ASSERT_EQ(converted.size(), 12u);
    const std::string prompt = "What drive letter contains the original first edition CDROM ? ";
    ASSERT_EQ(dialogue.output.substr(0, kBanner.size() + prompt.size()), kBanner + prompt);
    const std::string tracks = dialogue.output.substr(kBanner.size() + prompt.size());
    const auto help = dravosk({"--help"}, "", false);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.errors, "");
    const std::string& usage = help.output;
    EXPECT_EQ(usage.rfind("Usage: DRAVOSK [--cd PATH | --drive LETTER] [--out DIR]\n", 0), 0u) << usage;
    const auto wrong = [&](const std::string& problem) { return "DRAVOSK: " + problem + "\n" + usage; };

    // A file where a folder should be, and folders for --out.
    const std::string cd = this->cd().string();
    const std::string absolute_out = (work() / "out").string();
    const std::string here = driver_test::folder_line(work());
    const std::string in_out = driver_test::folder_line(work() / "out");
    const std::string not_a_folder = "Error : cannot use plain as the output folder: not a folder.\n";
    const std::string missing = "Error : cannot use missing as the output folder: No such file or directory.\n";
#ifdef _WIN32
    // A drive that DRAVOSK_DRIVE_Q does not name is the system's own.
    const std::string unmapped = "DRAVOSK: Q:\\SIMDATA\\MISC\\TR1.TRI: No such file or directory\n";
#else
    const std::string unmapped = "DRAVOSK: drive Q is not mapped: set DRAVOSK_DRIVE_Q to the CD's folder or image\n";
#endif
    struct Case {
        std::vector<std::string> args;
        std::string input;
        bool map_d;
        int status;
        std::string output;
        std::string error;
        std::string folder;  // where the twelve files are written; empty: nothing is written
    };
    const Case cases[] = {
        {{"--help"}, "", false, 0, usage, "", ""},
        {{"-h"}, "D\n", true, 0, usage, "", ""},
        {{"--out", "out", "--help"}, "", false, 0, usage, "", ""},
        {{"--version"}, "", false, 0, common::version_text("DRAVOSK"), "", ""},
        {{"--cd", cd}, "", false, 0, kBanner + tracks, here, "."},
        {{"--cd=" + cd}, "", false, 0, kBanner + tracks, here, "."},
        {{"--cd", cd}, "Q\n", true, 0, kBanner + tracks, here, "."},
        // A lone operand is the path of --cd: what a drop on the program passes.
        {{cd}, "Q\n", false, 0, kBanner + tracks, here, "."},
        {{"--out=out", cd}, "", false, 0, kBanner + with_hints_in(tracks, "out"), in_out, "out"},
        {{"--", cd}, "", false, 0, kBanner + tracks, here, "."},
        {{"--drive", "D"}, "", true, 0, kBanner + tracks, here, "."},
        {{"--drive=d:"}, "Q\n", true, 0, kBanner + tracks, here, "."},
        {{"--drive", "Q"},
         "D\n",
         true,
         1,
         kBanner + "Error : track file Q:\\SIMDATA\\MISC\\TR1.TRI not found.\n",
         here + unmapped,
         ""},
        {{"--drive", ""},
         "D\n",
         true,
         1,
         kBanner + "Error : track file  not found.\n",
         here + "DRAVOSK: no drive letter was typed: answer with the letter of the drive that holds the CD\n",
         ""},
        {{"--out", "out"}, "D\n", true, 0, with_hints_in(dialogue.output, "out"), in_out, "out"},
        {{"--out", "out/"}, "D\n", true, 0, with_hints_in(dialogue.output, "out/"), in_out, "out"},
        {{"--out", "sp ace"},
         "D\n",
         true,
         0,
         with_hints_in(dialogue.output, "sp ace"),
         driver_test::folder_line(work() / "sp ace"),
         "sp ace"},
        {{"--cd", cd, "--out", "out"}, "", false, 0, kBanner + with_hints_in(tracks, "out"), in_out, "out"},
        {{"--out", absolute_out, "--drive", "D"},
         "",
         true,
         0,
         kBanner + with_hints_in(tracks, absolute_out),
         in_out,
         "out"},
        {{"--out", "missing"}, "D\n", true, 1, missing, "", ""},
        {{"--out", "plain"}, "D\n", true, 1, not_a_folder, "", ""},
        {{"--cd", cd, "--out", "plain"}, "", false, 1, not_a_folder, "", ""},
        // Every wrong command line names its problem before the usage.
        {{"--out", "plain", "--bad"}, "D\n", true, 2, "", wrong("unknown option '--bad'"), ""},
        {{"--bad=1"}, "D\n", true, 2, "", wrong("unknown option '--bad'"), ""},
        {{"-x"}, "D\n", true, 2, "", wrong("unknown option '-x'"), ""},
        {{"--cd"}, "D\n", true, 2, "", wrong("option '--cd' needs a value"), ""},
        {{"--drive"}, "D\n", true, 2, "", wrong("option '--drive' needs a value"), ""},
        {{"--out"}, "D\n", true, 2, "", wrong("option '--out' needs a value"), ""},
        {{"--help=yes"}, "D\n", true, 2, "", wrong("option '--help' takes no value"), ""},
        {{"--cd", cd, "--cd", cd}, "D\n", true, 2, "", wrong("option '--cd' given twice"), ""},
        {{"--out", "out", "--out=out"}, "D\n", true, 2, "", wrong("option '--out' given twice"), ""},
        {{"--cd", cd, "--drive", "D"},
         "D\n",
         true,
         2,
         "",
         wrong("options '--cd' and '--drive' exclude each other"),
         ""},
        {{"--drive=D", "--cd=" + cd}, "D\n", true, 2, "", wrong("options '--cd' and '--drive' exclude each other"), ""},
        {{cd, "extra"}, "D\n", true, 2, "", wrong("unexpected argument 'extra'"), ""},
        {{"--cd", cd, "extra"}, "D\n", true, 2, "", wrong("unexpected argument 'extra'"), ""},
        {{"--drive", "D", "extra"}, "D\n", true, 2, "", wrong("unexpected argument 'extra'"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        fs::remove_all(work());
        fs::create_directories(work() / "out");
        fs::create_directories(work() / "sp ace");
        std::ofstream(work() / "plain", std::ios::binary) << "a file\n";
        const auto result = dravosk(c.args, c.input, c.map_d);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.errors, c.error);
        std::map<std::string, std::vector<uint8_t>> expected = {{"plain", {'a', ' ', 'f', 'i', 'l', 'e', '\n'}}};
        if (!c.folder.empty()) {
            for (const auto& [name, bytes] : converted)
                expected[(fs::path(c.folder) / name).lexically_normal().string()] = bytes;
        }
        EXPECT_EQ(files(), expected);
    }
}

#ifndef _WIN32
// Each hint is a line to paste: a shell gives it back as MURLOX and the two
// paths in the folder, whatever the folder's name holds.
TEST_F(CommandLineTest, HintsGiveTheirPathsBackThroughTheShell) {
    const char* const kTracks[] = {"RUSTY", "AUTUMN", "VERTIGO", "VEGAS"};
    for (const std::string dir : {"sp ace", "it's", "a$HOME b", "a$(id)", "back\\slash", "q\"uote", "b`x`!"}) {
        SCOPED_TRACE(dir);
        fs::remove_all(work());
        fs::create_directories(work() / dir);
        const auto result = dravosk({"--out", dir}, "D\n", true);
        ASSERT_EQ(result.status, 0) << result.output << result.errors;
        int hints = 0;
        size_t at = 0;
        for (size_t hint; (hint = result.output.find("\nMURLOX ", at)) != std::string::npos; at = hint + 1) {
            const size_t end = result.output.find('\n', hint + 1);
            const std::string words = result.output.substr(hint + 8, end - hint - 8);
            ProgramRun shell;
            shell.program = "/bin/sh";
            shell.args = {"-c", "printf '%s\\n' " + words};
            shell.cwd = work();
            const auto pasted = harness::run_program(shell);
            EXPECT_EQ(pasted.status, 0) << pasted.errors;
            ASSERT_LT(hints, 4) << result.output;
            const std::string name = kTracks[hints++];
            EXPECT_EQ(pasted.output, dir + "/" + name + ".FSH\n" + dir + "/" + name + ".QFS\n") << words;
        }
        EXPECT_EQ(hints, 4) << result.output;
    }
}
#endif

}  // namespace

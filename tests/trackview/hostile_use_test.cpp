// The built trackview program used as a careless or hostile user would:
// outputs that fail half way, named pipes, closed standard descriptors and a
// console nobody reads.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>

#include "fixtures.h"
#include "program_dir.h"
#include "tests/harness/run_program.h"

namespace {

using namespace trackview_test;
namespace fs = std::filesystem;
using harness::ProgramResult;
using harness::ProgramRun;

std::vector<uint8_t> small_bank() {
    BankDesc desc;
    std::vector<uint8_t> pixels(64 * 32);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i % 97);
    // The straight track's two sides take bitmaps 8..14 and 15..21.
    desc.textures.push_back({64, 32, pixels, false});
    desc.textures.push_back({64, 32, pixels, true});
    return build_bank(desc);
}

class TrackviewHostileUse : public ProgramDirTest {
  protected:
    void SetUp() override {
        write("T.TRK", straight_trk({}));
        write("T.FSH", small_bank());
        write("T.QFS", literal_qfs(small_bank()));
    }
    ProgramRun run_with(std::vector<std::string> args) const {
        ProgramRun run;
        run.program = harness::program_path("trackview_BIN");
        run.args = std::move(args);
        run.cwd = dir_.path();
        run.timeout_seconds = 20;
        return run;
    }
    std::vector<std::string> names() const { return harness::file_names(dir_.path()); }
};

// Every command that writes a file, with what it writes.
struct WritingCase {
    std::vector<std::string> args;  // the output comes after "-o"
};
const WritingCase kWritingCases[] = {
    {{"unpack", "T.QFS", "-o"}},
    {{"sheet", "T.FSH", "-o"}},
    {{"map", "T.TRK", "--fsh", "T.QFS", "-o"}},
};

TEST_F(TrackviewHostileUse, ExistingOutputIsKeptWhenAWriteFails) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no limit on the size of the files a program writes";
#endif
    for (const WritingCase& c : kWritingCases) {
        SCOPED_TRACE(c.args[0]);
        const std::vector<uint8_t> old = {5, 4, 3, 2, 1};
        write("OUT", old);
        const auto before = names();
        ProgramRun run = run_with(c.args);
        run.args.push_back("OUT");
        run.file_size_limit = 100;
        const ProgramResult result = harness::run_program(run);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.output, "Error : cannot write OUT: File too large.\n");
        EXPECT_EQ(read("OUT"), old);
        EXPECT_EQ(names(), before);
    }
}

TEST_F(TrackviewHostileUse, ReplacedOutputKeepsItsPermissionBits) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no permission bits";
#endif
    write("OUT.FSH", {1});
    const auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read;
    fs::permissions(dir_.path() / "OUT.FSH", mode);
    const auto result = harness::run_program(run_with({"unpack", "T.QFS", "-o", "OUT.FSH"}));
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(read("OUT.FSH"), read("T.FSH"));
    EXPECT_EQ(fs::status(dir_.path() / "OUT.FSH").permissions(), mode);
}

#ifndef _WIN32
TEST_F(TrackviewHostileUse, NamedPipesAreAnsweredAtOnce) {
    ASSERT_EQ(::mkfifo((dir_.path() / "PIPE").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    const Case cases[] = {
        {{"info", "PIPE"}, "Error : cannot open PIPE: not a regular file.\n"},
        {{"sheet", "PIPE", "-o", "OUT.PNG"}, "Error : cannot open PIPE: not a regular file.\n"},
        {{"map", "T.TRK", "--fsh", "PIPE", "-o", "OUT.PNG"}, "Error : cannot open PIPE: not a regular file.\n"},
        {{"unpack", "PIPE", "-o", "OUT.FSH"}, "Error : cannot open PIPE: not a regular file.\n"},
        {{"unpack", "T.QFS", "-o", "PIPE"}, "Error : cannot create PIPE: a named pipe that no process reads.\n"},
        {{"sheet", "T.FSH", "-o", "PIPE"}, "Error : cannot create PIPE: a named pipe that no process reads.\n"},
    };
    const auto before = names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const ProgramResult result = harness::run_program(run_with(c.args));
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(names(), before);
    }
}
#endif

TEST_F(TrackviewHostileUse, ClosedStandardDescriptorsChangeNoByte) {
#ifdef _WIN32
    GTEST_SKIP() << "the test harness closes standard descriptors on POSIX systems only";
#endif
    for (int fd : {0, 1, 2}) {
        SCOPED_TRACE(fd);
        fs::remove(dir_.path() / "OUT.FSH");
        ProgramRun run = run_with({"unpack", "T.QFS", "-o", "OUT.FSH"});
        run.closed_descriptors = {fd};
        const ProgramResult result = harness::run_program(run);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(read("OUT.FSH"), read("T.FSH"));
    }
}

// The summaries are the result of info: a pipe nobody reads stops no check,
// but the run that lost them says so and fails.
TEST_F(TrackviewHostileUse, ConsoleOnABrokenPipeFailsTheRunAtItsEnd) {
    ProgramRun run = run_with({"info", "T.TRK", "T.FSH", "T.QFS"});
    run.broken_stdout = true;
    const ProgramResult result = harness::run_program(run);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 1);
#ifndef _WIN32
    EXPECT_EQ(result.errors, "trackview: cannot write the standard output: Broken pipe\n");
#endif
}

}  // namespace

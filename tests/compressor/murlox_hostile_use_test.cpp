// The built MURLOX program used as a careless or hostile user would: the same
// file in and out (also through links), writes that fail half way, Ctrl-C,
// named pipes, closed standard descriptors and a console nobody reads.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <fstream>

#include "qfs/qfs_decoder.h"
#include "tests/compressor/reference_compressor.h"
#include "tests/compressor/test_inputs.h"
#include "tests/harness/run_program.h"
#include "tests/support/bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace compressor_test;
using harness::ProgramResult;
using harness::ProgramRun;

using test_support::write_file;

// The ways one file can be both the input and the output.
struct SameFileCase {
    const char* what;
    // Input name first, output name second; the expected error message is built from the second.
    std::vector<std::string> args;
    // Called once X.FSH exists, because a hard link needs a file to point to.
    void (*make_links)(const fs::path& dir);
};
// The symbolic links hold the bare name X.FSH, which is resolved against the folder of the link
// and so stays inside the test's folder.
const SameFileCase kSameFileCases[] = {
    {"same name", {"X.FSH", "X.FSH"}, [](const fs::path&) {}},
    {"hard link", {"X.FSH", "HARD.FSH"}, [](const fs::path& d) { fs::create_hard_link(d / "X.FSH", d / "HARD.FSH"); }},
    {"symbolic link as output",
     {"X.FSH", "LINK.FSH"},
     [](const fs::path& d) { fs::create_symlink("X.FSH", d / "LINK.FSH"); }},
    {"symbolic link both ways",
     {"LINK.FSH", "LINK.FSH"},
     [](const fs::path& d) { fs::create_symlink("X.FSH", d / "LINK.FSH"); }},
};

class MurloxHostileUse : public ::testing::Test {
  protected:
    // Returns the run without starting it, so that a test can still add a size limit, a signal or
    // closed descriptors. The working folder is the temporary one, which lets the arguments be
    // bare names.
    ProgramRun run_with(std::vector<std::string> args) const {
        ProgramRun run;
        run.program = harness::program_path("MURLOX_BIN");
        run.args = std::move(args);
        run.cwd = dir_.path();
        run.timeout_seconds = 60;
        return run;
    }
    fs::path at(const std::string& name) const { return dir_.path() / name; }
    // An empty folder but for X.FSH holding `input` and the case's links; the names there.
    std::vector<std::string> prepare(const SameFileCase& c, const Bytes& input) const;

    harness::TempDir dir_;
};

// The folder is emptied first because two cases create LINK.FSH, and creating a link fails where
// the name is taken. The returned names are the state before the run; comparing them afterwards
// shows up a temporary file left behind or a link that has gone.
std::vector<std::string> MurloxHostileUse::prepare(const SameFileCase& c, const Bytes& input) const {
    for (const auto& name : harness::file_names(dir_.path()))
        fs::remove(at(name));
    write_file(at("X.FSH"), input);
    c.make_links(dir_.path());
    return harness::file_names(dir_.path());
}

TEST_F(MurloxHostileUse, SameFileSurvivesAWriteThatFailsHalfWay) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no limit on the size of the files a program writes";
#endif
    // Random bytes: the stream is as long as the input, so it passes the limit.
    const Bytes input = random_bytes(300000, 5);
    for (const SameFileCase& c : kSameFileCases) {
        SCOPED_TRACE(c.what);
        const auto names = prepare(c, input);
        ProgramRun run = run_with(c.args);
        // A third of the 300000 input bytes, so the failure comes in the middle of the stream and
        // not at its start.
        run.file_size_limit = 100000;
        const ProgramResult result = harness::run_program(run);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.errors, "");
        // The message stands on its own line after the progress numbers.
        const std::string message = "Error : cannot write " + c.args[1] + ": File too large.\n";
        // Must stop the test here: the sizes are unsigned, and with a shorter output the
        // subtractions below would wrap round and substr would throw.
        ASSERT_GT(result.output.size(), message.size() + 2);
        EXPECT_EQ(result.output.substr(result.output.size() - message.size()), message);
        // The space ends the last progress number and the newline keeps the message off that line.
        EXPECT_EQ(result.output.substr(result.output.size() - message.size() - 2, 2), " \n");
        // rfind with start 0 can match only at the beginning, so this asks whether the output
        // starts with position 0.
        EXPECT_EQ(result.output.rfind("0 ", 0), 0u);
        // Read under its own name in all cases, so damage done through a link shows here too.
        EXPECT_EQ(harness::read_file(at("X.FSH")), input);
        EXPECT_EQ(harness::file_names(dir_.path()), names);
    }
}

TEST_F(MurloxHostileUse, SameFileSurvivesCtrlC) {
#ifdef _WIN32
    GTEST_SKIP() << "the test harness sends signals on POSIX systems only";
#endif
    // Large enough that the run is still compressing when its first progress
    // numbers reach the console.
    const Bytes input = picture_bytes(6000000, 9);
    for (const SameFileCase& c : kSameFileCases) {
        SCOPED_TRACE(c.what);
        const auto names = prepare(c, input);
        ProgramRun run = run_with(c.args);
        // The first space follows the first progress number, so the signal arrives after the
        // compression has begun.
        run.wait_for = " ";
        run.signal_after_wait = SIGINT;
        const ProgramResult result = harness::run_program(run);
        // The process has to end by the signal itself, not by an exit status of its own.
        EXPECT_EQ(result.signal, SIGINT);
        EXPECT_EQ(harness::read_file(at("X.FSH")), input);
        EXPECT_EQ(harness::file_names(dir_.path()), names);
    }
}

#ifndef _WIN32
// Left out on Windows instead of skipped at run time, since SIGHUP is not defined there and the
// body would not compile.
TEST_F(MurloxHostileUse, OtherSignalsAlsoLeaveNoTemporaryFile) {
    const Bytes input = picture_bytes(6000000, 13);
    write_file(at("IN.FSH"), input);
    // Three bytes that no stream could be mistaken for stand for an earlier output. Both rounds
    // use the same files, as an interrupted run must leave them as they were.
    write_file(at("OUT.QFS"), {1, 2, 3});
    for (int s : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(s);
        ProgramRun run = run_with({"IN.FSH", "OUT.QFS"});
        run.wait_for = " ";
        run.signal_after_wait = s;
        const ProgramResult result = harness::run_program(run);
        EXPECT_EQ(result.signal, s);
        EXPECT_EQ(harness::read_file(at("OUT.QFS")), (Bytes{1, 2, 3}));
        EXPECT_EQ(harness::file_names(dir_.path()), (std::vector<std::string>{"IN.FSH", "OUT.QFS"}));
    }
}
#endif

TEST_F(MurloxHostileUse, ExistingOutputIsKeptWhenTheRunFailsAndReplacedWithItsModeWhenItSucceeds) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no limit on the size of the files a program writes";
#endif
    const Bytes input = random_bytes(200000, 3);
    write_file(at("IN.FSH"), input);
    const Bytes old = {9, 8, 7, 6};
    write_file(at("OUT.QFS"), old);
    // Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so a
    // replacement that forgot the old mode would be noticed.
    fs::permissions(at("OUT.QFS"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ProgramRun run = run_with({"IN.FSH", "OUT.QFS"});
    // The failing run comes first, so the run after it also proves that the failure left nothing
    // in the way.
    run.file_size_limit = 5000;
    const ProgramResult failed = harness::run_program(run);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.errors, "");
    EXPECT_EQ(harness::read_file(at("OUT.QFS")), old);
    EXPECT_EQ(harness::file_names(dir_.path()), (std::vector<std::string>{"IN.FSH", "OUT.QFS"}));

    // A fresh run without the size limit, on the same two files.
    const ProgramResult result = harness::run_program(run_with({"IN.FSH", "OUT.QFS"}));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(harness::read_file(at("OUT.QFS")), reference_stream(input));
    EXPECT_EQ(fs::status(at("OUT.QFS")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

#ifndef _WIN32
TEST_F(MurloxHostileUse, NamedPipesAreAnsweredAtOnce) {
    write_file(at("IN.FSH"), picture_bytes(1000, 1));
    // Nothing ever opens the other end. A plain blocking open of such a pipe would wait for a
    // partner, as reader or as writer, and never come back.
    ASSERT_EQ(::mkfifo(at("PIPE").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> args;
        std::string output;
    };
    const Case cases[] = {
        {{"PIPE", "OUT.QFS"}, "Error : cannot open PIPE: not a regular file.\n"},
        {{"IN.FSH", "PIPE"}, "Error : cannot create PIPE: a named pipe that no process reads.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        ProgramRun run = run_with(c.args);
        run.timeout_seconds = 20;
        const ProgramResult result = harness::run_program(run);
        // Tells a program that hung on the pipe from one that answered with the wrong status.
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.output, c.output);
        // The pipe itself is still there and no OUT.QFS has appeared.
        EXPECT_EQ(harness::file_names(dir_.path()), (std::vector<std::string>{"IN.FSH", "PIPE"}));
    }
}
#endif

TEST_F(MurloxHostileUse, ClosedStandardDescriptorsChangeNoByte) {
#ifdef _WIN32
    GTEST_SKIP() << "the test harness closes standard descriptors on POSIX systems only";
#endif
    const Bytes input = picture_bytes(100000, 21);
    write_file(at("IN.FSH"), input);
    for (int fd : {0, 1, 2}) {
        SCOPED_TRACE(fd);
        // Without this, the stream of the round before could pass for the result of this one.
        // Removing a missing file is no error, which covers the first round.
        fs::remove(at("OUT.QFS"));
        ProgramRun run = run_with({"IN.FSH", "OUT.QFS"});
        // POSIX gives a newly opened file the lowest free descriptor. With 1 closed, the input or
        // output file could receive that number and progress text could land in it, hence the
        // comparison of every output byte below.
        run.closed_descriptors = {fd};
        const ProgramResult result = harness::run_program(run);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(harness::read_file(at("OUT.QFS")), reference_stream(input));
        EXPECT_EQ(harness::file_names(dir_.path()), (std::vector<std::string>{"IN.FSH", "OUT.QFS"}));
    }
}

TEST_F(MurloxHostileUse, ConsoleOnABrokenPipeFinishesTheStream) {
    const Bytes input = picture_bytes(400000, 17);
    write_file(at("IN.FSH"), input);
    ProgramRun run = run_with({"IN.FSH", "OUT.QFS"});
    // Writing to a pipe without a reader raises SIGPIPE on POSIX, which ends a process by default.
    // Signal 0 and status 0 below show that the run outlived its console.
    run.broken_stdout = true;
    const ProgramResult result = harness::run_program(run);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(harness::read_file(at("OUT.QFS")), reference_stream(input));
}

}  // namespace

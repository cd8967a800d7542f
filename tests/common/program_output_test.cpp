// The three built programs where their outputs and console meet the system's
// rules: a file size limit, an input larger than any file of its kind, outputs
// that are descriptors, a loop of links, outputs the user may not replace or
// may write only in place, an endless answer line and a full standard output.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/converter/driver/driver_fixture.h"
#include "tests/harness/run_program.h"
#include "tests/support/bytes.h"
#include "tests/trackview/fixtures.h"

namespace {

namespace fs = std::filesystem;
using harness::ProgramResult;
using harness::ProgramRun;
using Bytes = std::vector<uint8_t>;

// A bank of two 64 x 32 textures; its QFS stream is some kilobytes long.
Bytes bank() {
    trackview_test::BankDesc desc;
    Bytes pixels(64 * 32);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7 % 251);
    desc.textures.push_back({64, 32, pixels, false});
    desc.textures.push_back({64, 32, pixels, true});
    return trackview_test::build_bank(desc);
}

const Bytes kOld = {9, 8, 7, 6, 5};

// The folder a case runs in: IN.FSH, IN.QFS (its literal stream), T.TRK, the
// CD folder cd/ for drive D, and what the case adds.
struct Folder {
    fs::path dir;
    fs::path at(const std::string& name) const { return dir / name; }
    void write(const std::string& name, const Bytes& bytes) const { test_support::write_file(at(name), bytes); }
    Bytes read(const std::string& name) const { return harness::read_file(at(name)); }
    std::vector<std::string> names(const std::string& sub = "") const { return harness::file_names(dir / sub); }
};

struct OutputCase {
    const char* what;
    const char* program;  // the environment variable that names it
    std::vector<std::string> args;
    // Adds files and settings; runs before the program.
    std::function<void(const Folder&, ProgramRun&)> prepare;
    int status;
    // The last line on standard output, or on standard error when it starts
    // with the program's name; nothing to compare when empty.
    std::string last_line;
    // What the run must leave: files, the bytes of standard output.
    std::function<void(const Folder&, const ProgramResult&)> check;
};

#ifndef _WIN32
bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// An old output the run must leave as it was, and no other file added.
std::function<void(const Folder&, ProgramRun&)> old_output(const std::string& name, long long limit = -1) {
    return [=](const Folder& f, ProgramRun& run) {
        f.write(name, kOld);
        run.file_size_limit = limit;
    };
}
std::function<void(const Folder&, const ProgramResult&)> kept(const std::string& name,
                                                              const std::vector<std::string>& added = {}) {
    return [=](const Folder& f, const ProgramResult&) {
        EXPECT_EQ(f.read(name), kOld);
        std::vector<std::string> expected = {"IN.FSH", "IN.QFS", "T.TRK", "cd", name};
        expected.insert(expected.end(), added.begin(), added.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(f.names(), expected);
    };
}
void make_loop(const Folder& f, ProgramRun&) {
    fs::create_symlink("LOOP2", f.at("LOOP"));
    fs::create_symlink("LOOP", f.at("LOOP2"));
}
void loop_kept(const Folder& f, const ProgramResult&) {
    EXPECT_TRUE(fs::is_symlink(f.at("LOOP")));
    if (!fs::is_symlink(f.at("LOOP"))) return;
    EXPECT_EQ(fs::read_symlink(f.at("LOOP")), "LOOP2");
    EXPECT_EQ(fs::read_symlink(f.at("LOOP2")), "LOOP");
}
std::function<void(const Folder&, const ProgramResult&)> console_is(std::function<Bytes()> expected) {
    return [=](const Folder&, const ProgramResult& r) {
        EXPECT_EQ(Bytes(r.console.begin(), r.console.end()), expected());
    };
}
#endif

class ProgramOutput : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef _WIN32
        // The unprivileged runs go into the folder too.
        fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
#endif
        folder_.dir = dir_.path();
        folder_.write("IN.FSH", bank());
        folder_.write("IN.QFS", trackview_test::literal_qfs(bank()));
        folder_.write("T.TRK", trackview_test::straight_trk({}));
        cdbuilder::write_cd(folder_.at("cd"), driver_test::small_cd({9, 9, 9, 9}, 3, 1, 40));
    }

    // The stream MURLOX writes of IN.FSH, into a file.
    Bytes reference_stream() const {
        ProgramRun run = run_of("MURLOX_BIN", {"-q", "IN.FSH", "REF.QFS"});
        EXPECT_EQ(harness::run_program(run).status, 0);
        Bytes stream = folder_.read("REF.QFS");
        fs::remove(folder_.at("REF.QFS"));
        return stream;
    }

    ProgramRun run_of(const char* program, const std::vector<std::string>& args) const {
        ProgramRun run;
        run.program = harness::program_path(program);
        run.args = args;
        run.cwd = dir_.path();
        run.timeout_seconds = 60;
        run.env["DRAVOSK_DRIVE_D"] = folder_.at("cd").string();
        run.input = "D\n";
        return run;
    }

    harness::TempDir dir_;
    Folder folder_;
};

TEST_F(ProgramOutput, FollowsTheSystemsRules) {
#ifdef _WIN32
    GTEST_SKIP() << "file size limits, /dev, symbolic links and other users are POSIX cases";
#else
    const std::string read_only_folder = "RO";
    const OutputCase cases[] = {
        // A file size limit: one line with the reason, the old output kept,
        // no temporary file left (DRAVOSK writes in place: the cut TRK stays).
        {"MURLOX past the file size limit",
         "MURLOX_BIN",
         {"-q", "IN.FSH", "OUT.QFS"},
         old_output("OUT.QFS", 100),
         1,
         "Error : cannot write OUT.QFS: File too large.",
         kept("OUT.QFS")},
        {"trackview past the file size limit",
         "trackview_BIN",
         {"unpack", "IN.QFS", "-o", "OUT.FSH"},
         old_output("OUT.FSH", 100),
         1,
         "Error : cannot write OUT.FSH: File too large.",
         kept("OUT.FSH")},
        {"DRAVOSK past the file size limit",
         "DRAVOSK_BIN",
         {},
         old_output("RUSTY.COL", 5000),
         1,
         "Error : cannot write RUSTY.TRK: File too large.",
         [](const Folder& f, const ProgramResult&) {
             EXPECT_EQ(f.read("RUSTY.COL"), kOld);
             EXPECT_EQ(fs::file_size(f.at("RUSTY.TRK")), 5000u);
             EXPECT_EQ(f.names().size(), 6u);  // the five files and RUSTY.TRK
         }},
        // An input larger than any file of its kind, refused from its size:
        // never read (6 GiB of memory and many seconds before).
        {"trackview info on a 6 GiB file",
         "trackview_BIN",
         {"info", "HUGE.TRK"},
         [](const Folder& f, ProgramRun&) {
             f.write("HUGE.TRK", {});
             fs::resize_file(f.at("HUGE.TRK"), uintmax_t{6} << 30);  // sparse: no block written
         },
         1,
         "Error : HUGE.TRK is 6442450944 bytes long, larger than any TRK, COL, FSH or QFS file can be (2147483647 "
         "bytes).",
         nullptr},
        {"trackview unpack on a QFS stream longer than any",
         "trackview_BIN",
         {"unpack", "HUGE.QFS", "-o", "OUT.FSH"},
         [](const Folder& f, ProgramRun&) {
             Bytes huge = trackview_test::literal_qfs(bank());
             huge.resize(20971527, 0);
             f.write("HUGE.QFS", huge);
         },
         1,
         "Error : HUGE.QFS is 20971527 bytes long, larger than any QFS stream can be (20971526 bytes).",
         nullptr},
        // Outputs that are descriptors: written where they lead, byte for byte.
        {"MURLOX into /dev/stdout, a pipe",
         "MURLOX_BIN",
         {"-q", "IN.FSH", "/dev/stdout"},
         nullptr,
         0,
         "",
         console_is([&] { return reference_stream(); })},
        {"trackview unpack into /dev/fd/1, a pipe",
         "trackview_BIN",
         {"unpack", "IN.QFS", "-o", "/dev/fd/1"},
         nullptr,
         0,
         "",
         console_is([] { return bank(); })},
        {"MURLOX into /dev/null",
         "MURLOX_BIN",
         {"-q", "IN.FSH", "/dev/null"},
         nullptr,
         0,
         "",
         [](const Folder&, const ProgramResult&) { EXPECT_TRUE(fs::is_character_file("/dev/null")); }},
        // A loop of links: the system's reason, nothing changed.
        {"MURLOX onto a loop of links",
         "MURLOX_BIN",
         {"-q", "IN.FSH", "LOOP"},
         make_loop,
         1,
         "Error : cannot create LOOP: Too many levels of symbolic links.",
         loop_kept},
        {"trackview onto a loop of links",
         "trackview_BIN",
         {"sheet", "IN.FSH", "-o", "LOOP"},
         make_loop,
         1,
         "Error : cannot create LOOP: Too many levels of symbolic links.",
         loop_kept},
        // Another user's read-only file in a folder anyone may write (run as
        // root, the program runs as nobody; else the file is the user's own,
        // which its mode keeps from being written): not replaced, as creating
        // or truncating it would not be allowed.
        {"MURLOX onto a read-only file of another user",
         "MURLOX_BIN",
         {"-q", "IN.FSH", "PUB/OUT.QFS"},
         [](const Folder& f, ProgramRun& run) {
             fs::create_directory(f.at("PUB"));
             fs::permissions(f.at("PUB"), fs::perms::all | fs::perms::sticky_bit);
             f.write("PUB/OUT.QFS", kOld);
             fs::permissions(f.at("PUB/OUT.QFS"),
                             fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
             run.unprivileged = true;
         },
         1,
         "Error : cannot create PUB/OUT.QFS: Permission denied.",
         [](const Folder& f, const ProgramResult&) {
             EXPECT_EQ(f.read("PUB/OUT.QFS"), kOld);
             EXPECT_EQ(f.names("PUB"), std::vector<std::string>{"OUT.QFS"});
         }},
        // A file anyone may write in a folder where no file may be made:
        // written in place, as creating or truncating it would.
        {"MURLOX onto a writable file in a read-only folder",
         "MURLOX_BIN",
         {"-q", "IN.FSH", "RO/OUT.QFS"},
         [=](const Folder& f, ProgramRun& run) {
             fs::create_directory(f.at(read_only_folder));
             f.write("RO/OUT.QFS", kOld);
             fs::permissions(f.at("RO/OUT.QFS"), fs::perms::owner_read | fs::perms::owner_write |
                                                     fs::perms::group_read | fs::perms::group_write |
                                                     fs::perms::others_read | fs::perms::others_write);
             // Not even its owner may make a file there, when it is not root.
             fs::permissions(f.at(read_only_folder), fs::perms::owner_read | fs::perms::owner_exec |
                                                         fs::perms::group_read | fs::perms::group_exec |
                                                         fs::perms::others_read | fs::perms::others_exec);
             run.unprivileged = true;
         },
         0,
         "",
         [&](const Folder& f, const ProgramResult&) {
             EXPECT_EQ(f.read("RO/OUT.QFS"), reference_stream());
             EXPECT_EQ(f.names("RO"), std::vector<std::string>{"OUT.QFS"});
         }},
        // An answer line without end: the dialogue reads a bounded part of it.
        {"DRAVOSK answered from /dev/zero",
         "DRAVOSK_BIN",
         {},
         [](const Folder&, ProgramRun& run) {
             run.stdin_path = "/dev/zero";
             run.timeout_seconds = 20;
         },
         1,
         "Error : track file  not found.",
         [](const Folder& f, const ProgramResult& r) {
             EXPECT_FALSE(r.timed_out);
             EXPECT_EQ(f.names().size(), 4u);
         }},
        // A standard output that takes nothing: the result is lost, the run failed.
        {"trackview info into /dev/full",
         "trackview_BIN",
         {"info", "T.TRK"},
         [](const Folder&, ProgramRun& run) { run.stdout_path = "/dev/full"; },
         1,
         "trackview: cannot write the standard output: No space left on device",
         nullptr},
        {"trackview --version into /dev/full",
         "trackview_BIN",
         {"--version"},
         [](const Folder&, ProgramRun& run) { run.stdout_path = "/dev/full"; },
         1,
         "trackview: cannot write the standard output: No space left on device",
         nullptr},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : folder_.names()) {
            if (name == "IN.FSH" || name == "IN.QFS" || name == "T.TRK" || name == "cd") continue;
            const fs::path path = folder_.at(name);
            if (fs::is_directory(fs::symlink_status(path))) fs::permissions(path, fs::perms::owner_all);
            fs::remove_all(path);
        }
        ProgramRun run = run_of(c.program, c.args);
        if (c.prepare) c.prepare(folder_, run);
        const ProgramResult result = harness::run_program(run);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.status, c.status) << result.output << result.errors;
        if (!c.last_line.empty()) {
            const bool on_stderr = c.last_line.rfind("trackview:", 0) == 0;
            EXPECT_TRUE(ends_with(on_stderr ? result.errors : result.output, c.last_line + "\n"))
                << "output: " << result.output << "errors: " << result.errors;
            if (!on_stderr) {
                EXPECT_EQ(result.errors.find("Error"), std::string::npos) << result.errors;
            }
        }
        if (c.check) c.check(folder_, result);
    }
#endif
}

}  // namespace

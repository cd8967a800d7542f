#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/byte_sink.h"
#include "common/error.h"
#include "common/input_file.h"
#include "common/system.h"
#include "tests/support/fatal.h"

namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("output_file_test_" + std::to_string(common::process_id()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

using test_support::fatal_message;

TEST_F(OutputFileTest, WritesEverythingAndCountsPosition) {
    const std::string name = (dir_ / "a.bin").string();
    auto file = common::OutputFile::create(name);
    std::vector<uint8_t> big(200000, 7);
    file->write(std::vector<uint8_t>{1, 2, 3});
    file->write(big);
    file->write(std::vector<uint8_t>{});
    EXPECT_EQ(file->position(), 200003u);
    file->close();
    std::vector<uint8_t> back;
    ASSERT_TRUE(common::read_whole_file(name, back));
    ASSERT_EQ(back.size(), 200003u);
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[200002], 7);
}

const common::OutputMode kModes[] = {common::OutputMode::kInPlace, common::OutputMode::kReplace};

TEST_F(OutputFileTest, CreationFailureNamesTheFileAndTheReason) {
    fs::create_directories(dir_ / "RUSTY.TRK");
    const std::string name = (dir_ / "RUSTY.TRK").string();
    const std::string missing = (dir_ / "NO_DIR" / "RUSTY.COL").string();
    for (const common::OutputMode mode : kModes) {
        EXPECT_EQ(fatal_message([&] { common::OutputFile::create(missing, mode); }),
                  "Error : cannot create " + missing + ": No such file or directory.\n");
    }
    EXPECT_EQ(fatal_message([&] { common::OutputFile::create(name); }),
              "Error : cannot create " + name + ": Is a directory.\n");
    // A directory is not a regular file, so it is opened directly, and fails the same way.
    EXPECT_EQ(fatal_message([&] { common::OutputFile::create(name, common::OutputMode::kReplace); }),
              "Error : cannot create " + name + ": Is a directory.\n");
}

TEST_F(OutputFileTest, FullDiskIsAWriteFailureWithItsReason) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no device that is always full";
#endif
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string name = (dir_ / "full.bin").string();
    fs::create_symlink("/dev/full", name);
    for (const common::OutputMode mode : kModes) {
        EXPECT_EQ(fatal_message([&] {
                      auto file = common::OutputFile::create(name, mode);
                      file->write(std::vector<uint8_t>(10, 1));
                      file->close();
                  }),
                  "Error : cannot write " + name + ": No space left on device.\n");
    }
    EXPECT_TRUE(fs::is_symlink(name));
}

TEST_F(OutputFileTest, DroppedFileKeepsWhatWasWritten) {
    const std::string name = (dir_ / "partial.bin").string();
    {
        auto file = common::OutputFile::create(name);
        file->write(std::vector<uint8_t>(100, 9));
    }
    EXPECT_EQ(fs::file_size(name), 100u);
}

// The line-end bytes and the end-of-file mark of text mode: a file opened in
// text mode on Windows turns LF into CR LF when written, and drops the CR of
// CR LF and stops at 0x1A when read.
const std::vector<uint8_t> kTextModeBytes = {0x0A, 'A', 0x0D, 0x0A, 0x0A, 0x0D, 0x1A, 'B', 0x0A, 0x0D, 0x0D, 0x0A};

std::vector<uint8_t> read_with_streams(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(OutputFileTest, WritesLineEndBytesUnchanged) {
    const std::string name = common::path_text(dir_ / "lines.bin");
    auto file = common::OutputFile::create(name);
    file->write(kTextModeBytes);
    // Also past the buffer, where writes go to the file directly.
    std::vector<uint8_t> big;
    while (big.size() < 70000)
        big.insert(big.end(), kTextModeBytes.begin(), kTextModeBytes.end());
    file->write(big);
    file->close();
    std::vector<uint8_t> expected = kTextModeBytes;
    expected.insert(expected.end(), big.begin(), big.end());
    EXPECT_EQ(read_with_streams(dir_ / "lines.bin"), expected);
}

TEST_F(OutputFileTest, ReadsLineEndBytesUnchanged) {
    {
        std::ofstream out(dir_ / "lines.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(kTextModeBytes.data()), kTextModeBytes.size());
    }
    auto file = common::open_disk_file(common::path_text(dir_ / "lines.bin"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size(), kTextModeBytes.size());
    std::vector<uint8_t> back(kTextModeBytes.size() + 1);
    EXPECT_EQ(file->read(back.data(), back.size()), kTextModeBytes.size());
    back.pop_back();
    EXPECT_EQ(back, kTextModeBytes);
    // Positioned reads: after the end-of-file mark, and from the start again.
    ASSERT_TRUE(file->seek(7));
    uint8_t two[2] = {};
    EXPECT_EQ(file->read(two, 2), 2u);
    EXPECT_EQ(two[0], 'B');
    EXPECT_EQ(two[1], 0x0A);
    ASSERT_TRUE(file->seek(0));
    EXPECT_EQ(file->read(two, 2), 2u);
    EXPECT_EQ(two[0], 0x0A);
}

// Paths are UTF-8 text; the system must see the same letters (on Windows,
// through its UTF-16 calls).
TEST_F(OutputFileTest, PathsWithLettersBeyondAscii) {
    const std::string folder_name = "cd-\xC3\x98rsted-\xC4\x89-\xE6\x97\xA5\xE6\x9C\xAC";
    const fs::path folder = dir_ / common::path_from_text(folder_name);
    fs::create_directories(folder);
    EXPECT_EQ(common::path_text(folder.filename()), folder_name);
    const std::string name = common::path_text(dir_) + "/" + folder_name + "/\xC3\xA9t\xC3\xA9.bin";
    auto file = common::OutputFile::create(name);
    file->write(kTextModeBytes);
    file->close();
    EXPECT_TRUE(fs::is_regular_file(folder / common::path_from_text("\xC3\xA9t\xC3\xA9.bin")));
    std::vector<uint8_t> back;
    ASSERT_TRUE(common::read_whole_file(name, back));
    EXPECT_EQ(back, kTextModeBytes);
}

TEST(Environment, SetReadAndRemove) {
    const std::string name = "DRAVOSK_PLATFORM_TEST";
    const std::string value = "C:\\cds\\\xC3\xA9t\xC3\xA9.cue";
    common::set_environment(name, value);
    EXPECT_EQ(common::environment_value(name), value);
    common::set_environment(name, std::nullopt);
    EXPECT_EQ(common::environment_value(name), std::nullopt);
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(OutputFileTest, ReplacedFileStaysAsItWasUntilClose) {
    const fs::path name = dir_ / "bank.qfs";
    write_text(name, "old contents");
    {
        auto file = common::OutputFile::create(name.string(), common::OutputMode::kReplace);
        file->write(std::vector<uint8_t>(70000, 'n'));
        EXPECT_EQ(read_text(name), "old contents");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
    }
    // Dropped without close: the temporary file is gone, the old file is whole.
    EXPECT_EQ(read_text(name), "old contents");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

    auto file = common::OutputFile::create(name.string(), common::OutputMode::kReplace);
    file->write(std::vector<uint8_t>{'n', 'e', 'w'});
    file->close();
    EXPECT_EQ(read_text(name), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// A file the user may not write (read-only) is not replaced either: the rules
// of creating or truncating it hold.
TEST_F(OutputFileTest, ReadOnlyFileIsRefusedAndKept) {
#ifndef _WIN32
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file; the program tests run this case as nobody";
#endif
    const fs::path path = dir_ / "OLD.QFS";
    { std::ofstream(path, std::ios::binary) << "old"; }
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    EXPECT_EQ(fatal_message([&] { common::OutputFile::create(path.string(), common::OutputMode::kReplace); }),
              "Error : cannot create " + path.string() + ": Permission denied.\n");
    std::vector<uint8_t> back;
    ASSERT_TRUE(common::read_whole_file(path.string(), back));
    EXPECT_EQ(std::string(back.begin(), back.end()), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(OutputFileTest, ReplacedFileKeepsItsPermissionBits) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no permission bits";
#endif
    struct Case {
        fs::perms before;
    };
    const Case cases[] = {{fs::perms::owner_read | fs::perms::owner_write},
                          {fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read},
                          {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write}};
    for (const Case& c : cases) {
        const fs::path name = dir_ / "kept.bin";
        write_text(name, "old");
        fs::permissions(name, c.before);
        auto file = common::OutputFile::create(name.string(), common::OutputMode::kReplace);
        file->write(std::vector<uint8_t>{1});
        file->close();
        EXPECT_EQ(fs::status(name).permissions(), c.before);
        fs::remove(name);
    }
    // A new file gets what the umask leaves of rw-rw-rw-, as a file created in place does.
    auto in_place = common::OutputFile::create((dir_ / "a.bin").string());
    in_place->close();
    auto replaced = common::OutputFile::create((dir_ / "b.bin").string(), common::OutputMode::kReplace);
    replaced->close();
    EXPECT_EQ(fs::status(dir_ / "b.bin").permissions(), fs::status(dir_ / "a.bin").permissions());
}

TEST_F(OutputFileTest, SymbolicLinkKeepsPointingAtTheReplacedTarget) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links on Windows need a privilege that tests do not have";
#endif
    fs::create_directories(dir_ / "real");
    write_text(dir_ / "real" / "target.bin", "old");
    fs::create_symlink("real/target.bin", dir_ / "link.bin");
    fs::create_symlink("link.bin", dir_ / "link2.bin");
    auto file = common::OutputFile::create((dir_ / "link2.bin").string(), common::OutputMode::kReplace);
    file->write(std::vector<uint8_t>{'n', 'e', 'w'});
    file->close();
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.bin"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link2.bin"));
    EXPECT_EQ(read_text(dir_ / "real" / "target.bin"), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()), 1);
}

#ifdef _WIN32
const std::string kNullDevice = "NUL";
#else
const std::string kNullDevice = "/dev/null";

TEST_F(OutputFileTest, NamedPipeWithoutAReaderIsRefusedAtOnce) {
    const fs::path pipe = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const common::OutputMode mode : kModes) {
        EXPECT_EQ(fatal_message([&] { common::OutputFile::create(pipe.string(), mode); }),
                  "Error : cannot create " + pipe.string() + ": a named pipe that no process reads.\n");
    }
    EXPECT_TRUE(fs::is_fifo(pipe));
}
#endif

TEST_F(OutputFileTest, DevicesAreWrittenDirectly) {
    auto file = common::OutputFile::create(kNullDevice, common::OutputMode::kReplace);
    file->write(std::vector<uint8_t>(100, 1));
    file->close();
#ifndef _WIN32
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
#endif
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
}

TEST_F(OutputFileTest, InputsThatAreNotRegularFilesAreRefusedWithTheirReason) {
    struct Case {
        std::string path;
        std::string reason;
    };
    std::vector<Case> cases = {{"/", "Is a directory"},
                               {"/nonexistent/file", "No such file or directory"},
                               {kNullDevice, "not a regular file"}};
#ifndef _WIN32
    const fs::path pipe = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    cases.push_back({pipe.string(), "not a regular file"});
#endif
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_EQ(common::open_disk_file(c.path, &reason), nullptr) << c.path;
        EXPECT_EQ(reason, c.reason) << c.path;
        std::vector<uint8_t> bytes;
        EXPECT_FALSE(common::read_whole_file(c.path, bytes, &reason)) << c.path;
        EXPECT_EQ(reason, c.reason) << c.path;
    }
}

TEST(InputFile, DirectoriesAndMissingFilesDoNotOpen) {
    EXPECT_EQ(common::open_disk_file("/"), nullptr);
    EXPECT_EQ(common::open_disk_file("/nonexistent/file"), nullptr);
}

TEST(RunMain, FatalErrorGivesStatusOne) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(common::run_main([] { common::fail("Error : boom.\n"); }), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error : boom.\n");
    EXPECT_EQ(common::run_main([] {}), 0);
}

// Only a temporary file that takes the place of a file is flushed to the disk
// before its rename: a new output has nothing to lose to a crash.
TEST_F(OutputFileTest, OnlyWhatReplacesAFileIsFlushedFirst) {
    const fs::path old_file = dir_ / "OLD.QFS";
    std::ofstream(old_file, std::ios::binary) << "old";
    std::vector<std::pair<fs::path, bool>> cases;  // the output, and whether it replaces a file
    cases.emplace_back(dir_ / "NEW.QFS", false);
    cases.emplace_back(old_file, true);
#ifndef _WIN32
    fs::create_symlink(old_file, dir_ / "LINK.QFS");
    fs::create_symlink(dir_ / "NOWHERE.QFS", dir_ / "DANGLING.QFS");
    cases.emplace_back(dir_ / "LINK.QFS", true);
    cases.emplace_back(dir_ / "DANGLING.QFS", false);
#endif
    for (const auto& [path, replaces] : cases) {
        SCOPED_TRACE(path.string());
        common::OutputTarget target = common::open_output_replacing(path.string());
        ASSERT_GE(target.fd, 0) << target.reason;
        EXPECT_FALSE(target.temporary_path.empty());
        EXPECT_EQ(target.replaces_file, replaces);
        std::string reason;
        EXPECT_TRUE(common::replace_with_temporary(target, reason)) << reason;
    }
}

}  // namespace

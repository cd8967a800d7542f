#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/byte_sink.h"
#include "common/error.h"
#include "common/input_file.h"
#include "tests/support/fatal.h"

namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("output_file_test_" + std::to_string(::getpid()));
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

TEST_F(OutputFileTest, ReplacedFileKeepsItsPermissionBits) {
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

TEST_F(OutputFileTest, NamedPipeWithoutAReaderIsRefusedAtOnce) {
    const fs::path pipe = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const common::OutputMode mode : kModes) {
        EXPECT_EQ(fatal_message([&] { common::OutputFile::create(pipe.string(), mode); }),
                  "Error : cannot create " + pipe.string() + ": a named pipe that no process reads.\n");
    }
    EXPECT_TRUE(fs::is_fifo(pipe));
}

TEST_F(OutputFileTest, DevicesAreWrittenDirectly) {
    auto file = common::OutputFile::create("/dev/null", common::OutputMode::kReplace);
    file->write(std::vector<uint8_t>(100, 1));
    file->close();
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(OutputFileTest, InputsThatAreNotRegularFilesAreRefusedWithTheirReason) {
    const fs::path pipe = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {{"/", "Is a directory"},
                          {"/nonexistent/file", "No such file or directory"},
                          {pipe.string(), "not a regular file"},
                          {"/dev/null", "not a regular file"}};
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

}  // namespace

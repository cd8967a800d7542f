#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/byte_sink.h"
#include "common/error.h"
#include "common/input_file.h"
#include "common/platform.h"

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

std::string fatal_message(const std::function<void()>& body) {
    try {
        body();
    } catch (const common::FatalError& error) {
        return error.what();
    }
    return "";
}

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

TEST_F(OutputFileTest, CreationFailureNamesTheFile) {
    fs::create_directories(dir_ / "RUSTY.TRK");
    const std::string name = (dir_ / "RUSTY.TRK").string();
    EXPECT_EQ(fatal_message([&] { common::OutputFile::create(name); }), "Error : cannot create " + name + ".\n");
}

TEST_F(OutputFileTest, FullDiskIsAWriteFailure) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no device that is always full";
#endif
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string name = (dir_ / "full.bin").string();
    fs::create_symlink("/dev/full", name);
    EXPECT_EQ(fatal_message([&] {
                  auto file = common::OutputFile::create(name);
                  file->write(std::vector<uint8_t>(10, 1));
                  file->close();
              }),
              "Error : cannot write " + name + ".\n");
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
    while (big.size() < 70000) big.insert(big.end(), kTextModeBytes.begin(), kTextModeBytes.end());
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

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

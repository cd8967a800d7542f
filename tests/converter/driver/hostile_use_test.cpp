// The built DRAVOSK program used as a careless or hostile user would: closed
// standard descriptors, named pipes where files belong, a texture bank too
// large for its own fields, a console nobody reads, CR LF answers, and the
// reasons behind its messages on standard error.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <csignal>
#include <filesystem>
#include <fstream>

#include "common/le.h"
#include "tests/converter/driver/driver_fixture.h"
#include "tests/harness/run_program.h"
#include "tools/cdbuilder/cd_builder.h"

namespace {

namespace fs = std::filesystem;
using harness::file_names;
using harness::ProgramResult;
using harness::ProgramRun;

using driver_test::kAllFiles;
using driver_test::kDialogue;

cdbuilder::CdDesc small_cd() {
    return driver_test::small_cd({2, 5, 8, 11}, 40, 5, 17);
}

// Every block's 20 lanes take ids so that each of 0..127 is used by both
// sides: 256 texture groups, next_slot 8 + 7 * 256.
constexpr int kGroupCount = 256;
constexpr int64_t kNextSlot = 8 + 7 * kGroupCount;
cdbuilder::TriDesc every_texture_on_both_sides() {
    cdbuilder::TriDesc tri = cdbuilder::loop_track(16, 77, std::vector<int>{0});
    for (size_t b = 0; b < tri.blocks.size(); ++b) {
        for (int r = 0; r < 2; ++r) {
            for (int lane = 0; lane < 5; ++lane) {
                const auto id = static_cast<int8_t>((10 * b + 5 * r + lane) % 128);
                tri.blocks[b].lane_textures[r][lane] = id;
                tri.blocks[b].lane_textures[r][lane + 5] = id;
            }
        }
    }
    return tri;
}

uint64_t group_size(uint64_t w, uint64_t h) {
    return (h >> 1) * (w >> 1) + 2 * (h >> 1) * (w >> 2) + 4 * h * (w >> 2);
}

// A FAM whose texture entries for `ids` all point at one side x side record;
// its pixels are a hole in a sparse file, so the file takes no room.
void write_sparse_fam(const fs::path& path, const std::vector<int>& ids, uint16_t side) {
    constexpr size_t kPalette = 1088;
    constexpr size_t kTexture = 1536;
    common::ByteWriter out;
    out.fill(0, 36);
    out.text("SHPI");
    out.i32(0);
    out.i32(static_cast<int32_t>(ids.size() + 1));
    out.i32(0);
    for (int id : ids) {
        const auto name = cdbuilder::texture_name(id);
        out.text(std::string_view(name.data(), 4));
        out.i32(static_cast<int32_t>(kTexture - 36));
    }
    out.text("!pal");
    out.i32(static_cast<int32_t>(kPalette - 36));
    ASSERT_LE(out.size(), kPalette);
    out.fill(0, kPalette - out.size());
    out.u8(0x24);
    out.fill(0, 15);
    out.fill(9, 384);
    out.fill(0, kTexture - out.size());
    out.u8(0x7B);
    out.fill(0, 3);
    out.u16(side);
    out.u16(side);
    out.fill(0, 8);
    fs::create_directories(path.parent_path());
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(out.data().data()), static_cast<std::streamsize>(out.size()));
    }
    fs::resize_file(path, out.size() + size_t{side} * side);
}

class DravoskHostileUse : public driver_test::DravoskFolders {
  protected:
    ProgramRun run_with(const std::string& answer) const {
        ProgramRun run = dravosk_run(answer);
        run.timeout_seconds = 30;
        return run;
    }
    // Standard error is what follows the folder line, which every answered
    // run begins it with.
    ProgramResult convert(const std::string& answer) const { return run(run_with(answer)); }
    ProgramResult run(const ProgramRun& program_run) const {
        ProgramResult result = harness::run_program(program_run);
        result.errors = driver_test::after_folder_line(result, out_dir());
        return result;
    }

    std::map<std::string, std::vector<uint8_t>> outputs() const {
        std::map<std::string, std::vector<uint8_t>> files;
        for (const std::string& name : file_names(out_dir()))
            files[name] = harness::read_file(out_dir() / name);
        return files;
    }
    void clear_outputs() const {
        fs::remove_all(out_dir());
        fs::create_directories(out_dir());
    }
};

TEST_F(DravoskHostileUse, ClosedStandardDescriptorsChangeNoFile) {
#ifdef _WIN32
    GTEST_SKIP() << "the test harness closes standard descriptors on POSIX systems only";
#endif
    cdbuilder::write_cd(cd_dir(), small_cd());
    const ProgramResult normal = convert("D\n");
    EXPECT_EQ(normal.errors, "");
    ASSERT_EQ(normal.status, 0) << normal.output;
    EXPECT_EQ(normal.errors, "");
    const auto expected = outputs();
    ASSERT_EQ(file_names(out_dir()), kAllFiles);
    for (int fd : {1, 2}) {
        SCOPED_TRACE(fd);
        clear_outputs();
        ProgramRun run = run_with("D\n");
        run.closed_descriptors = {fd};
        const ProgramResult result = fd == 2 ? harness::run_program(run) : this->run(run);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(outputs(), expected);
        if (fd == 2) {
            EXPECT_EQ(result.output, normal.output);
        }
    }
    // With no standard input there is no answer: the same as an empty one.
    clear_outputs();
    ProgramRun run = run_with("");
    run.closed_descriptors = {0};
    const ProgramResult result = this->run(run);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors,
              "DRAVOSK: no drive letter was typed: answer with the letter of the drive that holds the CD\n");
    EXPECT_EQ(result.output, kDialogue + "Error : track file  not found.\n");
    EXPECT_TRUE(file_names(out_dir()).empty());
}

TEST_F(DravoskHostileUse, ConsoleOnABrokenPipeFinishesTheRun) {
    cdbuilder::write_cd(cd_dir(), small_cd());
    const ProgramResult first = convert("D\n");
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(first.errors, "");
    const auto expected = outputs();
    clear_outputs();
    ProgramRun run = run_with("D\n");
    run.broken_stdout = true;
    const ProgramResult result = this->run(run);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(outputs(), expected);
}

TEST_F(DravoskHostileUse, CrLfEndsTheAnswer) {
    cdbuilder::write_cd(cd_dir(), small_cd());
    const ProgramResult empty = convert("\r\n");
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.errors,
              "DRAVOSK: no drive letter was typed: answer with the letter of the drive that holds the CD\n");
    EXPECT_EQ(empty.output, kDialogue + "Error : track file  not found.\n");
    EXPECT_TRUE(file_names(out_dir()).empty());

    const ProgramResult normal = convert("D\n");
    EXPECT_EQ(normal.errors, "");
    const auto expected = outputs();
    clear_outputs();
    const ProgramResult crlf = convert("D\r\n");
    EXPECT_EQ(crlf.status, 0);
    EXPECT_EQ(crlf.errors, "");
    EXPECT_EQ(crlf.output, normal.output);
    EXPECT_EQ(outputs(), expected);
}

#ifndef _WIN32
TEST_F(DravoskHostileUse, NamedPipesAreAnsweredAtOnce) {
    struct Case {
        std::string what;
        fs::path pipe;
        std::string output_tail;
        std::string error_line;  // on standard error; empty for none
    };
    const fs::path tri = cd_dir() / cdbuilder::tri_path(1);
    const fs::path fam = cd_dir() / cdbuilder::fam_path(2);
    const Case cases[] = {
        {"TRI on the CD", tri, "Error : track file D:\\SIMDATA\\MISC\\TR1.TRI not found.\n",
         "DRAVOSK: " + tri.string() + ": not a regular file\n"},
        {"FAM on the CD", fam, "Error : track file D:\\SIMDATA\\TRACKFAM\\TR2_001.FAM not found.\n",
         "DRAVOSK: " + fam.string() + ": not a regular file\n"},
        {"TRK output", out_dir() / "RUSTY.TRK",
         "Creating RUSTY.TRK\nError : cannot create RUSTY.TRK: a named pipe that no process reads.\n", ""},
        {"FSH output", out_dir() / "AUTUMN.FSH",
         "Error : cannot create AUTUMN.FSH: a named pipe that no process reads.\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(cd_dir());
        cdbuilder::write_cd(cd_dir(), small_cd());
        clear_outputs();
        fs::remove(c.pipe);
        ASSERT_EQ(::mkfifo(c.pipe.c_str(), 0600), 0);
        const ProgramResult result = convert("D\n");
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.status, 1);
        ASSERT_GE(result.output.size(), c.output_tail.size());
        EXPECT_EQ(result.output.substr(result.output.size() - c.output_tail.size()), c.output_tail);
        if (!c.error_line.empty()) {
            EXPECT_EQ(result.errors, c.error_line);
        }
        EXPECT_TRUE(fs::is_fifo(c.pipe));
    }
}
#endif

TEST_F(DravoskHostileUse, StandardErrorSaysWhyASourceWasNotFound) {
    auto cd = small_cd();
    cd.tri[0].reset();
    cdbuilder::write_cd(cd_dir(), cd);
    const fs::path tri = cd_dir() / cdbuilder::tri_path(1);
    struct Case {
        std::string answer;
        std::string path;  // in the message on standard output
        std::string error_line;
    };
    const Case cases[] = {
        {"D\n", "D:\\SIMDATA\\MISC\\TR1.TRI", "DRAVOSK: " + tri.string() + ": No such file or directory\n"},
#ifdef _WIN32
        // A drive that DRAVOSK_DRIVE_Q does not name is the system's own.
        {"Q\n", "Q:\\SIMDATA\\MISC\\TR1.TRI", "DRAVOSK: Q:\\SIMDATA\\MISC\\TR1.TRI: No such file or directory\n"},
        {"q\n", "q:\\SIMDATA\\MISC\\TR1.TRI", "DRAVOSK: q:\\SIMDATA\\MISC\\TR1.TRI: No such file or directory\n"},
#else
        {"Q\n", "Q:\\SIMDATA\\MISC\\TR1.TRI",
         "DRAVOSK: drive Q is not mapped: set DRAVOSK_DRIVE_Q to the CD's folder or image\n"},
        {"q\n", "q:\\SIMDATA\\MISC\\TR1.TRI",
         "DRAVOSK: drive Q is not mapped: set DRAVOSK_DRIVE_Q to the CD's folder or image\n"},
#endif
        {"\n", "", "DRAVOSK: no drive letter was typed: answer with the letter of the drive that holds the CD\n"},
        {"1\n", "1:\\SIMDATA\\MISC\\TR1.TRI",
         "DRAVOSK: 1 is not a drive letter: answer with the letter of the drive that holds the CD\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const ProgramResult result = convert(c.answer);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, kDialogue + "Error : track file " + c.path + " not found.\n");
        EXPECT_EQ(result.errors, c.error_line);
    }
    // A file that is there but cannot be read; root reads every file.
#ifndef _WIN32
    if (::geteuid() == 0) return;
    cdbuilder::write_cd(cd_dir(), small_cd());
    fs::permissions(tri, fs::perms::none);
    const ProgramResult result = convert("D\n");
    EXPECT_EQ(result.output, kDialogue + "Error : track file D:\\SIMDATA\\MISC\\TR1.TRI not found.\n");
    EXPECT_EQ(result.errors, "DRAVOSK: " + tri.string() + ": Permission denied\n");
#endif
}

TEST_F(DravoskHostileUse, BankTooLargeForItsFieldsIsRefusedBeforeAnyByte) {
    cdbuilder::CdDesc cd;
    cd.tri[0] = every_texture_on_both_sides();
    cdbuilder::write_cd(cd_dir(), cd);
    std::vector<int> ids;
    for (int id = 0; id < 128; ++id)
        ids.push_back(id);
    write_sparse_fam(cd_dir() / cdbuilder::fam_path(1), ids, 4096);
    const int64_t size = 24 * kNextSlot + 936 + kGroupCount * static_cast<int64_t>(group_size(4096, 4096));
    ASSERT_GT(size, 2147483647);

    const ProgramResult result = convert("D\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "");
    const std::string tail =
        "Creating RUSTY.FSH\nAfter conversion is finished, compress this file by running\nMURLOX RUSTY.FSH RUSTY.QFS\n"
        "Error : texture bank RUSTY.FSH would be " +
        std::to_string(size) + " bytes, more than an FSH file can hold.\n";
    ASSERT_GE(result.output.size(), tail.size());
    EXPECT_EQ(result.output.substr(result.output.size() - tail.size()), tail);
    EXPECT_EQ(file_names(out_dir()), (std::vector<std::string>{"RUSTY.COL", "RUSTY.FSH", "RUSTY.TRK"}));
    EXPECT_EQ(fs::file_size(out_dir() / "RUSTY.FSH"), 0u);
}

TEST_F(DravoskHostileUse, BankTooLargeToCompressIsWrittenWithAWarning) {
    cdbuilder::CdDesc cd;
    cd.tri[0] = every_texture_on_both_sides();
    cdbuilder::write_cd(cd_dir(), cd);
    // Ids 0 and 1 on both sides are 2048 x 2048; the other 252 groups are the 8 x 8 of a missing texture.
    write_sparse_fam(cd_dir() / cdbuilder::fam_path(1), {0, 1}, 2048);
    const int64_t size =
        24 * kNextSlot + 936 + 4 * static_cast<int64_t>(group_size(2048, 2048)) + (kGroupCount - 4) * group_size(8, 8);
    ASSERT_GT(size, 16777215);

    const ProgramResult result = convert("D\n");
    EXPECT_EQ(fs::file_size(out_dir() / "RUSTY.FSH"), static_cast<uintmax_t>(size));
    const std::string warning =
        "DRAVOSK: warning: RUSTY.FSH is " + std::to_string(size) + " bytes; MURLOX compresses at most 16777215.\n";
    EXPECT_EQ(result.errors.substr(0, warning.size()), warning);
    // Standard output is the run's own: the track, then the missing track 2.
    EXPECT_EQ(result.output.find("warning"), std::string::npos);
    EXPECT_NE(
        result.output.find("MURLOX RUSTY.FSH RUSTY.QFS\nError : track file D:\\SIMDATA\\MISC\\TR2.TRI not found.\n"),
        std::string::npos);
}

}  // namespace

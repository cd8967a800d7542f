// The built MURLOX program: the worked byte examples of the stream, its
// console output, exit codes and every decided bad input.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "common/options.h"
#include "common/system.h"
#include "qfs/qfs_decoder.h"
#include "tests/compressor/reference_compressor.h"
#include "tests/compressor/test_inputs.h"
#include "tests/harness/run_program.h"
#include "tests/support/bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace compressor_test;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

using test_support::write_file;

// A file of `size` zero bytes, which takes no room on the disk where the file
// system keeps files sparse.
void write_sparse_file(const fs::path& path, uintmax_t size) {
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, size);
}

Bytes header(uint32_t size) {
    return {0x10, 0xFB, static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
}

class MurloxTest : public ::testing::Test {
  protected:
    harness::ProgramResult murlox(std::vector<std::string> args) {
        harness::ProgramRun run;
        run.program = harness::program_path("MURLOX_BIN");
        run.args = std::move(args);
        run.cwd = dir_.path();
        return harness::run_program(run);
    }
    // Compresses `input` as IN.FSH into OUT.QFS.
    harness::ProgramResult compress(const Bytes& input) {
        write_file(dir_.path() / "IN.FSH", input);
        return murlox({"IN.FSH", "OUT.QFS"});
    }
    // compress(), held to a clean run: exit status 0 and nothing on standard error.
    void compress_cleanly(const Bytes& input) {
        const auto result = compress(input);
        ASSERT_EQ(result.status, 0) << result.output;
        ASSERT_EQ(result.errors, "");
    }
    Bytes output() const { return harness::read_file(dir_.path() / "OUT.QFS"); }

    harness::TempDir dir_;
};

struct ExampleCase {
    const char* name;
    Bytes input;
    Bytes stream;
};

TEST_F(MurloxTest, WorkedExamples) {
    const Bytes abc = {0x41, 0x42, 0x43};
    const ExampleCase cases[] = {
        {"empty", {}, {0x10, 0xFB, 0x00, 0x00, 0x00, 0xFC}},
        {"one byte", {0x41}, {0x10, 0xFB, 0x00, 0x00, 0x01, 0xFD, 0x41}},
        {"three bytes", abc, {0x10, 0xFB, 0x00, 0x00, 0x03, 0xFF, 0x41, 0x42, 0x43}},
        {"six-byte repeat", concat({abc, abc}), concat({header(6), {0x03, 0x02, 0x41, 0x42, 0x43, 0xFC}})},
        {"twelve-byte repeat", concat({abc, abc, abc, abc}),
         concat({header(12), {0x1B, 0x02, 0x41, 0x42, 0x43, 0xFC}})},
        {"2000 x 41",
         repeated(0x41, 2000),
         {0x10, 0xFB, 0x00, 0x07, 0xD0, 0xCD, 0x00, 0x00, 0xFF, 0x41, 0xCC, 0x00, 0x00, 0xC6, 0xFC}},
    };
    for (const auto& c : cases) {
        const auto result = compress(c.input);
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(result.errors, "") << c.name;
        EXPECT_EQ(output(), c.stream) << c.name;
    }
}

// File names beyond ASCII reach the system as typed (on Windows through the
// UTF-16 command line), and the bytes of both files pass unchanged: LF, CR LF
// and 0x1A are what text mode would change.
TEST_F(MurloxTest, NamesBeyondAsciiAndLineEndBytes) {
    const std::string input_name = "b\xC3\xA4nk-\xE6\x97\xA5.FSH";
    const std::string output_name = "b\xC3\xA4nk-\xE6\x97\xA5.QFS";
    Bytes input;
    for (int i = 0; i < 40; ++i)
        input.insert(input.end(), {0x0A, 0x0D, 0x0A, 0x1A, static_cast<uint8_t>(i), 0x0A});
    write_file(dir_.path() / common::path_from_text(input_name), input);
    const auto result = murlox({input_name, output_name});
    ASSERT_EQ(result.status, 0) << result.output;
    const Bytes stream = harness::read_file(dir_.path() / common::path_from_text(output_name));
    EXPECT_NE(std::count(stream.begin(), stream.end(), uint8_t{0x0A}), 0) << "the stream needs LF bytes";
    const auto decoded = qfs::decode_qfs(stream);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.data, input);
}

TEST_F(MurloxTest, UnrepeatingBytesGoOutAsLiteralRuns) {
    for (const auto& c : compressor_test::kLiteralRunCases) {
        const Bytes input = unrepeating_bytes(c.size, 21);
        ASSERT_NO_FATAL_FAILURE(compress_cleanly(input));
        EXPECT_EQ(literal_runs_of(output()), expected_runs(c)) << c.size << " bytes";
        EXPECT_EQ(output(), literal_stream(input)) << c.size << " bytes";
    }
    // The last case, 300 bytes: runs of 112, 112 and 76, then the end.
    EXPECT_EQ(output()[5], 0xFB);
    EXPECT_EQ(output()[5 + 113], 0xFB);
    EXPECT_EQ(output()[5 + 226], 0xE0 + 18);
    EXPECT_EQ(output()[5 + 226 + 77], 0xFC);
}

// Unrepeating bytes with the `length` bytes at position 0 repeated `distance`
// bytes later; nothing else repeats.
Bytes with_repeat(size_t distance, size_t length, size_t tail) {
    Bytes input = unrepeating_bytes(distance + length + tail + 1, 31);
    Bytes head(input.begin(), input.begin() + static_cast<long>(length));
    Bytes result(input.begin(), input.begin() + static_cast<long>(distance));
    result.insert(result.end(), head.begin(), head.end());
    // The tail comes from the far end of the unrepeating bytes, so it shares no
    // three bytes with the rest; its first byte also ends the repeat.
    result.insert(result.end(), input.end() - static_cast<long>(tail), input.end());
    return result;
}

TEST_F(MurloxTest, ThreeByteRepeatIsCopiedOnlyUpTo1024Back) {
    for (size_t distance : {1024u, 1025u}) {
        const Bytes input = with_repeat(distance, 3, 10);
        ASSERT_NO_FATAL_FAILURE(compress_cleanly(input));
        StreamBuilder expected(static_cast<uint32_t>(input.size()));
        expected.literals(input, 0, distance);
        size_t rest = distance;
        if (distance == 1024) {
            expected.copy({3, 1024});
            rest += 3;
        }
        expected.literals(input, rest, input.size() - rest);
        EXPECT_EQ(output(), expected.finish()) << "3 bytes " << distance << " back";
    }
}

TEST_F(MurloxTest, FourByteRepeat5000BackIsAMediumCopy) {
    const Bytes input = with_repeat(5000, 4, 10);
    ASSERT_NO_FATAL_FAILURE(compress_cleanly(input));
    const Bytes stream = output();
    // 5000 literals: 44 runs of 112 and one of 72 bytes, then k = 0 and the copy
    // 80 13 87 (L 4, D-1 = 4999 = 0x1387).
    const size_t copy_at = 5 + 44 * 113 + 1 + 72;
    ASSERT_GT(stream.size(), copy_at + 3);
    EXPECT_EQ(stream[copy_at - 73], 0xE0 + 17);
    EXPECT_EQ(Bytes(stream.begin() + copy_at, stream.begin() + copy_at + 3), (Bytes{0x80, 0x13, 0x87}));
    const auto decoded = qfs::decode_qfs(stream);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.data, input);
}

TEST_F(MurloxTest, HeaderHoldsTheSizeBigEndian) {
    const Bytes input = structured_bytes(70000, 41);
    ASSERT_NO_FATAL_FAILURE(compress_cleanly(input));
    const Bytes stream = output();
    ASSERT_GE(stream.size(), 5u);
    EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 5), (Bytes{0x10, 0xFB, 0x01, 0x11, 0x70}));
    EXPECT_EQ(stream, reference_stream(input));
}

TEST_F(MurloxTest, ProgressShowsThePositionsTheWalkStopsAt) {
    struct Case {
        const char* name;
        Bytes input;
        std::string console;
    };
    const Case cases[] = {
        {"empty", {}, ""},
        {"1000 unrepeating bytes", unrepeating_bytes(1000, 51), "0 256 512 768 "},
        {"2000 x 41", repeated(0x41, 2000), "0 "},
        // Stops at 0, 1 and every 1028 after: 1 + 1028 * k never has its low 8 bits 0.
        {"70000 x 0", repeated(0, 70000), "0 "},
    };
    for (const auto& c : cases) {
        const auto result = compress(c.input);
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(result.errors, "") << c.name;
        EXPECT_EQ(result.output, c.console) << c.name;
    }
}

TEST_F(MurloxTest, TooFewNamesGiveTheUsageLine) {
    const std::string usage = "Usage: MURLOX infile.FSH outfile.QFS\n";
    write_file(dir_.path() / "IN.FSH", {0x41});
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"IN.FSH"}}) {
        const auto result = murlox(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.output, usage);
        EXPECT_EQ(harness::file_names(dir_.path()), std::vector<std::string>{"IN.FSH"});
    }
}

// A bank as the program writes it starts with the FSH magic; the rest is
// picture-like bytes.
Bytes bank_bytes(size_t size, uint32_t seed) {
    return concat({{'S', 'H', 'P', 'I'}, picture_bytes(size, seed)});
}

// The command lines that once lost a bank: more names than two, and a bank
// named as the output. Nothing is read or written; every file stays as it was.
TEST_F(MurloxTest, NoBankIsLostToTheCommandLine) {
    const auto help = murlox({"--help"});
    ASSERT_EQ(help.status, 0);
    const std::string& usage = help.output;
    const auto extra = [&](const std::string& name) {
        return "MURLOX: unexpected argument '" + name + "'; to compress several banks use --each\n" + usage;
    };
    const std::string refused =
        "Error : AUTUMN.FSH holds an uncompressed texture bank; MURLOX --force writes over it.\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string output;
        std::string errors;
    };
    const Case cases[] = {
        // What `MURLOX *.FSH` expands to in a folder of banks.
        {{"AUTUMN.FSH", "RUSTY.FSH", "VEGAS.FSH", "VERTIGO.FSH"}, 2, "", extra("VEGAS.FSH")},
        {{"RUSTY.FSH", "RUSTY.QFS", "AUTUMN.FSH"}, 2, "", extra("AUTUMN.FSH")},
        {{"-q", "RUSTY.FSH", "AUTUMN.FSH", "RUSTY.FSH"}, 2, "", extra("RUSTY.FSH")},
        {{"--force", "RUSTY.FSH", "AUTUMN.FSH", "NEW.QFS"}, 2, "", extra("NEW.QFS")},
        {{"--", "RUSTY.FSH", "AUTUMN.FSH", "-q"}, 2, "", extra("-q")},
        // Two names, the second a bank: the names typed the wrong way round.
        {{"RUSTY.FSH", "AUTUMN.FSH"}, 1, refused, ""},
        {{"-q", "RUSTY.FSH", "AUTUMN.FSH"}, 1, refused, ""},
        {{"AUTUMN.FSH", "AUTUMN.FSH"}, 1, refused, ""},
        {{"MISSING.FSH", "AUTUMN.FSH"}, 1, refused, ""},
    };
    std::map<std::string, Bytes> banks;
    const char* names[] = {"AUTUMN.FSH", "RUSTY.FSH", "VEGAS.FSH", "VERTIGO.FSH"};
    for (uint32_t i = 0; i < 4; ++i)
        banks[names[i]] = bank_bytes(3000 + 700 * i, 80 + i);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        for (const auto& [name, bytes] : banks)
            write_file(dir_.path() / name, bytes);
        const auto result = murlox(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.errors, c.errors);
        EXPECT_EQ(harness::file_names(dir_.path()),
                  (std::vector<std::string>{"AUTUMN.FSH", "RUSTY.FSH", "VEGAS.FSH", "VERTIGO.FSH"}));
        for (const auto& [name, bytes] : banks)
            EXPECT_EQ(harness::read_file(dir_.path() / name), bytes) << name;
    }
}

TEST_F(MurloxTest, ForceWritesOverABank) {
    const Bytes rusty = bank_bytes(5000, 91);
    const Bytes autumn = bank_bytes(4000, 92);
    struct Case {
        std::vector<std::string> args;
        bool quiet;
        std::string input;  // whose stream AUTUMN.FSH then holds
    };
    const Case cases[] = {
        {{"--force", "RUSTY.FSH", "AUTUMN.FSH"}, false, "RUSTY.FSH"},
        {{"RUSTY.FSH", "AUTUMN.FSH", "-q", "--force"}, true, "RUSTY.FSH"},
        {{"--force", "-q", "AUTUMN.FSH", "AUTUMN.FSH"}, true, "AUTUMN.FSH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        write_file(dir_.path() / "RUSTY.FSH", rusty);
        write_file(dir_.path() / "AUTUMN.FSH", autumn);
        const auto result = murlox(c.args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.errors, "");
        if (c.quiet) {
            EXPECT_EQ(result.output, "");
        } else {
            EXPECT_EQ(result.output.rfind("0 ", 0), 0u) << result.output;
        }
        EXPECT_EQ(harness::read_file(dir_.path() / "AUTUMN.FSH"),
                  reference_stream(c.input == "RUSTY.FSH" ? rusty : autumn));
        EXPECT_EQ(harness::file_names(dir_.path()), (std::vector<std::string>{"AUTUMN.FSH", "RUSTY.FSH"}));
    }
    // An output that exists but is no bank is replaced as before, without --force.
    write_file(dir_.path() / "OLD.QFS", {'S', 'H', 'P'});
    const auto result = murlox({"-q", "RUSTY.FSH", "OLD.QFS"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(harness::read_file(dir_.path() / "OLD.QFS"), reference_stream(rusty));
}

TEST_F(MurloxTest, EachCompressesEveryFileAsTheTwoNameFormDoes) {
    // Each bank compressed alone, by the two-name form, into its own folder.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"RUSTY.FSH", "RUSTY.QFS"}, {"autumn.fsh", "autumn.qfs"}, {"Vertigo.Fsh", "Vertigo.Fsh.QFS"},
        {"VEGAS", "VEGAS.QFS"},     {"EMPTY.FSH", "EMPTY.QFS"},
    };
    std::vector<Bytes> inputs;
    std::string console;
    std::vector<Bytes> streams;
    for (uint32_t i = 0; i < names.size(); ++i) {
        inputs.push_back(i + 1 == names.size() ? Bytes{} : bank_bytes(2000 + 1500 * i, 100 + i));
        const auto alone = compress(inputs.back());
        ASSERT_EQ(alone.status, 0);
        console += alone.output + (inputs.back().empty() ? "" : "\n");
        streams.push_back(output());
        EXPECT_EQ(streams.back(), reference_stream(inputs.back())) << names[i].first;
    }
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    std::vector<std::string> args = {"--each"};
    for (uint32_t i = 0; i < names.size(); ++i) {
        write_file(dir_.path() / names[i].first, inputs[i]);
        args.push_back(names[i].first);
    }
    struct Case {
        std::vector<std::string> extra;  // put before the names
        std::string console;
    };
    for (const Case& c : {Case{{}, console}, Case{{"-q"}, ""}}) {
        SCOPED_TRACE(::testing::PrintToString(c.extra));
        std::vector<std::string> line = c.extra;
        line.insert(line.end(), args.begin(), args.end());
        const auto result = murlox(line);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.errors, "");
        EXPECT_EQ(result.output, c.console);
        for (uint32_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(harness::read_file(dir_.path() / names[i].second), streams[i]) << names[i].second;
        EXPECT_EQ(harness::file_names(dir_.path()).size(), 2 * names.size());
    }
}

TEST_F(MurloxTest, EachGoesOnPastAFileThatFails) {
    const Bytes rusty = bank_bytes(3000, 111);
    const Bytes vegas = bank_bytes(2500, 112);
    write_file(dir_.path() / "RUSTY.FSH", rusty);
    write_file(dir_.path() / "VEGAS.FSH", vegas);
    // AUTUMN's stream would go over a bank; VERTIGO is missing.
    write_file(dir_.path() / "AUTUMN.FSH", rusty);
    write_file(dir_.path() / "AUTUMN.QFS", vegas);
    const auto result = murlox({"-q", "--each", "RUSTY.FSH", "VERTIGO.FSH", "AUTUMN.FSH", "VEGAS.FSH"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.output,
              "Error : cannot open VERTIGO.FSH: No such file or directory.\n"
              "Error : AUTUMN.QFS holds an uncompressed texture bank; MURLOX --force writes over it.\n"
              "Error : 2 of 4 files were not compressed.\n");
    EXPECT_EQ(harness::read_file(dir_.path() / "RUSTY.QFS"), reference_stream(rusty));
    EXPECT_EQ(harness::read_file(dir_.path() / "VEGAS.QFS"), reference_stream(vegas));
    EXPECT_EQ(harness::read_file(dir_.path() / "AUTUMN.QFS"), vegas);
    EXPECT_EQ(harness::file_names(dir_.path()), (std::vector<std::string>{"AUTUMN.FSH", "AUTUMN.QFS", "RUSTY.FSH",
                                                                          "RUSTY.QFS", "VEGAS.FSH", "VEGAS.QFS"}));

    // With progress numbers, a failure's line stands on a line of its own.
    fs::remove(dir_.path() / "RUSTY.QFS");
    const auto shown = murlox({"--each", "RUSTY.FSH", "VERTIGO.FSH"});
    EXPECT_EQ(shown.status, 1);
    EXPECT_EQ(shown.output.substr(shown.output.find("\nError") + 1),
              "Error : cannot open VERTIGO.FSH: No such file or directory.\n"
              "Error : 1 of 2 files were not compressed.\n");
    EXPECT_EQ(harness::read_file(dir_.path() / "RUSTY.QFS"), reference_stream(rusty));
}

TEST_F(MurloxTest, Options) {
    const Bytes stream = {0x10, 0xFB, 0x00, 0x00, 0x01, 0xFD, 0x41};
    const auto help = murlox({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("Usage: MURLOX [-q] [--force] infile.FSH outfile.QFS\n", 0), 0u) << help.output;
    EXPECT_EQ(help.errors, "");
    const std::string& usage = help.output;
    const auto wrong = [&](const std::string& problem) { return "MURLOX: " + problem + "\n" + usage; };
    const std::string spec_usage = "Usage: MURLOX infile.FSH outfile.QFS\n";

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string output;
        std::string error;
        std::string written;  // the stream of IN.FSH written under this name, or nothing
    };
    const Case cases[] = {
        {{"--version"}, 0, common::version_text("MURLOX"), "", ""},
        {{"-h"}, 0, usage, "", ""},
        {{"IN.FSH", "OUT.QFS", "--help"}, 0, usage, "", ""},
        {{"-q", "IN.FSH", "OUT.QFS"}, 0, "", "", "OUT.QFS"},
        {{"--quiet", "IN.FSH", "OUT.QFS"}, 0, "", "", "OUT.QFS"},
        {{"IN.FSH", "-q", "OUT.QFS"}, 0, "", "", "OUT.QFS"},
        {{"IN.FSH", "OUT.QFS", "-q"}, 0, "", "", "OUT.QFS"},
        {{"--force", "IN.FSH", "OUT.QFS"}, 0, "0 ", "", "OUT.QFS"},
        {{"--", "IN.FSH", "OUT.QFS"}, 0, "0 ", "", "OUT.QFS"},
        {{"--", "-x", "-out"}, 0, "0 ", "", "-out"},
        {{"-q", "--", "-x", "-out"}, 0, "", "", "-out"},
        {{"IN.FSH", "--", "-q"}, 0, "0 ", "", "-q"},
        {{"--each", "IN.FSH"}, 0, "0 \n", "", "IN.QFS"},
        {{"IN.FSH", "--each"}, 0, "0 \n", "", "IN.QFS"},
        // "-" alone is a name, not an option.
        {{"-", "OUT.QFS"}, 1, "Error : cannot open -: No such file or directory.\n", "", ""},
        // Every wrong command line names its problem before the usage.
        {{"-x", "IN.FSH", "OUT.QFS"}, 2, "", wrong("unknown option '-x'"), ""},
        {{"IN.FSH", "OUT.QFS", "-x"}, 2, "", wrong("unknown option '-x'"), ""},
        {{"-Q", "IN.FSH", "OUT.QFS"}, 2, "", wrong("unknown option '-Q'"), ""},
        {{"--bogus=1", "IN.FSH", "OUT.QFS"}, 2, "", wrong("unknown option '--bogus'"), ""},
        {{"--quiet=yes", "IN.FSH", "OUT.QFS"}, 2, "", wrong("option '--quiet' takes no value"), ""},
        {{"--each=IN.FSH"}, 2, "", wrong("option '--each' takes no value"), ""},
        {{"--each"}, 2, "", wrong("option '--each' needs a file name"), ""},
        {{"-q", "--each", "--"}, 2, "", wrong("option '--each' needs a file name"), ""},
        {{"IN.FSH", "OUT.QFS", "extra"},
         2,
         "",
         wrong("unexpected argument 'extra'; to compress several banks use --each"),
         ""},
        // Too few file names once the options are taken out: the program's own usage line.
        {{"-q"}, 1, spec_usage, "", ""},
        {{"-q", "IN.FSH"}, 1, spec_usage, "", ""},
        {{"--"}, 1, spec_usage, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        fs::remove_all(dir_.path());
        fs::create_directories(dir_.path());
        write_file(dir_.path() / "IN.FSH", {0x41});
        write_file(dir_.path() / "-x", {0x41});
        const auto result = murlox(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.errors, c.error);
        std::vector<std::string> files = {"-x", "IN.FSH"};
        if (!c.written.empty()) files.push_back(c.written);
        std::sort(files.begin(), files.end());
        EXPECT_EQ(harness::file_names(dir_.path()), files);
        if (!c.written.empty()) {
            EXPECT_EQ(harness::read_file(dir_.path() / c.written), stream);
        }
    }
}

TEST_F(MurloxTest, SameFileAsInputAndOutput) {
    const Bytes input = picture_bytes(20000, 61);
    write_file(dir_.path() / "BANK.FSH", input);
    const auto result = murlox({"BANK.FSH", "BANK.FSH"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    const auto decoded = qfs::decode_qfs(harness::read_file(dir_.path() / "BANK.FSH"));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.data, input);
}

TEST_F(MurloxTest, InputThatCannotBeOpened) {
    fs::create_directory(dir_.path() / "FOLDER.FSH");
    struct Case {
        std::string name;
        std::string reason;
    };
    for (const Case& c : {Case{"MISSING.FSH", "No such file or directory"}, Case{"FOLDER.FSH", "Is a directory"}}) {
        const std::string& name = c.name;
        const auto result = murlox({name, "OUT.QFS"});
        EXPECT_EQ(result.status, 1) << name;
        EXPECT_EQ(result.errors, "") << name;
        EXPECT_EQ(result.output, "Error : cannot open " + name + ": " + c.reason + ".\n");
        EXPECT_FALSE(fs::exists(dir_.path() / "OUT.QFS")) << name;
    }
}

TEST_F(MurloxTest, InputTooLargeForTheHeader) {
    write_sparse_file(dir_.path() / "HUGE.FSH", 16777216);
    const auto result = murlox({"HUGE.FSH", "OUT.QFS"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.output, "Error : HUGE.FSH is too large: a QFS stream holds at most 16777215 bytes.\n");
    EXPECT_FALSE(fs::exists(dir_.path() / "OUT.QFS"));
}

TEST_F(MurloxTest, LargestInputTheHeaderHolds) {
    write_sparse_file(dir_.path() / "BIG.FSH", 16777215);
    const auto result = murlox({"BIG.FSH", "OUT.QFS"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.output, "0 ");
    const Bytes stream = output();
    ASSERT_GE(stream.size(), 5u);
    EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 5), (Bytes{0x10, 0xFB, 0xFF, 0xFF, 0xFF}));
    const auto decoded = qfs::decode_qfs(stream);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.data.size(), 16777215u);
    EXPECT_EQ(std::count(decoded.data.begin(), decoded.data.end(), 0), 16777215);
}

TEST_F(MurloxTest, OutputThatCannotBeCreatedOrWritten) {
    write_file(dir_.path() / "IN.FSH", {});
    const auto missing_dir = murlox({"IN.FSH", "NO_SUCH_DIR/OUT.QFS"});
    EXPECT_EQ(missing_dir.status, 1);
    EXPECT_EQ(missing_dir.errors, "");
    EXPECT_EQ(missing_dir.output, "Error : cannot create NO_SUCH_DIR/OUT.QFS: No such file or directory.\n");
    EXPECT_FALSE(fs::exists(dir_.path() / "NO_SUCH_DIR"));

#ifdef _WIN32
    GTEST_SKIP() << "Windows has no device that is always full";
#endif
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const auto full = murlox({"IN.FSH", "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.errors, "");
    EXPECT_EQ(full.output, "Error : cannot write /dev/full: No space left on device.\n");
}

// A file whose size says more than a read delivers: the kernel's attribute
// files are regular files of 4096 bytes that read as a short line.
TEST_F(MurloxTest, ShortReadIsABug) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no kernel attribute files";
#else
    std::string name;
    for (const char* candidate :
         {"/sys/devices/system/cpu/online", "/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state"}) {
        struct stat info {};
        std::vector<uint8_t> bytes;
        if (::stat(candidate, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            std::ifstream in(candidate, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (static_cast<off_t>(text.size()) < info.st_size) {
                name = candidate;
                break;
            }
        }
    }
    if (name.empty()) GTEST_SKIP() << "no file here reads shorter than its size";
    struct stat info {};
    ASSERT_EQ(::stat(name.c_str(), &info), 0);
    const auto result = murlox({name, "OUT.QFS"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.output.rfind("BUG FILESIZE " + std::to_string(info.st_size) + " ", 0), 0u) << result.output;
    EXPECT_EQ(result.output.back(), '\n');
    EXPECT_FALSE(fs::exists(dir_.path() / "OUT.QFS"));
#endif
}

// With the address space held to 20 MiB, the buffer for a 16 MiB input cannot
// be had. (The address sanitizer's shadow memory needs far more to start.)
TEST_F(MurloxTest, OutOfMemory) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no ulimit to hold the address space";
#endif
    if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space";
    write_sparse_file(dir_.path() / "BIG.FSH", 16777215);
    harness::ProgramRun run;
    run.program = "/bin/sh";
    run.args = {"-c", "ulimit -v 20480 && exec \"$0\" \"$@\"", harness::program_path("MURLOX_BIN"), "BIG.FSH",
                "OUT.QFS"};
    run.cwd = dir_.path();
    const auto result = harness::run_program(run);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.output, "Error : out of memory.\n");
    EXPECT_FALSE(fs::exists(dir_.path() / "OUT.QFS"));
}

}  // namespace

namespace {

// qfs_check STREAM ORIGINAL, as the demo runs it on MURLOX's streams.
TEST(QfsCheckTest, SoundStreamsPassAndEveryOtherCaseFails) {
    harness::TempDir dir;
    const Bytes original = picture_bytes(5000, 71);
    write_file(dir.path() / "BANK.FSH", original);
    write_file(dir.path() / "BANK.QFS", reference_stream(original));
    Bytes other = original;
    other[4321] ^= 1;
    write_file(dir.path() / "OTHER.FSH", other);
    write_file(dir.path() / "SHORT.FSH", Bytes(original.begin(), original.end() - 1));
    const Bytes stream = reference_stream(original);
    Bytes broken = stream;
    broken.push_back(0);
    write_file(dir.path() / "BROKEN.QFS", broken);
    char ok_line[160];
    std::snprintf(ok_line, sizeof ok_line, "BANK.QFS: ok, 5000 bytes in %zu (%.2f:1), same as BANK.FSH.\n",
                  stream.size(), 5000.0 / static_cast<double>(stream.size()));
    // The byte after the end command is where the stream goes wrong.
    const std::string broken_line =
        "BROKEN.QFS: bad stream at offset " + std::to_string(stream.size()) + ": bytes after the end command.\n";

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string output;
    };
    const Case cases[] = {
        {{"BANK.QFS", "BANK.FSH"}, 0, ok_line},
        {{"BANK.QFS", "OTHER.FSH"}, 1, "BANK.QFS: decoded byte 4321 differs from OTHER.FSH.\n"},
        {{"BANK.QFS", "SHORT.FSH"}, 1, "BANK.QFS: decodes to 5000 bytes, SHORT.FSH has 4999.\n"},
        {{"BROKEN.QFS", "BANK.FSH"}, 1, broken_line},
        {{"MISSING.QFS", "BANK.FSH"}, 1, "Error : cannot open MISSING.QFS: No such file or directory.\n"},
        {{"BANK.QFS"}, 1, "Usage: qfs_check STREAM ORIGINAL\n"},
    };
    for (const auto& c : cases) {
        harness::ProgramRun run;
        run.program = harness::program_path("qfs_check_BIN");
        run.args = c.args;
        run.cwd = dir.path();
        const auto result = harness::run_program(run);
        EXPECT_EQ(result.status, c.status) << c.args[0];
        EXPECT_EQ(result.output, c.output) << c.args[0];
        EXPECT_EQ(result.errors, "") << c.args[0];
    }
}

}  // namespace

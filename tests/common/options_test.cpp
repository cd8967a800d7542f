// The shared command line apart from the programs that use it: the parser,
// the files a pattern stands for, and the decision to pause before the
// console closes.
#include "common/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/system.h"
#include "common/version.h"
#include "tests/harness/run_program.h"
#include "tests/support/bytes.h"

namespace {

const common::OptionRule kSpecs[] = {{"--cd", {}, true}, {"--quiet", "-q"}, {"-o", {}, true}, {"--help", "-h"}};
const common::Usage kUsage{"PROG", "Usage: PROG\n"};

struct ParseCase {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> options;  // name and value, in order
    std::vector<std::string> operands;
};

TEST(Options, ValuesOperandsAndTheEndOfOptions) {
    const ParseCase cases[] = {
        {{}, {}, {}},
        {{"a", "--cd", "x", "b"}, {{"--cd", "x"}}, {"a", "b"}},
        {{"--cd=x=y"}, {{"--cd", "x=y"}}, {}},
        {{"--cd="}, {{"--cd", ""}}, {}},
        {{"--cd", "--quiet"}, {{"--cd", "--quiet"}}, {}},
        {{"-q", "--quiet", "-h"}, {{"--quiet", ""}, {"--quiet", ""}, {"--help", ""}}, {}},
        {{"-o", "-", "-"}, {{"-o", "-"}}, {"-"}},
        {{"--", "--cd", "-q"}, {}, {"--cd", "-q"}},
        {{"-q", "--", "--"}, {{"--quiet", ""}}, {"--"}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const common::ParsedArguments parsed = common::parse_arguments(c.args, kSpecs, kUsage);
        std::vector<std::pair<std::string, std::string>> options;
        for (const auto& option : parsed.options)
            options.emplace_back(std::string(option.name), option.value);
        EXPECT_EQ(options, c.options);
        EXPECT_EQ(parsed.operands, c.operands);
    }
}

TEST(Options, EveryWrongCommandLineNamesItsProblem) {
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-qq"}, "unknown option '-qq'"},
        {{"-o=x"}, "unknown option '-o=x'"},
        {{"--cd"}, "option '--cd' needs a value"},
        {{"a", "-o"}, "option '-o' needs a value"},
        {{"--quiet=1"}, "option '--quiet' takes no value"},
        {{"-h", "--help=no"}, "option '--help' takes no value"},
        {{"--cd", "a", "--cd=b"}, "option '--cd' given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        try {
            common::parse_arguments(c.args, kSpecs, kUsage);
            ADD_FAILURE() << "no usage error";
        } catch (const common::UsageError& error) {
            EXPECT_EQ(std::string(error.what()), "PROG: " + c.problem + "\nUsage: PROG\n");
        }
    }
    const common::ParsedArguments both = common::parse_arguments({"-q", "--cd", "x"}, kSpecs, kUsage);
    try {
        common::refuse_together(both, "--cd", "--quiet", kUsage);
        ADD_FAILURE() << "no usage error";
    } catch (const common::UsageError& error) {
        EXPECT_EQ(std::string(error.what()), "PROG: options '--cd' and '--quiet' exclude each other\nUsage: PROG\n");
    }
    EXPECT_NO_THROW(common::refuse_together(both, "--cd", "--help", kUsage));
}

TEST(Options, VersionNamesTheCopyrightAndTheLicence) {
    const std::string text = common::version_text("PROG");
    EXPECT_EQ(text.rfind("PROG " + std::string(common::kVersion) + "\nCopyright (c) ", 0), 0u) << text;
    EXPECT_NE(text.find("\nLicense: MIT License\n"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
}

// On Windows no shell expands *.FSH, so the program does; elsewhere the shell
// did, and a name stands for itself.
TEST(MatchingFiles, APatternStandsForTheFilesItMatches) {
    harness::TempDir dir;
    const std::string folder = common::path_text(dir.path());
    for (const char* name : {"VEGAS.FSH", "AUTUMN.FSH", "b\xC3\xA4nk.FSH", "RUSTY.QFS"})
        test_support::write_file(dir.path() / common::path_from_text(name), {0x41});
    std::filesystem::create_directory(dir.path() / "FOLDER.FSH");
    const std::string pattern = folder + "/*.FSH";
    struct Case {
        std::string name;
        std::vector<std::string> files;
    };
#ifdef _WIN32
    const Case cases[] = {
        {pattern, {folder + "/AUTUMN.FSH", folder + "/VEGAS.FSH", folder + "/b\xC3\xA4nk.FSH"}},
        {folder + "/?USTY.QFS", {folder + "/RUSTY.QFS"}},
        {folder + "/*.TRK", {folder + "/*.TRK"}},
        {folder + "/VEGAS.FSH", {folder + "/VEGAS.FSH"}},
    };
#else
    const Case cases[] = {
        {pattern, {pattern}},
        {folder + "/VEGAS.FSH", {folder + "/VEGAS.FSH"}},
    };
#endif
    for (const Case& c : cases)
        EXPECT_EQ(common::matching_files(c.name), c.files) << c.name;
}

// The pause is for a console that closes with the program: none other than
// this process attached to it, and every standard stream on it.
TEST(PauseBeforeExit, OnlyAConsoleOfItsOwnThatNothingRedirects) {
    struct Case {
        unsigned long processes;
        bool input, output, error;
        bool pause;
    };
    const Case cases[] = {
        {1, true, true, true, true},      // double-click or drop
        {2, true, true, true, false},     // started from a console
        {3, true, true, true, false},     // from a console, through another program
        {0, false, false, false, false},  // no console at all
        {1, false, true, true, false},    // input redirected
        {1, true, false, true, false},    // output redirected
        {1, true, true, false, false},    // standard error redirected
        {1, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(common::pause_before_exit(c.processes, c.input, c.output, c.error), c.pause)
            << c.processes << " " << c.input << c.output << c.error;
    }
}

}  // namespace

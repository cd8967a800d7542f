// `cmake --install` of the build into a scratch root (DESTDIR and a prefix),
// and the installed programs run by every name a user types.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/options.h"
#include "tests/harness/run_program.h"

namespace {

namespace fs = std::filesystem;

TEST(Install, InstallsEveryProgramUnderEachOfItsNames) {
    harness::TempDir root;
    harness::ProgramRun install;
    install.program = INSTALL_TEST_CMAKE;
    install.args = {"--install", harness::program_path("PROJECT_BUILD_DIR"), "--prefix", "/opt/dm"};
    install.env["DESTDIR"] = root.path().string();
    const auto installed = harness::run_program(install);
    ASSERT_EQ(installed.status, 0) << installed.output << installed.errors;
    EXPECT_EQ(installed.errors, "");

    const fs::path bin = root.path() / "opt" / "dm" / "bin";
    struct Case {
        const char* name;
        const char* program;  // the name it answers --version with
    };
    const Case cases[] = {
        {"dravosk", "DRAVOSK"}, {"murlox", "MURLOX"}, {"trackview", "trackview"},
        {"DRAVOSK", "DRAVOSK"}, {"MURLOX", "MURLOX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fs::exists(bin / c.name));
        harness::ProgramRun run;
        run.program = (bin / c.name).string();
        run.args = {"--version"};
        run.cwd = root.path();
        const auto result = harness::run_program(run);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, common::version_text(c.program));
        EXPECT_EQ(result.errors, "");
    }
    // Every name has its manual page, compressed; the upper-case ones are links.
    const fs::path man1 = root.path() / "opt" / "dm" / "share" / "man" / "man1";
    for (const char* page : {"dravosk.1.gz", "murlox.1.gz", "trackview.1.gz"})
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(man1 / page))) << page;
    EXPECT_EQ(fs::read_symlink(man1 / "DRAVOSK.1.gz"), "dravosk.1.gz");
    EXPECT_EQ(fs::read_symlink(man1 / "MURLOX.1.gz"), "murlox.1.gz");
}

}  // namespace

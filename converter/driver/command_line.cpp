#include "converter/driver/command_line.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "common/error.h"
#include "common/options.h"
#include "common/system.h"
#include "converter/driver/driver.h"

namespace converter {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "Usage: DRAVOSK [--cd PATH | --drive LETTER] [--out DIR]\n"
    "       DRAVOSK [--out DIR] PATH\n"
    "       DRAVOSK --help | --version\n"
    "Converts the four tracks of the first edition's CD-ROM into NAME.TRK, NAME.COL and NAME.FSH.\n"
    "With no options it asks for the drive letter of the CD-ROM.\n"
    "  --cd PATH       PATH (a folder, a mounted CD or a CD image) stands for drive D,\n"
    "                  which answers the question; a PATH alone is the same\n"
    "  --drive LETTER  answers the question with LETTER\n"
    "  --out DIR       writes the files into the existing folder DIR instead of the current one\n"
    "                  (started from Explorer, the folder that holds DRAVOSK)\n"
    "  -h, --help      shows this text\n"
    "  --version       shows the program's version\n";

const common::OptionRule kOptions[] = {
    {"--cd", {}, true}, {"--drive", {}, true}, {"--out", {}, true}, {"--help", "-h"}, {"--version"},
};

struct Options {
    std::optional<std::string> cd;
    std::optional<std::string> drive;
    std::optional<std::string> out;
    bool help = false;
    bool version = false;
};

// Each option at most once; --cd and --drive both name the drive, so only one
// of them. A lone operand is what --cd takes: the path Explorer passes when an
// image or a folder is dropped on the program.
Options parse(const std::vector<std::string>& args) {
    const common::Usage usage{"DRAVOSK", kUsage};
    const common::ParsedArguments parsed = common::parse_arguments(args, kOptions, usage);
    Options options;
    options.help = parsed.has("--help");
    options.version = parsed.has("--version");
    if (options.help || options.version) return options;
    common::refuse_together(parsed, "--cd", "--drive", usage);
    options.cd = parsed.value("--cd");
    options.drive = parsed.value("--drive");
    options.out = parsed.value("--out");
    size_t taken = 0;
    if (!parsed.operands.empty() && !options.cd && !options.drive) options.cd = parsed.operands[taken++];
    if (parsed.operands.size() > taken) {
        common::fail_usage(usage, "unexpected argument '" + parsed.operands[taken] + "'");
    }
    return options;
}

void check_output_folder(const std::string& dir) {
    std::error_code error;
    const fs::file_status status = fs::status(common::path_from_text(dir), error);
    if (error) {
        common::fail(
            common::format("Error : cannot use %s as the output folder: %s.\n", dir.c_str(), error.message().c_str()));
    }
    if (!fs::is_directory(status)) {
        common::fail(common::format("Error : cannot use %s as the output folder: not a folder.\n", dir.c_str()));
    }
}

}  // namespace

void run_dravosk(const std::vector<std::string>& args) {
    const Options options = parse(args);
    if (options.help) return common::print(kUsage);
    if (options.version) return common::print(common::version_text("DRAVOSK"));
    if (options.out) check_output_folder(*options.out);

    auto state = std::make_unique<ConverterState>();
    state->cd_root = options.cd;
    if (options.out) {
        state->output_dir = *options.out;
        state->hint_names_output_dir = true;
    } else if (common::console_is_own()) {
        // Started from Explorer: the current folder is whatever Explorer chose
        // for a drop, so the files go beside the program, where a double-click
        // would have put them anyway.
        if (const auto folder = common::program_folder()) state->output_dir = *folder;
    }
    // --cd stands for drive D and answers with it.
    run_converter(*state, stdin, options.cd ? std::optional<std::string>(std::string(1, 'D')) : options.drive);
}

}  // namespace converter

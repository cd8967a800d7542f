/*
 * Turns the command line into one converter run. The arguments are parsed into an Options; --help
 * and --version end the run after printing, and an output folder is checked before the state is
 * built, so a bad one fails before the drive question is asked. run_converter then gets the state
 * with the CD root and output folder, plus the drive answer; without an answer it prompts and
 * reads from input.
 */
#include "converter/driver/command_line.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "common/error.h"
#include "common/version.h"
#include "converter/driver/driver.h"

namespace converter {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "Usage: DRAVOSK [--cd PATH | --drive LETTER] [--out DIR]\n"
    "       DRAVOSK --help | --version\n"
    "Converts the four tracks of the first edition's CD-ROM into NAME.TRK, NAME.COL and NAME.FSH.\n"
    "With no options it asks for the drive letter of the CD-ROM.\n"
    "  --cd PATH       PATH (a folder, a mounted CD or a CD image) stands for drive D,\n"
    "                  which answers the question\n"
    "  --drive LETTER  answers the question with LETTER\n"
    "  --out DIR       writes the files into the existing folder DIR instead of the current one\n"
    "  --help          shows this text\n"
    "  --version       shows the program's version\n";

struct Options {
    std::optional<std::string> cd;
    std::optional<std::string> drive;
    std::optional<std::string> out;
    bool help = false;
    bool version = false;
};

// Each option at most once and with its value; --cd and --drive both name the
// drive, so only one of them.
Options parse(const std::vector<std::string>& args) {
    Options options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Returns at once, so arguments after it are not checked: --help --bogus shows the text,
        // while --bogus --help is a usage error.
        if (arg == "--help") {
            options.help = true;
            return options;
        }
        if (arg == "--version") {
            options.version = true;
            return options;
        }
        std::optional<std::string>* value = nullptr;
        if (arg == "--cd") value = &options.cd;
        if (arg == "--drive") value = &options.drive;
        if (arg == "--out") value = &options.out;
        // value is null for an unknown option and already set for a repeated one. The word after
        // an option becomes its value even if it begins with dashes: --out --help names a folder
        // called --help. fail_usage must not return, as the next line writes through value.
        if (value == nullptr || value->has_value() || i + 1 >= args.size()) common::fail_usage(kUsage);
        *value = args[++i];
    }
    if (options.cd && options.drive) common::fail_usage(kUsage);
    return options;
}

void check_output_folder(const std::string& dir) {
    std::error_code error;
    const fs::file_status status = fs::status(dir, error);
    if (error) {
        common::fail(
            common::format("Error : cannot use %s as the output folder: %s.\n", dir.c_str(), error.message().c_str()));
    }
    if (!fs::is_directory(status)) {
        common::fail(common::format("Error : cannot use %s as the output folder: not a folder.\n", dir.c_str()));
    }
}

}  // namespace

void run_dravosk(const std::vector<std::string>& args, std::FILE* input) {
    const Options options = parse(args);
    if (options.help) return common::print(kUsage);
    if (options.version) return common::print(common::version_line("DRAVOSK"));
    if (options.out) check_output_folder(*options.out);

    auto state = std::make_unique<ConverterState>();
    state->cd_root = options.cd;
    // With an empty output_dir the driver uses bare file names, which land in the current folder.
    if (options.out) state->output_dir = *options.out;
    // --cd stands for drive D and answers with it.
    run_converter(*state, input, options.cd ? std::optional<std::string>(std::string(1, 'D')) : options.drive);
}

}  // namespace converter

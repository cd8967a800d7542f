// The command-line parser the three programs share. An argument that starts
// with '-' (and is not "-" alone) is an option until "--", which ends them;
// every other argument is an operand, wherever it stands. A long option's
// value follows it as the next argument or after '=' (--cd PATH, --cd=PATH).
// Every wrong command line is a usage error that names its problem first:
// "PROGRAM: unknown option 'X'", "option 'X' needs a value", "option 'X' takes
// no value", "option 'X' given twice" (for options with a value), then the
// usage text on standard error and exit status 2.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

struct OptionRule {
    std::string_view name;        // "--cd"; what the option is known by
    std::string_view alias = {};  // "-h" for "--help", or nothing
    bool takes_value = false;
};

// What a program says when its command line is wrong.
struct Usage {
    const char* program;  // "MURLOX"
    std::string text;     // the usage, ending with a line break
};

// "PROGRAM: problem", then the usage: exit status 2 through run_main.
[[noreturn]] void fail_usage(const Usage& usage, const std::string& problem);

struct ParsedArguments {
    struct Option {
        std::string_view name;  // the OptionRule's name, whichever form was given
        std::string value;      // empty for an option without a value
    };
    std::vector<Option> options;  // in the order given
    std::vector<std::string> operands;

    bool has(std::string_view name) const;
    std::optional<std::string> value(std::string_view name) const;
};

ParsedArguments parse_arguments(const std::vector<std::string>& args, std::span<const OptionRule> rules,
                                const Usage& usage);

// "options 'A' and 'B' exclude each other" when both were given.
void refuse_together(const ParsedArguments& parsed, std::string_view a, std::string_view b, const Usage& usage);

// The text of --version: the program's name and version, the copyright line
// and the licence, as GNU programs print them.
std::string version_text(const char* program);

}  // namespace common

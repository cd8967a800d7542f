#include "common/options.h"

#include "common/error.h"
#include "common/version.h"

namespace common {

namespace {

std::string quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

const OptionRule* find_rule(std::span<const OptionRule> rules, std::string_view name) {
    for (const OptionRule& rule : rules) {
        if (rule.name == name || (!rule.alias.empty() && rule.alias == name)) return &rule;
    }
    return nullptr;
}

}  // namespace

void fail_usage(const Usage& usage, const std::string& problem) {
    throw UsageError(std::string(usage.program) + ": " + problem + "\n" + usage.text);
}

bool ParsedArguments::has(std::string_view name) const {
    for (const Option& option : options) {
        if (option.name == name) return true;
    }
    return false;
}

std::optional<std::string> ParsedArguments::value(std::string_view name) const {
    for (const Option& option : options) {
        if (option.name == name) return option.value;
    }
    return std::nullopt;
}

ParsedArguments parse_arguments(const std::vector<std::string>& args, std::span<const OptionRule> rules,
                                const Usage& usage) {
    ParsedArguments parsed;
    bool options_ended = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        // Only long options carry a value after '='.
        const size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string_view name = std::string_view(arg).substr(0, equals);
        const OptionRule* rule = find_rule(rules, name);
        if (rule == nullptr) fail_usage(usage, "unknown option " + quoted(name));
        ParsedArguments::Option option{rule->name, {}};
        if (!rule->takes_value) {
            if (equals != std::string::npos) fail_usage(usage, "option " + quoted(name) + " takes no value");
        } else {
            if (parsed.has(rule->name)) fail_usage(usage, "option " + quoted(name) + " given twice");
            if (equals != std::string::npos) {
                option.value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                option.value = args[++i];
            } else {
                fail_usage(usage, "option " + quoted(name) + " needs a value");
            }
        }
        parsed.options.push_back(std::move(option));
    }
    return parsed;
}

void refuse_together(const ParsedArguments& parsed, std::string_view a, std::string_view b, const Usage& usage) {
    if (parsed.has(a) && parsed.has(b)) {
        fail_usage(usage, "options " + quoted(a) + " and " + quoted(b) + " exclude each other");
    }
}

std::string version_text(const char* program) {
    return version_line(program) + kCopyrightLine + "\n" + kLicenceLine + "\n";
}

}  // namespace common

#include "converter/source/source_path.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/system.h"
#include "converter/source/cd_image.h"

namespace converter {

namespace fs = std::filesystem;

namespace {

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
char to_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (to_lower(a[i]) != to_lower(b[i])) return false;
    }
    return true;
}

// A CD mounted on Linux may show file names with their ISO 9660 version,
// "tr1.tri;1"; the name without it is what the path asks for.
std::string_view without_version(std::string_view name) {
    const size_t semicolon = name.rfind(';');
    if (semicolon == std::string_view::npos || semicolon + 1 == name.size()) return name;
    for (size_t i = semicolon + 1; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return name;
    }
    return name.substr(0, semicolon);
}

std::optional<fs::path> environment_path(const std::string& name) {
    const std::optional<std::string> value = common::environment_value(name);
    if (!value || value->empty()) return std::nullopt;
    return common::path_from_text(*value);
}

// What DRAVOSK_DRIVE_<LETTER> names for the drive: a folder or a CD image.
std::optional<fs::path> mapped_drive(char letter) {
    return environment_path(std::string("DRAVOSK_DRIVE_") + to_upper(letter));
}

#ifndef _WIN32
// On a system without drive letters, a drive that DRAVOSK_DRIVE_<LETTER> does
// not name may have a mapping in a Wine prefix.
std::optional<fs::path> wine_drive(char letter) {
    std::optional<fs::path> prefix = environment_path("WINEPREFIX");
    if (!prefix) {
        const std::optional<fs::path> home = environment_path("HOME");
        if (!home) return std::nullopt;
        prefix = *home / ".wine";
    }
    fs::path mapped = *prefix / "dosdevices" / (std::string(1, to_lower(letter)) + ":");
    std::error_code error;
    if (!fs::exists(mapped, error)) return std::nullopt;
    return mapped;
}
#endif

// The entry of `directory` that `component` names: an exact match wins, else
// the first (in name order) that matches ignoring case and, for the file
// name, a version suffix. nullopt, with what went wrong, when there is none.
std::optional<fs::path> find_entry(const fs::path& directory, const std::string& component, bool is_file_name,
                                   std::string& explanation) {
    std::error_code error;
    const fs::path exact = directory / common::path_from_text(component);
    if (fs::exists(exact, error)) return exact;
    std::vector<std::string> matches;
    fs::directory_iterator it(directory, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const std::string name = common::path_text(it->path().filename());
        if (component_matches(name, component, is_file_name)) matches.push_back(name);
    }
    if (error) {
        explanation = common::path_text(directory) + ": " + error.message();
        return std::nullopt;
    }
    if (matches.empty()) {
        explanation =
            common::path_text(exact) + ": " + std::make_error_code(std::errc::no_such_file_or_directory).message();
        return std::nullopt;
    }
    std::sort(matches.begin(), matches.end());
    return directory / common::path_from_text(matches.front());
}

std::vector<std::string> split_components(std::string_view rest) {
    std::vector<std::string> components;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find('\\', start);
        if (end == std::string_view::npos) end = rest.size();
        if (end > start) components.emplace_back(rest.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

std::unique_ptr<common::InputFile> open_disk_source(const std::string& path, std::string& explanation) {
    std::string reason;
    auto file = common::open_disk_file(path, &reason);
    if (!file) explanation = path + ": " + reason;
    return file;
}

// The path goes to what --cd names, else to the drive's folder or image when
// DRAVOSK_DRIVE_<LETTER> names one, on every system. Otherwise Windows opens
// it as it stands, and other systems look for a Wine drive mapping.
std::unique_ptr<common::InputFile> open_source(const std::string& path, const std::optional<std::string>& cd_root,
                                               std::string& explanation) {
    if (path.empty()) {
        explanation = "no drive letter was typed: answer with the letter of the drive that holds the CD";
        return nullptr;
    }
    if (path.size() < 2 || !is_ascii_letter(path[0]) || path[1] != ':') {
        explanation =
            std::string(1, path[0]) + " is not a drive letter: answer with the letter of the drive that holds the CD";
        return nullptr;
    }
    const char letter = to_upper(path[0]);
    std::optional<fs::path> current = cd_root ? common::path_from_text(*cd_root) : mapped_drive(letter);
#ifdef _WIN32
    // The system knows the drive letters.
    if (!current) return open_disk_source(path, explanation);
#else
    if (!current) current = wine_drive(letter);
#endif
    if (!current) {
        explanation = std::string("drive ") + letter + " is not mapped: set DRAVOSK_DRIVE_" + letter +
                      " to the CD's folder or image";
        return nullptr;
    }
    const std::vector<std::string> components = split_components(std::string_view(path).substr(2));
    if (components.empty()) {
        explanation = path + ": the path names no file";
        return nullptr;
    }
    for (const std::string& component : components) {
        if (component == "." || component == "..") {
            explanation = path + ": the path climbs out of the CD with . or ..";
            return nullptr;
        }
    }
    std::error_code error;
    if (fs::is_regular_file(*current, error)) {
        // The message names the path in its drive-letter form; what went
        // wrong inside the image is the explanation beside it.
        std::string problem;
        auto file = open_image_file(*current, components, &problem);
        if (!file) explanation = "CD image " + common::path_text(*current) + ": " + problem;
        return file;
    }
    for (size_t i = 0; i < components.size(); ++i) {
        current = find_entry(*current, components[i], i + 1 == components.size(), explanation);
        if (!current) return nullptr;
    }
    return open_disk_source(common::path_text(*current), explanation);
}

}  // namespace

bool component_matches(std::string_view name, std::string_view component, bool is_file_name) {
    return equal_ignoring_case(is_file_name ? without_version(name) : name, component);
}

std::unique_ptr<common::InputFile> open_source_path(const std::string& path, const std::optional<std::string>& cd_root,
                                                    std::string* explanation) {
    std::string why;
    auto file = open_source(path, cd_root, why);
    if (!file && explanation) *explanation = why;
    return file;
}

}  // namespace converter

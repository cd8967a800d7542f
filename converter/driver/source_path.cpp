#include "converter/driver/source_path.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/platform.h"
#include "converter/driver/cd_image.h"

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
// name, a version suffix.
std::optional<fs::path> find_entry(const fs::path& directory, const std::string& component, bool is_file_name) {
    std::error_code error;
    const fs::path exact = directory / common::path_from_text(component);
    if (fs::exists(exact, error)) return exact;
    std::vector<std::string> matches;
    fs::directory_iterator it(directory, error);
    if (error) return std::nullopt;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) return std::nullopt;
        const std::string name = common::path_text(it->path().filename());
        if (component_matches(name, component, is_file_name)) matches.push_back(name);
    }
    if (matches.empty()) return std::nullopt;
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

}  // namespace

bool component_matches(std::string_view name, std::string_view component, bool is_file_name) {
    return equal_ignoring_case(is_file_name ? without_version(name) : name, component);
}

// The path goes to the drive's folder or image when DRAVOSK_DRIVE_<LETTER>
// names one, on every system. Otherwise Windows opens it as it stands, and
// other systems look for a Wine drive mapping.
std::unique_ptr<common::InputFile> open_source_path(const std::string& path) {
    const bool has_drive = path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':';
    std::optional<fs::path> current = has_drive ? mapped_drive(path[0]) : std::nullopt;
#ifdef _WIN32
    if (!current) return common::open_disk_file(path);
#else
    if (!has_drive) return nullptr;
    if (!current) current = wine_drive(path[0]);
    if (!current) return nullptr;
#endif
    const std::vector<std::string> components = split_components(std::string_view(path).substr(2));
    if (components.empty()) return nullptr;
    for (const std::string& component : components) {
        if (component == "." || component == "..") return nullptr;
    }
    std::error_code error;
    if (fs::is_regular_file(*current, error)) return open_image_file(*current, components);
    for (size_t i = 0; i < components.size(); ++i) {
        current = find_entry(*current, components[i], i + 1 == components.size());
        if (!current) return nullptr;
    }
    return common::open_disk_file(common::path_text(*current));
}

}  // namespace converter

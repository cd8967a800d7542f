#include "converter/driver/source_path.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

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

// The directory that stands for the drive: DRAVOSK_DRIVE_<LETTER>, else the
// drive mapping of a Wine prefix when it has one for the letter.
std::optional<fs::path> drive_root(char letter) {
    const std::string variable = std::string("DRAVOSK_DRIVE_") + to_upper(letter);
    if (const char* root = std::getenv(variable.c_str()); root != nullptr && *root != '\0') return fs::path(root);
    fs::path prefix;
    if (const char* wine = std::getenv("WINEPREFIX"); wine != nullptr && *wine != '\0') {
        prefix = wine;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        prefix = fs::path(home) / ".wine";
    } else {
        return std::nullopt;
    }
    fs::path mapped = prefix / "dosdevices" / (std::string(1, to_lower(letter)) + ":");
    std::error_code error;
    if (!fs::exists(mapped, error)) return std::nullopt;
    return mapped;
}

// The entry of `directory` that `component` names: an exact match wins, else
// the first (in name order) that matches ignoring case and, for the file
// name, a version suffix.
std::optional<fs::path> find_entry(const fs::path& directory, const std::string& component, bool is_file_name) {
    std::error_code error;
    const fs::path exact = directory / component;
    if (fs::exists(exact, error)) return exact;
    std::vector<std::string> matches;
    fs::directory_iterator it(directory, error);
    if (error) return std::nullopt;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) return std::nullopt;
        const std::string name = it->path().filename().string();
        if (component_matches(name, component, is_file_name)) matches.push_back(name);
    }
    if (matches.empty()) return std::nullopt;
    std::sort(matches.begin(), matches.end());
    return directory / matches.front();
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

std::unique_ptr<common::InputFile> open_source_path(const std::string& path) {
#ifdef _WIN32
    return common::open_disk_file(path);
#else
    if (path.size() < 2 || !is_ascii_letter(path[0]) || path[1] != ':') return nullptr;
    std::optional<fs::path> current = drive_root(path[0]);
    if (!current) return nullptr;
    const std::vector<std::string> components = split_components(std::string_view(path).substr(2));
    if (components.empty()) return nullptr;
    for (const std::string& component : components) {
        if (component == "." || component == "..") return nullptr;
    }
    std::error_code error;
    if (fs::is_regular_file(*current, error)) {
        // The message names the path in its drive-letter form; what went
        // wrong inside the image is a hint beside it.
        std::string problem;
        auto file = open_image_file(*current, components, &problem);
        if (!file) std::fprintf(stderr, "DRAVOSK: CD image %s: %s\n", current->string().c_str(), problem.c_str());
        return file;
    }
    for (size_t i = 0; i < components.size(); ++i) {
        current = find_entry(*current, components[i], i + 1 == components.size());
        if (!current) return nullptr;
    }
    return common::open_disk_file(current->string());
#endif
}

}  // namespace converter

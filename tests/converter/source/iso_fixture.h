// CD images for the image reader's tests: an ISO 9660 image written by an
// independent writer (xorriso) from a tree built in code, its raw 2352-byte
// sector form, and the files and cue sheets around them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

namespace image_test {

struct IsoEntry {
    std::string path;  // with '/' between the components, as stored in the image
    std::vector<uint8_t> data;
    bool directory = false;
};

// Which name records the writer adds beside the ISO 9660 names.
struct IsoStyle {
    bool rock_ridge = true;
    bool joliet = true;
    bool lower_case = false;  // ISO 9660 names keep lower-case letters
};

// Whether the writer is installed; the tests that need an image skip without it.
bool have_iso_writer();
#define REQUIRE_ISO_WRITER() \
    if (!image_test::have_iso_writer()) GTEST_SKIP() << "xorriso is not installed: no ISO 9660 image to read"

std::vector<uint8_t> build_iso(const std::vector<IsoEntry>& entries, const IsoStyle& style = {});

// Every file and directory under `root`, with the names as they are on disk.
std::vector<IsoEntry> tree_entries(const std::filesystem::path& root);

// Each 2048-byte sector wrapped into a raw 2352-byte sector: sync pattern,
// address, mode byte (1, or 2 with a form 1 subheader), the user data, and
// non-zero filler where error codes would stand.
std::vector<uint8_t> raw_image(const std::vector<uint8_t>& iso, int mode);

// Bytes that differ from position to position, for file contents.
std::vector<uint8_t> pattern(size_t size, uint32_t seed);

using test_support::write_file;
void write_text(const std::filesystem::path& path, const std::string& text);

}  // namespace image_test

/*
 * Builds CD image test data in memory. A list of entries is laid out as a real directory tree in a
 * temporary directory, xorriso turns that tree into an ISO 9660 image, and the image comes back as
 * bytes. Those bytes can then be wrapped into raw 2352-byte sectors, while a directory on disk can
 * be read back into the same entry form for comparison. Failures of the writer surface as
 * exceptions carrying its output.
 */
#include "tests/converter/source/iso_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/harness/run_program.h"

namespace image_test {

namespace fs = std::filesystem;

namespace {

// Packs two decimal digits into one byte, so 74 becomes 0x74; the value must be below 100.
uint8_t bcd(unsigned value) {
    return static_cast<uint8_t>((value / 10) * 16 + value % 10);
}

}  // namespace

bool have_iso_writer() {
    return std::string(IMAGE_TEST_XORRISO).size() > 0 && fs::exists(IMAGE_TEST_XORRISO);
}

std::vector<uint8_t> build_iso(const std::vector<IsoEntry>& entries, const IsoStyle& style) {
    if (!have_iso_writer()) throw std::runtime_error("xorriso is not installed");
    harness::TempDir dir;
    const fs::path tree = dir.path() / "tree";
    fs::create_directories(tree);
    for (const IsoEntry& e : entries) {
        const fs::path path = tree / fs::path(e.path);
        if (e.directory) {
            fs::create_directories(path);
        } else {
            // An entry may name a file whose directories have no entries of their own.
            fs::create_directories(path.parent_path());
            write_file(path, e.data);
        }
    }
    const fs::path image = dir.path() / "cd.iso";
    harness::ProgramRun run;
    run.program = IMAGE_TEST_XORRISO;
    // xorriso honours -no_rc only as the first argument; it keeps startup files on the machine
    // from changing the image.
    run.args = {"-no_rc",
                "-report_about",
                "FAILURE",
                "-outdev",
                image.string(),
                "-volid",
                "CD",
                "-padding",
                "0",
                "-rockridge",
                style.rock_ridge ? "on" : "off",
                "-joliet",
                style.joliet ? "on" : "off"};
    if (style.lower_case) run.args.insert(run.args.end(), {"-compliance", "lowercase"});
    run.args.insert(run.args.end(), {"-map", tree.string(), "/"});
    run.close_stdin = false;
    const harness::ProgramResult result = harness::run_program(run);
    if (result.status != 0) throw std::runtime_error("xorriso failed: " + result.output);
    return harness::read_file(image);
}

std::vector<IsoEntry> tree_entries(const fs::path& root) {
    std::vector<IsoEntry> entries;
    for (const fs::directory_entry& item : fs::recursive_directory_iterator(root)) {
        IsoEntry entry;
        entry.path = fs::relative(item.path(), root).generic_string();
        entry.directory = item.is_directory();
        if (!entry.directory) entry.data = harness::read_file(item.path());
        entries.push_back(std::move(entry));
    }
    // Directory iteration order is unspecified, so sorting by path makes results comparable.
    std::sort(entries.begin(), entries.end(), [](const IsoEntry& a, const IsoEntry& b) { return a.path < b.path; });
    return entries;
}

std::vector<uint8_t> raw_image(const std::vector<uint8_t>& iso, int mode) {
    // Rounds up: 2049 bytes take two sectors, and an empty image takes none.
    const size_t sectors = (iso.size() + 2047) / 2048;
    std::vector<uint8_t> raw(sectors * 2352, 0xA5);
    for (size_t s = 0; s < sectors; ++s) {
        uint8_t* sector = raw.data() + s * 2352;
        sector[0] = 0x00;
        std::fill(sector + 1, sector + 11, uint8_t{0xFF});
        sector[11] = 0x00;
        // Addresses count 75 sectors to the second and start two seconds in, so sector 0 is stored
        // as 00:02:00 and sector 4350 as 01:00:00.
        const unsigned address = static_cast<unsigned>(s) + 150;
        sector[12] = bcd(address / (60 * 75));
        sector[13] = bcd(address / 75 % 60);
        sector[14] = bcd(address % 75);
        sector[15] = static_cast<uint8_t>(mode);
        size_t data_offset = 16;
        if (mode == 2) {
            const uint8_t subheader[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};
            std::copy(std::begin(subheader), std::end(subheader), sector + 16);
            data_offset = 24;
        }
        const size_t begin = s * 2048;
        const size_t count = std::min<size_t>(2048, iso.size() - begin);
        // Clears the 0xA5 filler first, so a short last sector ends in zeros; the filler survives
        // only after the user data.
        std::fill(sector + data_offset, sector + data_offset + 2048, uint8_t{0});
        std::copy(iso.begin() + static_cast<std::ptrdiff_t>(begin),
                  iso.begin() + static_cast<std::ptrdiff_t>(begin + count), sector + data_offset);
    }
    return raw;
}

std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, so a higher byte is taken.
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

void write_text(const fs::path& path, const std::string& text) {
    write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace image_test

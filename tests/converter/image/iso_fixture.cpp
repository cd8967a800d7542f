/*
 * Makes CD images and files for the image tests. build_iso has libarchive write an ISO 9660 image
 * into a byte vector, from entries given by hand or gathered from a folder by tree_entries.
 * raw_image then wraps such an image in 2352-byte raw sectors of mode 1 or 2. The remaining
 * helpers produce repeatable bytes and write files, and failures reported by libarchive or a
 * stream become exceptions.
 */
#include "tests/converter/image/iso_fixture.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/harness/run_program.h"

namespace image_test {

namespace fs = std::filesystem;

namespace {

// libarchive hands each block of output here, with the vector from archive_write_open2 as out.
// Returning the full size says that the whole block was taken.
la_ssize_t append(struct archive*, void* out, const void* data, size_t size) {
    auto& bytes = *static_cast<std::vector<uint8_t>*>(out);
    const auto* begin = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), begin, begin + size);
    return static_cast<la_ssize_t>(size);
}

// A warning counts as success, since libarchive has then still carried out the call.
void check(struct archive* a, int status, const char* what) {
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
        throw std::runtime_error(std::string(what) + ": " + archive_error_string(a));
    }
}

// Packs two decimal digits into one byte, so 59 becomes 0x59. The value must be 0 to 99.
uint8_t bcd(unsigned value) {
    return static_cast<uint8_t>((value / 10) * 16 + value % 10);
}

}  // namespace

std::vector<uint8_t> build_iso(const std::vector<IsoEntry>& entries, const std::string& options) {
    std::vector<uint8_t> bytes;
    struct archive* a = archive_write_new();
    check(a, archive_write_set_format_iso9660(a), "format");
    // Options belong to the chosen format and must be set before the archive is opened.
    if (!options.empty()) check(a, archive_write_set_options(a, options.c_str()), "options");
    check(a, archive_write_open2(a, &bytes, nullptr, append, nullptr, nullptr), "open");
    for (const IsoEntry& e : entries) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_mtime(entry, 852076800, 0);
        if (!e.hardlink.empty()) {
            archive_entry_set_hardlink(entry, e.hardlink.c_str());
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0444);
            // A hard link carries no data of its own, so its size is 0 and the data step below
            // skips it.
            archive_entry_set_size(entry, 0);
        } else if (e.directory) {
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0555);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0444);
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        }
        check(a, archive_write_header(a, entry), "header");
        if (!e.directory && e.hardlink.empty() && !e.data.empty()) {
            if (archive_write_data(a, e.data.data(), e.data.size()) != static_cast<la_ssize_t>(e.data.size())) {
                throw std::runtime_error("data");
            }
        }
        // Writing the header doesn't hand the entry over to the archive, so it is freed here.
        archive_entry_free(entry);
    }
    // The vector is complete only after the close, which writes out what libarchive still holds
    // back.
    check(a, archive_write_close(a), "close");
    archive_write_free(a);
    return bytes;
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
    // Directory iteration has no fixed order. Sorting makes the list repeatable and puts a folder
    // before its contents, as "A" sorts before "A/B".
    std::sort(entries.begin(), entries.end(), [](const IsoEntry& a, const IsoEntry& b) { return a.path < b.path; });
    return entries;
}

std::vector<uint8_t> raw_image(const std::vector<uint8_t>& iso, int mode) {
    // Rounds up, so 2049 bytes take two sectors and an empty image none.
    const size_t sectors = (iso.size() + 2047) / 2048;
    // Bytes not set below keep 0xA5. That includes those after the user data, where no checksums
    // are computed.
    std::vector<uint8_t> raw(sectors * 2352, 0xA5);
    for (size_t s = 0; s < sectors; ++s) {
        uint8_t* sector = raw.data() + s * 2352;
        sector[0] = 0x00;
        std::fill(sector + 1, sector + 11, uint8_t{0xFF});
        sector[11] = 0x00;
        // Addresses count 75 sectors to the second and start two seconds in: sector 0 is 150,
        // stored as 00:02:00, and sector 4350 is 4500, stored as 01:00:00.
        const unsigned address = static_cast<unsigned>(s) + 150;
        sector[12] = bcd(address / (60 * 75));
        sector[13] = bcd(address / 75 % 60);
        sector[14] = bcd(address % 75);
        sector[15] = static_cast<uint8_t>(mode);
        size_t data_offset = 16;
        if (mode == 2) {
            // The four subheader bytes are stored twice, which moves the user data from 16 to 24.
            const uint8_t subheader[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};
            std::copy(std::begin(subheader), std::end(subheader), sector + 16);
            data_offset = 24;
        }
        const size_t begin = s * 2048;
        const size_t count = std::min<size_t>(2048, iso.size() - begin);
        // Clearing first leaves zeros, not 0xA5, behind a short last sector.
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

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in error too, so this one test covers opening and writing.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_text(const fs::path& path, const std::string& text) {
    write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace image_test

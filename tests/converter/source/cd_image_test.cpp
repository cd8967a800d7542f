#include "converter/source/cd_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/system.h"
#include "converter/source/source_path.h"
#include "tests/converter/source/iso_fixture.h"
#include "tests/harness/run_program.h"
#include "tools/cdimages/cd_images.h"

namespace {

namespace fs = std::filesystem;
using converter::open_image_file;
using harness::TempDir;
using image_test::build_iso;
using image_test::IsoEntry;
using image_test::pattern;
using image_test::raw_image;
using image_test::write_file;
using image_test::write_text;

using Components = std::vector<std::string>;
const Components kTri1 = {"SIMDATA", "MISC", "TR1.TRI"};

std::optional<std::vector<uint8_t>> contents(const fs::path& image, const Components& components) {
    auto file = open_image_file(image, components);
    if (!file) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(file->size()) + 1);
    bytes.resize(file->read(bytes.data(), bytes.size()));
    return bytes;
}

Components split(const std::string& path) {
    Components components;
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

size_t find_bytes(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
    return static_cast<size_t>(std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) -
                               haystack.begin());
}

// Sizes around the sector and around the reader's chunk of 32 sectors.
std::vector<IsoEntry> sample_cd() {
    return {
        {"SIMDATA", {}, true},
        {"SIMDATA/MISC", {}, true},
        {"SIMDATA/MISC/TR1.TRI", pattern(5000, 1), false},
        {"SIMDATA/MISC/TR2.TRI", pattern(2048, 2), false},
        {"SIMDATA/MISC/TR3.TRI", pattern(150001, 3), false},
        {"SIMDATA/MISC/TR4.TRI", {}, false},
        {"SIMDATA/TRACKFAM", {}, true},
        {"SIMDATA/TRACKFAM/TR1_001.FAM", pattern(65537, 5), false},
    };
}

// ---------------------------------------------------------------------------
// Every kind of image serves the same bytes.

struct KindCase {
    const char* name;
    image_test::IsoStyle style;
    int raw_mode;           // 0: the ISO image itself
    const char* cue_sheet;  // nullptr: the image is the root; else a cue beside it, %s for its name
};

const KindCase kKinds[] = {
    {"iso_rock_ridge_and_joliet", {}, 0, nullptr},
    {"iso_rock_ridge", {.joliet = false}, 0, nullptr},
    {"iso_joliet", {.rock_ridge = false}, 0, nullptr},
    {"iso_bare", {.rock_ridge = false, .joliet = false}, 0, nullptr},
    {"iso_bare_lower_case", {.rock_ridge = false, .joliet = false, .lower_case = true}, 0, nullptr},
    {"raw_mode1", {}, 1, nullptr},
    {"raw_mode2", {.rock_ridge = false, .joliet = false}, 2, nullptr},
    {"cue_mode1", {}, 1, "FILE \"%s\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"},
    {"cue_mode2", {}, 2, "FILE \"%s\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"},
    {"cue_iso", {}, 0, "FILE \"%s\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"},
};

void PrintTo(const KindCase& kind, std::ostream* out) {
    *out << kind.name;
}

class ImageKind : public testing::TestWithParam<KindCase> {};

TEST_P(ImageKind, ServesEveryFileByteForByte) {
    REQUIRE_ISO_WRITER();
    const KindCase& kind = GetParam();
    TempDir dir;
    const std::vector<IsoEntry> entries = sample_cd();
    std::vector<uint8_t> image = build_iso(entries, kind.style);
    if (kind.raw_mode != 0) image = raw_image(image, kind.raw_mode);
    const fs::path image_path = dir.path() / "game.bin";
    write_file(image_path, image);
    fs::path root = image_path;
    if (kind.cue_sheet != nullptr) {
        root = dir.path() / "game.cue";
        char text[256];
        std::snprintf(text, sizeof text, kind.cue_sheet, "game.bin");
        write_text(root, text);
    }
    for (const IsoEntry& entry : entries) {
        if (entry.directory) continue;
        EXPECT_EQ(contents(root, split(entry.path)), entry.data) << entry.path;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageKind, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST(ImageFile, ServesTheInputFileInterface) {
    REQUIRE_ISO_WRITER();
    TempDir dir;
    const fs::path iso = dir.path() / "cd.iso";
    write_file(iso, build_iso(sample_cd()));
    auto file = open_image_file(iso, kTri1);
    ASSERT_NE(file, nullptr);
    const std::vector<uint8_t> expected = pattern(5000, 1);
    EXPECT_EQ(file->size(), 5000u);
    EXPECT_EQ(file->position(), 0u);
    ASSERT_TRUE(file->seek(4990));
    uint8_t tail[16] = {};
    EXPECT_EQ(file->read(tail, sizeof tail), 10u);
    EXPECT_EQ(std::memcmp(tail, expected.data() + 4990, 10), 0);
    EXPECT_EQ(file->position(), 5000u);
    ASSERT_TRUE(file->seek(6000));
    EXPECT_EQ(file->read(tail, sizeof tail), 0u);
}

// The user data of a raw image, read at any position and length, is the ISO
// image it was made of; a raw image cut inside a sector keeps the user data
// that sector has.
TEST(UserData, RawSectorsGiveTheIsoBytes) {
    REQUIRE_ISO_WRITER();
    const std::vector<uint8_t> iso = build_iso(sample_cd());
    TempDir dir;
    const fs::path path = dir.path() / "cd.bin";
    const size_t sectors = iso.size() / 2048;
    const struct {
        int mode;
        size_t cut;  // length of the raw image
        size_t user_size;
    } cases[] = {
        {1, sectors * 2352, iso.size()},
        {2, sectors * 2352, iso.size()},
        {1, 20 * 2352 + 16 + 100, 20 * 2048 + 100},
        {2, 20 * 2352 + 24 + 100, 20 * 2048 + 100},
        {1, 20 * 2352 + 16, 20 * 2048},
        {2, 20 * 2352 + 20, 20 * 2048},
        {1, 20 * 2352 + 2351, 21 * 2048},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> raw = raw_image(iso, c.mode);
        raw.resize(c.cut);
        write_file(path, raw);
        auto view = converter::open_image_sectors(path);
        ASSERT_NE(view, nullptr) << c.mode << " " << c.cut;
        EXPECT_EQ(view->size(), c.user_size) << c.mode << " " << c.cut;
        std::vector<uint8_t> all(c.user_size + 10);
        ASSERT_EQ(view->read(all.data(), all.size()), c.user_size);
        all.resize(c.user_size);
        EXPECT_TRUE(std::equal(all.begin(), all.end(), iso.begin())) << c.mode << " " << c.cut;
        uint32_t x = 99;
        for (int k = 0; k < 50; ++k) {
            x = x * 1103515245u + 12345u;
            const size_t at = (x >> 4) % c.user_size;
            x = x * 1103515245u + 12345u;
            const size_t length = std::min<size_t>((x >> 4) % 9000, c.user_size - at);
            std::vector<uint8_t> piece(length);
            ASSERT_TRUE(view->seek(at));
            ASSERT_EQ(view->read(piece.data(), length), length);
            EXPECT_EQ(view->position(), at + length);
            EXPECT_TRUE(std::equal(piece.begin(), piece.end(), iso.begin() + static_cast<std::ptrdiff_t>(at)))
                << at << " " << length;
        }
    }
}

// Every sector layout, whatever the file's name: the probe finds it by the
// volume descriptor at sector 16, and the view serves the ISO's bytes.
TEST(UserData, EveryLayoutUnderAnyName) {
    REQUIRE_ISO_WRITER();
    const std::vector<uint8_t> iso = build_iso(sample_cd());
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } layouts[] = {
        {"2048", iso},
        {"2352 mode 1", cdimages::sectors(iso, cdimages::SectorForm::mode1_2352)},
        {"2352 mode 2", cdimages::sectors(iso, cdimages::SectorForm::mode2_2352)},
        {"2336", cdimages::sectors(iso, cdimages::SectorForm::mode2_2336)},
        {"2448 mode 1", cdimages::sectors(iso, cdimages::SectorForm::mode1_2448)},
        {"2448 mode 2", cdimages::sectors(iso, cdimages::SectorForm::mode2_2448)},
    };
    TempDir dir;
    for (const auto& layout : layouts) {
        for (const char* file_name : {"cd.iso", "cd.bin", "cd.mdf", "cd.img", "cd"}) {
            const fs::path path = dir.path() / file_name;
            write_file(path, layout.bytes);
            auto view = converter::open_image_sectors(path);
            ASSERT_NE(view, nullptr) << layout.name << " " << file_name;
            ASSERT_EQ(view->size(), iso.size()) << layout.name << " " << file_name;
            std::vector<uint8_t> all(iso.size());
            ASSERT_EQ(view->read(all.data(), all.size()), iso.size());
            EXPECT_TRUE(all == iso) << layout.name << " " << file_name;
            fs::remove(path);
        }
    }
}

// A raw sector of the wrong mode, or of mode 2 form 2, holds no volume
// descriptor that the probe takes.
TEST(UserData, RawSectorHeadersAreChecked) {
    REQUIRE_ISO_WRITER();
    const std::vector<uint8_t> iso = build_iso(sample_cd());
    std::vector<uint8_t> wrong_mode = cdimages::sectors(iso, cdimages::SectorForm::mode1_2352);
    wrong_mode[16 * 2352 + 15] = 2;
    std::vector<uint8_t> form2 = cdimages::sectors(iso, cdimages::SectorForm::mode2_2352);
    form2[16 * 2352 + 18] |= 0x20;
    std::vector<uint8_t> form2_2336 = cdimages::sectors(iso, cdimages::SectorForm::mode2_2336);
    form2_2336[16 * 2336 + 2] |= 0x20;
    std::vector<uint8_t> no_sync = cdimages::sectors(iso, cdimages::SectorForm::mode1_2448);
    no_sync[16 * 2448 + 5] = 0;
    TempDir dir;
    const fs::path path = dir.path() / "cd.bin";
    for (const auto* bytes : {&wrong_mode, &form2, &form2_2336, &no_sync}) {
        write_file(path, *bytes);
        std::string problem;
        EXPECT_EQ(converter::open_image_sectors(path, &problem), nullptr);
        EXPECT_EQ(problem,
                  "no CD layout found: no ISO 9660 volume at sector 16 for 2048-, 2336-, 2352- or 2448-byte sectors");
    }
}

// ---------------------------------------------------------------------------
// Names: as on a mounted CD.

struct NameCase {
    const char* stored;  // the path in the image (Rock Ridge keeps it as written)
    Components asked;
    bool found;
};

const NameCase kNames[] = {
    {"SIMDATA/MISC/TR1.TRI", {"SIMDATA", "MISC", "TR1.TRI"}, true},
    {"simdata/misc/tr1.tri", {"SIMDATA", "MISC", "TR1.TRI"}, true},
    {"simdata/misc/tr1.tri;1", {"SIMDATA", "MISC", "TR1.TRI"}, true},
    {"SimData/Misc/Tr1.Tri;1", {"simdata", "misc", "tr1.tri"}, true},
    {"SIMDATA/MISC/TR1.TRI;12", {"SIMDATA", "MISC", "TR1.TRI"}, true},
    {"SIMDATA/MISC/TR1.TRI;", {"SIMDATA", "MISC", "TR1.TRI"}, false},
    {"SIMDATA/MISC/TR1.TRI;A", {"SIMDATA", "MISC", "TR1.TRI"}, false},
    {"SIMDATA/MISC;1/TR1.TRI", {"SIMDATA", "MISC", "TR1.TRI"}, false},
    {"SIMDATA/MISC/TR1.TRI", {"SIMDATA", "MISC", "TR2.TRI"}, false},
    {"SIMDATA/MISC/TR1.TRI", {"SIMDATA", "TR1.TRI"}, false},
    {"SIMDATA/MISC/TR1.TRI", {"MISC", "TR1.TRI"}, false},
    {"SIMDATA/MISC/TR1.TRI", {"SIMDATA", "MISC"}, false},
    {"SIMDATA/MISC/TR1.TRI", {"SIMDATA", "MISC", "TR1.TRI", "X"}, false},
    {"SIMDATA/MISC/TR1.TRI", {"SIMDATA", "MISC", "TR1.TR"}, false},
    {"SIMDATA/MISC/TR1.TRI", {}, false},
};

TEST(ImageNames, FoundAsOnAMountedCd) {
    REQUIRE_ISO_WRITER();
    TempDir dir;
    const fs::path iso = dir.path() / "cd.iso";
    const std::vector<uint8_t> data = pattern(3000, 7);
    for (const NameCase& c : kNames) {
        write_file(iso, build_iso({{c.stored, data, false}}));
        const auto got = contents(iso, c.asked);
        EXPECT_EQ(got.has_value(), c.found) << c.stored;
        if (got) {
            EXPECT_EQ(*got, data) << c.stored;
        }
    }
}

TEST(ImageNames, ExactNameWinsElseTheFirstInOrder) {
    REQUIRE_ISO_WRITER();
    TempDir dir;
    const fs::path iso = dir.path() / "cd.iso";
    // Rock Ridge and Joliet names both keep the case as written.
    for (const image_test::IsoStyle style :
         {image_test::IsoStyle{.joliet = false}, image_test::IsoStyle{.rock_ridge = false}}) {
        write_file(iso, build_iso({{"A/x.tri", pattern(100, 2), false},
                                   {"A/X.TRI", pattern(100, 1), false},
                                   {"A/x.TRI", pattern(100, 3), false},
                                   {"b/T.DAT", pattern(100, 4), false},
                                   {"B/t.dat", pattern(100, 5), false}},
                                  style));
        EXPECT_EQ(contents(iso, {"A", "x.tri"}), pattern(100, 2));
        EXPECT_EQ(contents(iso, {"A", "X.TRI"}), pattern(100, 1));
        EXPECT_EQ(contents(iso, {"A", "x.TRI"}), pattern(100, 3));
        EXPECT_EQ(contents(iso, {"A", "X.tri"}), pattern(100, 1));  // "X.TRI" sorts first
        EXPECT_EQ(contents(iso, {"a", "x.tri"}), pattern(100, 2));
        // Component by component: the exact folder first, then in it the
        // exact file, else the first that matches.
        EXPECT_EQ(contents(iso, {"B", "t.dat"}), pattern(100, 5));
        EXPECT_EQ(contents(iso, {"b", "T.DAT"}), pattern(100, 4));
        EXPECT_EQ(contents(iso, {"b", "t.dat"}), pattern(100, 4));
        EXPECT_EQ(contents(iso, {"B", "x.dat"}), std::nullopt);
    }
}

// ---------------------------------------------------------------------------
// Trees of every shape, in every naming the writer has.

std::vector<IsoEntry> shaped_tree() {
    std::vector<IsoEntry> entries;
    std::string deep = "D1";
    for (int level = 2; level <= 12; ++level)
        deep += "/D" + std::to_string(level);
    entries.push_back({deep + "/DEEP.DAT", pattern(3000, 11), false});
    entries.push_back({"D1/D2/MID.DAT", pattern(10, 12), false});
    // Enough records for the directory to span several sectors.
    for (int i = 0; i < 400; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "MANY/F%04d.DAT", i);
        entries.push_back({name, pattern(static_cast<size_t>(i % 7) * 700, static_cast<uint32_t>(100 + i)), false});
    }
    entries.push_back({"lower/case/tr1.tri", pattern(4000, 13), false});
    entries.push_back({"Mixed/Case.Dat", pattern(2049, 14), false});
    entries.push_back({"NOEXT/README", pattern(5, 15), false});
    return entries;
}

TEST(ImageTree, EveryNamingServesDeepFoldersManyFilesAndLowerCaseNames) {
    REQUIRE_ISO_WRITER();
    const struct {
        const char* name;
        image_test::IsoStyle style;
    } styles[] = {
        {"rock ridge and joliet", {}},
        {"rock ridge", {.joliet = false}},
        {"joliet", {.rock_ridge = false}},
        {"bare", {.rock_ridge = false, .joliet = false}},
        {"bare, lower case kept", {.rock_ridge = false, .joliet = false, .lower_case = true}},
    };
    const std::vector<IsoEntry> entries = shaped_tree();
    TempDir dir;
    const fs::path iso = dir.path() / "cd.iso";
    for (const auto& style : styles) {
        write_file(iso, build_iso(entries, style.style));
        for (const IsoEntry& entry : entries) {
            EXPECT_EQ(contents(iso, split(entry.path)), entry.data) << style.name << ": " << entry.path;
        }
        EXPECT_EQ(contents(iso, {"lower", "case", "TR1.TRI"}), pattern(4000, 13)) << style.name;
        EXPECT_EQ(contents(iso, {"LOWER", "CASE", "tr1.tri"}), pattern(4000, 13)) << style.name;
        EXPECT_EQ(contents(iso, {"MANY", "F0400.DAT"}), std::nullopt) << style.name;
        EXPECT_EQ(contents(iso, {"D1", "D2", "D3"}), std::nullopt) << style.name << ": a folder is no file";
        EXPECT_EQ(contents(iso, {"D1", "MID.DAT"}), std::nullopt) << style.name;
    }
}

// A file of 100 MiB in a sparse image: the directory record of a small file
// is pointed at an extent past the written sectors and given the large size;
// the image is then extended without writing the space between.
TEST(ImageFile, HundredMebibyteFileIsReadWhereItLies) {
    REQUIRE_ISO_WRITER();
    constexpr uint64_t kSize = uint64_t{100} << 20;
    std::vector<uint8_t> image =
        build_iso({{"BIG/BIG.DAT", pattern(10, 1), false}}, {.rock_ridge = false, .joliet = false});
    const std::vector<uint8_t> name = {'B', 'I', 'G', '.', 'D', 'A', 'T', ';', '1'};
    const size_t record = find_bytes(image, name) - 33;
    ASSERT_LT(record + 33, image.size());
    const uint64_t extent = image.size() / 2048 + 16;
    const auto both_endian = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            image[at + i] = static_cast<uint8_t>(value >> (8 * i));
            image[at + 7 - i] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    both_endian(record + 2, static_cast<uint32_t>(extent));
    both_endian(record + 10, static_cast<uint32_t>(kSize));
    TempDir dir;
    const fs::path iso = dir.path() / "big.iso";
    write_file(iso, image);
    // Marks at the start, across a sector boundary deep inside, and at the end.
    const struct {
        uint64_t at;
        std::vector<uint8_t> bytes;
    } marks[] = {{0, pattern(100, 2)}, {kSize / 2 - 50, pattern(100, 3)}, {kSize - 100, pattern(100, 4)}};
    {
        std::fstream out(iso, std::ios::binary | std::ios::in | std::ios::out);
        for (const auto& mark : marks) {
            out.seekp(static_cast<std::streamoff>(extent * 2048 + mark.at));
            out.write(reinterpret_cast<const char*>(mark.bytes.data()),
                      static_cast<std::streamsize>(mark.bytes.size()));
        }
        ASSERT_TRUE(out.good());
    }
    ASSERT_EQ(fs::file_size(iso), extent * 2048 + kSize);

    auto file = open_image_file(iso, {"BIG", "BIG.DAT"});
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size(), kSize);
    for (const auto& mark : marks) {
        std::vector<uint8_t> got(mark.bytes.size());
        ASSERT_TRUE(file->seek(mark.at));
        ASSERT_EQ(file->read(got.data(), got.size()), got.size());
        EXPECT_EQ(got, mark.bytes) << mark.at;
    }
    // Front to back: the marks and zeros between them, then the end.
    ASSERT_TRUE(file->seek(0));
    std::vector<uint8_t> chunk(1 << 20);
    uint64_t total = 0;
    uint64_t nonzero = 0;
    for (size_t n; (n = file->read(chunk.data(), chunk.size())) > 0; total += n) {
        nonzero += static_cast<uint64_t>(std::count_if(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n),
                                                       [](uint8_t b) { return b != 0; }));
    }
    EXPECT_EQ(total, kSize);
    uint64_t marked = 0;
    for (const auto& mark : marks)
        marked += static_cast<uint64_t>(
            std::count_if(mark.bytes.begin(), mark.bytes.end(), [](uint8_t b) { return b != 0; }));
    EXPECT_EQ(nonzero, marked);
    // One byte cut off the image: the file no longer lies inside it.
    fs::resize_file(iso, extent * 2048 + kSize - 1);
    std::string problem;
    EXPECT_EQ(open_image_file(iso, {"BIG", "BIG.DAT"}, &problem), nullptr);
    EXPECT_NE(problem.find("past the end"), std::string::npos) << problem;
}

// Two directory records sharing one extent: the reader lists the second as a
// hard link to the first, and both names give the same bytes.
TEST(ImageNames, SecondNameOfOneExtent) {
    REQUIRE_ISO_WRITER();
    TempDir dir;
    std::vector<uint8_t> image =
        build_iso({{"MISC/TR1.TRI", pattern(5000, 1), false}, {"MISC/TR5.TRI", pattern(300, 5), false}},
                  {.rock_ridge = false, .joliet = false});
    const auto name = [](const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); };
    // A directory record: length, extended attribute length, extent (8 bytes),
    // data length (8 bytes), ..., name length at 32, name at 33.
    const size_t first = find_bytes(image, name("TR1.TRI;1")) - 33;
    const size_t second = find_bytes(image, name("TR5.TRI;1")) - 33;
    ASSERT_LT(second, image.size());
    std::memcpy(&image[second + 2], &image[first + 2], 16);
    const fs::path iso = dir.path() / "cd.iso";
    write_file(iso, image);
    EXPECT_EQ(contents(iso, {"MISC", "TR5.TRI"}), pattern(5000, 1));
    EXPECT_EQ(contents(iso, {"MISC", "TR1.TRI"}), pattern(5000, 1));
}

// ---------------------------------------------------------------------------
// Damaged images: not found, never a crash.

TEST(DamagedImage, IsNotFound) {
    REQUIRE_ISO_WRITER();
    const std::vector<uint8_t> iso = build_iso(sample_cd());
    const std::vector<uint8_t> raw = raw_image(iso, 1);
    const size_t tri_data = find_bytes(iso, pattern(64, 1));
    ASSERT_LT(tri_data, iso.size());
    const size_t raw_tri_data = find_bytes(raw, std::vector<uint8_t>(pattern(64, 1)));
    ASSERT_LT(raw_tri_data, raw.size());

    std::vector<uint8_t> sync_only(16, 0xFF);
    sync_only[0] = 0;
    sync_only[11] = 0;
    sync_only[15] = 1;
    std::vector<uint8_t> not_cd001 = iso;
    not_cd001[32769] = 'X';
    std::vector<uint8_t> mode_3 = raw;
    for (size_t s = 0; s < mode_3.size(); s += 2352)
        mode_3[s + 15] = 3;

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"short junk", pattern(100, 9)},
        {"junk", pattern(400000, 9)},
        {"zeros", std::vector<uint8_t>(400000, 0)},
        {"before the volume descriptor", std::vector<uint8_t>(iso.begin(), iso.begin() + 32768)},
        {"inside the volume descriptors", std::vector<uint8_t>(iso.begin(), iso.begin() + 34000)},
        {"inside the file's data", std::vector<uint8_t>(iso.begin(), iso.begin() + tri_data + 1000)},
        {"at the file's data", std::vector<uint8_t>(iso.begin(), iso.begin() + tri_data)},
        {"no CD001", not_cd001},
        {"raw, sync pattern only", sync_only},
        {"raw, inside the file's data", std::vector<uint8_t>(raw.begin(), raw.begin() + raw_tri_data + 1000)},
        {"raw, mode 3", mode_3},
    };
    TempDir dir;
    const fs::path image = dir.path() / "cd.img";
    for (const auto& c : cases) {
        write_file(image, c.bytes);
        std::string problem;
        EXPECT_EQ(open_image_file(image, kTri1, &problem), nullptr) << c.name;
        EXPECT_FALSE(problem.empty()) << c.name;
    }
    EXPECT_EQ(open_image_file(dir.path() / "missing.iso", kTri1), nullptr);
    EXPECT_EQ(open_image_file(dir.path(), kTri1), nullptr);
}

// Bytes of the volume descriptors and directories changed one at a time: the
// reader may find the file or not, but must stay in bounds (the sanitizer
// builds watch it) and serve no more than the image holds.
// The directory record of `name` (ISO 9660 name as stored, "TR1.TRI;1"):
// its name length byte stands just before the name, its length 33 bytes
// before; the path table's copy of a folder name has neither.
size_t find_record(const std::vector<uint8_t>& image, const std::string& name) {
    const std::vector<uint8_t> needle(name.begin(), name.end());
    for (size_t at = 0;; ++at) {
        at = static_cast<size_t>(
            std::search(image.begin() + static_cast<std::ptrdiff_t>(at), image.end(), needle.begin(), needle.end()) -
            image.begin());
        if (at >= image.size()) return image.size();
        if (at >= 33 && image[at - 1] == name.size() && image[at - 33] >= 33 + name.size()) return at - 33;
    }
}

void put_both_endian(std::vector<uint8_t>& image, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        image[at + i] = static_cast<uint8_t>(value >> (8 * i));
        image[at + 7 - i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// One field of one record made wrong: the file is not found and the reason
// says what was wrong.
TEST(DamagedImage, EachCheckOfTheRecordsHolds) {
    REQUIRE_ISO_WRITER();
    const std::vector<uint8_t> iso = build_iso(sample_cd(), {.rock_ridge = false, .joliet = false});
    const size_t file = find_record(iso, "TR1.TRI;1");
    const size_t folder = find_record(iso, "MISC");
    ASSERT_LT(file, iso.size());
    ASSERT_LT(folder, iso.size());
    const auto sectors = static_cast<uint32_t>(iso.size() / 2048);
    const struct {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        const char* problem;
    } cases[] = {
        {"file extent past the end", [&](auto& b) { put_both_endian(b, file + 2, sectors); }, "past the end"},
        {"file size past the end", [&](auto& b) { put_both_endian(b, file + 10, static_cast<uint32_t>(iso.size())); },
         "past the end"},
        {"folder extent past the end", [&](auto& b) { put_both_endian(b, folder + 2, sectors + 5); }, "past the end"},
        {"folder size past the end",
         [&](auto& b) { put_both_endian(b, folder + 10, static_cast<uint32_t>(iso.size())); }, "past the end"},
        {"record shorter than its header", [&](auto& b) { b[file] = 20; }, "wrong length"},
        {"record past the end of its folder",
         [&](auto& b) {
             const size_t start = (b[folder + 2] | b[folder + 3] << 8 | b[folder + 4] << 16) * size_t{2048};
             put_both_endian(b, folder + 10, static_cast<uint32_t>(file - start + 20));
         },
         "wrong length"},
        {"name past the record", [&](auto& b) { b[file + 32] = 200; }, "name runs past"},
        {"file in several extents", [&](auto& b) { b[file + 25] |= 0x80; }, "several extents"},
        {"interleaved file", [&](auto& b) { b[file + 26] = 1; }, "interleaved"},
        {"no primary descriptor", [&](auto& b) { b[16 * 2048] = 3; }, "primary volume descriptor"},
        {"sector size 512",
         [&](auto& b) {
             b[16 * 2048 + 128] = 0;
             b[16 * 2048 + 129] = 2;
         },
         "primary volume descriptor"},
        {"the file is a folder", [&](auto& b) { b[file + 25] |= 0x02; }, "no such file"},
        {"the folder is a file", [&](auto& b) { b[folder + 25] &= 0xFD; }, "no such file"},
        {"hidden as an associated file", [&](auto& b) { b[file + 25] |= 0x04; }, "no such file"},
    };
    TempDir dir;
    const fs::path image = dir.path() / "cd.iso";
    write_file(image, iso);
    ASSERT_EQ(contents(image, kTri1), pattern(5000, 1));
    for (const auto& c : cases) {
        std::vector<uint8_t> damaged = iso;
        c.damage(damaged);
        write_file(image, damaged);
        std::string problem;
        EXPECT_EQ(open_image_file(image, kTri1, &problem), nullptr) << c.name;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    }
}

TEST(DamagedImage, CorruptedBytesNeverCrash) {
    REQUIRE_ISO_WRITER();
    const std::vector<uint8_t> iso = build_iso(sample_cd(), {.joliet = false});
    TempDir dir;
    const fs::path image = dir.path() / "cd.iso";
    uint32_t x = 12345;
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> damaged = iso;
        for (int k = 0; k < 4; ++k) {
            x = x * 1103515245u + 12345u;
            const size_t at = 32768 + (x >> 8) % (40 * 2048);
            x = x * 1103515245u + 12345u;
            damaged[at] = static_cast<uint8_t>(x >> 16);
        }
        write_file(image, damaged);
        auto file = open_image_file(image, kTri1);
        if (file) {
            EXPECT_LE(file->size(), damaged.size());
        }
    }
}

// ---------------------------------------------------------------------------
// Cue sheets.

struct CueCase {
    const char* name;
    std::string sheet;
    bool found;
};

TEST(CueSheet, NamesTheImageBesideIt) {
    REQUIRE_ISO_WRITER();
    TempDir dir;
    fs::create_directories(dir.path() / "images" / "sub");
    const std::vector<uint8_t> image = raw_image(build_iso(sample_cd()), 1);
    write_file(dir.path() / "images" / "My Game.bin", image);
    write_file(dir.path() / "images" / "plain.bin", image);
    write_file(dir.path() / "images" / "sub" / "deep.bin", image);
    write_file(dir.path() / "images" / "lower.bin", image);
    write_text(dir.path() / "images" / "other.cue", "FILE \"plain.bin\" BINARY\n");
    const std::string absolute = (dir.path() / "images" / "plain.bin").string();
    const std::string bom = "\xEF\xBB\xBF";

    const CueCase cases[] = {
        {"quoted", "FILE \"My Game.bin\" BINARY\n  TRACK 01 MODE1/2352\n", true},
        {"unquoted", "FILE plain.bin BINARY\n", true},
        {"bom, crlf, comments, blanks, lower-case keyword",
         "\xEF\xBB\xBFREM made by hand\r\nCATALOG 0000000000000\r\n\t file  plain.bin  BINARY\r\n", true},
        // The byte order mark is not part of a FILE line that follows it at once;
        // only the first bytes of the sheet can be one.
        {"bom right before FILE", bom + "FILE \"plain.bin\" BINARY\n", true},
        {"bom inside the sheet", "REM\n" + bom + "FILE \"plain.bin\" BINARY\n", false},
        {"subfolder", "FILE \"sub/deep.bin\" BINARY\n", true},
        {"subfolder written with a backslash", "FILE \"sub\\deep.bin\" BINARY\n", true},
        {"another system's path, the file beside", "FILE \"C:\\cds\\plain.bin\" BINARY\n", true},
        {"another system's path, the file nowhere", "FILE \"C:\\cds\\gone.bin\" BINARY\n", false},
        {"absolute", "FILE \"" + absolute + "\" BINARY\n", true},
        {"name differs in case", "FILE \"LOWER.BIN\" BINARY\n", true},
        {"the first FILE line counts", "FILE \"missing.bin\" BINARY\nFILE \"plain.bin\" BINARY\n", false},
        {"missing", "FILE \"missing.bin\" BINARY\n", false},
        {"no FILE line", "REM nothing here\nTRACK 01 MODE1/2352\n", false},
        {"FILENAME is no FILE line", "FILENAME plain.bin\n", false},
        {"unterminated quote", "FILE \"plain.bin BINARY\n", false},
        {"empty name", "FILE \"\" BINARY\n", false},
        {"names a folder", "FILE \"sub\" BINARY\n", false},
        {"names a cue sheet", "FILE \"other.cue\" BINARY\n", false},
        {"names itself", "FILE \"game.cue\" BINARY\n", false},
        {"empty", "", false},
    };
    const fs::path cue = dir.path() / "images" / "game.cue";
    for (const CueCase& c : cases) {
        write_text(cue, c.sheet);
        const auto got = contents(cue, kTri1);
        EXPECT_EQ(got.has_value(), c.found) << c.name;
        if (got) {
            EXPECT_EQ(*got, pattern(5000, 1)) << c.name;
        }
    }
}

// ---------------------------------------------------------------------------
// Drive roots that are image files.

class DriveRoot : public testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_ISO_WRITER();
        iso_ = dir_.path() / "cd.iso";
        write_file(iso_, build_iso(sample_cd(), {.rock_ridge = false, .joliet = false}));
        for (const char* name : {"DRAVOSK_DRIVE_Q", "DRAVOSK_DRIVE_W", "WINEPREFIX"}) {
            saved_.push_back({name, common::environment_value(name)});
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_)
            common::set_environment(name, value);
    }
    TempDir dir_;
    fs::path iso_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DriveRoot, VariableNamingAnImage) {
    common::set_environment("DRAVOSK_DRIVE_Q", common::path_text(iso_));
    auto file = converter::open_source_path("Q:\\SIMDATA\\MISC\\TR1.TRI");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size(), 5000u);
    EXPECT_NE(converter::open_source_path("q:\\simdata\\trackfam\\tr1_001.fam"), nullptr);
    EXPECT_EQ(converter::open_source_path("Q:\\SIMDATA\\MISC\\TR9.TRI"), nullptr);
    EXPECT_EQ(converter::open_source_path("Q:\\SIMDATA\\MISC\\..\\MISC\\TR1.TRI"), nullptr);
    EXPECT_EQ(converter::open_source_path("Q:\\SIMDATA\\.\\MISC\\TR1.TRI"), nullptr);
    EXPECT_EQ(converter::open_source_path("Q:"), nullptr);
}

TEST_F(DriveRoot, WineDriveLinkedToAnImage) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the drive letters are the system's";
#endif
    common::set_environment("DRAVOSK_DRIVE_W", std::nullopt);
    const fs::path prefix = dir_.path() / "prefix";
    fs::create_directories(prefix / "dosdevices");
    fs::create_symlink(iso_, prefix / "dosdevices" / "w:");
    common::set_environment("WINEPREFIX", common::path_text(prefix));
    auto file = converter::open_source_path("w:\\SIMDATA\\MISC\\TR3.TRI");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size(), 150001u);
}

TEST_F(DriveRoot, FolderAndMissingRootsAreNoImages) {
    common::set_environment("DRAVOSK_DRIVE_Q", common::path_text(dir_.path()));
    EXPECT_EQ(converter::open_source_path("Q:\\SIMDATA\\MISC\\TR1.TRI"), nullptr);
    common::set_environment("DRAVOSK_DRIVE_Q", common::path_text(dir_.path() / "missing.iso"));
    EXPECT_EQ(converter::open_source_path("Q:\\SIMDATA\\MISC\\TR1.TRI"), nullptr);
}

TEST_F(DriveRoot, DamagedImageIsNotFound) {
    write_file(iso_, pattern(50000, 4));
    common::set_environment("DRAVOSK_DRIVE_Q", common::path_text(iso_));
    EXPECT_EQ(converter::open_source_path("Q:\\SIMDATA\\MISC\\TR1.TRI"), nullptr);
}

}  // namespace

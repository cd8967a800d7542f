// Writes the seed images of fuzz_cd_image into DIR: an ISO 9660 image of a
// small synthetic CD (written by xorriso, when it is installed), its raw
// forms, Nero images and CloneCD and Alcohol descriptors of it, cue sheets
// that name the raw image fuzz_cd_image keeps beside its input, and the heads
// of CHD and ECM images.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/converter/source/iso_fixture.h"
#include "tools/cdbuilder/cd_builder.h"
#include "tools/cdimages/cd_images.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::puts("Usage: make_image_seeds DIR");
        return 1;
    }
    const fs::path dir = fs::path(argv[1]) / "fuzz_cd_image";
    fs::create_directories(dir);
    image_test::write_text(dir / "cue", "FILE \"image.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    // track.bin beside the fuzzed image: a mode 1 track after a 150-sector pregap.
    image_test::write_text(dir / "cue_pregap",
                           "FILE \"track.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 00 00:00:00\n"
                           "    INDEX 01 00:02:00\n");
    image_test::write_text(dir / "cue_audio_first_cr",
                           "\xEF\xBB\xBF"
                           "FILE track.bin BINARY\r  TRACK 01 AUDIO\r    INDEX 01 00:00:00\r"
                           "  TRACK 02 MODE1/2352\r    INDEX 00 00:00:10\r    INDEX 01 00:02:00\r");
    image_test::write_text(dir / "cue_backslash",
                           "FILE \"C:\\cds\\track.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    PREGAP 00:02:00\r\n"
                           "    INDEX 01 00:02:00\r\n");
    image_test::write_text(dir / "ccd", "[CloneCD]\r\nVersion=3\r\n[TRACK 1]\r\nMODE=1\r\nINDEX 1=0\r\n");
    image_test::write_text(dir / "chd", std::string("MComprHD\0\0\0\x7C\0\0\0\x05", 16));
    image_test::write_text(dir / "ecm", std::string("ECM\0\xFC\xFF\xFF\xFF\x3F", 9));
    if (!image_test::have_iso_writer()) {
        std::fputs("make_image_seeds: xorriso is not installed, so no image seeds\n", stderr);
        return 0;
    }
    const fs::path tree = fs::path(argv[1]) / "image_tree";
    fs::remove_all(tree);
    cdbuilder::CdDesc cd;
    cd.tri[0] = cdbuilder::loop_track(1, 3, {0, 1});
    cdbuilder::write_cd(tree, cd);
    const auto iso = image_test::build_iso(image_test::tree_entries(tree), {.rock_ridge = false, .joliet = false});
    image_test::write_file(dir / "iso_rock_ridge_joliet", image_test::build_iso(image_test::tree_entries(tree)));
    image_test::write_file(dir / "iso", iso);
    image_test::write_file(dir / "raw1", image_test::raw_image(iso, 1));
    image_test::write_file(dir / "raw2", image_test::raw_image(iso, 2));
    fs::remove_all(tree);

    // Small files in trees of every naming, so that the fuzzer spends its
    // time on the volume descriptors and directory records.
    std::vector<image_test::IsoEntry> small = {
        {"SIMDATA/MISC/TR1.TRI", image_test::pattern(300, 1), false},
        {"SIMDATA/MISC/tr2.tri", image_test::pattern(20, 2), false},
        {"SIMDATA/TRACKFAM/TR1_001.FAM", image_test::pattern(50, 3), false},
        {"simdata/misc/TR1.TRI", image_test::pattern(40, 4), false},
    };
    for (int i = 0; i < 60; ++i)
        small.push_back({"SIMDATA/MISC/F" + std::to_string(i) + ".DAT", {}, false});
    const struct {
        const char* name;
        image_test::IsoStyle style;
    } styles[] = {
        {"small_bare", {.rock_ridge = false, .joliet = false}},
        {"small_rock_ridge", {.rock_ridge = true, .joliet = false}},
        {"small_joliet", {.rock_ridge = false, .joliet = true}},
        {"small_lower_case", {.rock_ridge = false, .joliet = false, .lower_case = true}},
    };
    for (const auto& s : styles) {
        const auto image = image_test::build_iso(small, s.style);
        image_test::write_file(dir / s.name, image);
        image_test::write_file(dir / (std::string(s.name) + "_raw2"), image_test::raw_image(image, 2));
    }
    // The containers and layouts of the small tree; the descriptors among them
    // name the images beside the fuzzed file.
    const auto image = image_test::build_iso(small, styles[0].style);
    const fs::path kinds = fs::path(argv[1]) / "image_kinds";
    for (const char* kind :
         {"raw-mode2-2336", "raw-mode1-2448", "raw-mode2-2448", "nrg-ner5", "nrg-nero", "nrg-ner5-2048", "alcohol"}) {
        const fs::path file = cdimages::write_image_kind(kinds, kind, image);
        std::error_code ignored;
        fs::copy_file(file, dir / (std::string("kind_") + kind), fs::copy_options::overwrite_existing, ignored);
    }
    fs::remove_all(kinds);
    return 0;
}

// Writes the seed images of fuzz_cd_image into DIR: an ISO 9660 image of a
// small synthetic CD, its raw 2352-byte forms, and a cue sheet.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/converter/image/iso_fixture.h"
#include "tools/cdbuilder/cd_builder.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::puts("Usage: make_image_seeds DIR");
        return 1;
    }
    const fs::path dir = fs::path(argv[1]) / "fuzz_cd_image";
    const fs::path tree = fs::path(argv[1]) / "image_tree";
    fs::remove_all(tree);
    cdbuilder::CdDesc cd;
    cd.tri[0] = cdbuilder::loop_track(1, 3, {0, 1});
    cdbuilder::write_cd(tree, cd);
    const auto iso = image_test::build_iso(image_test::tree_entries(tree), "!rockridge,!joliet");
    fs::create_directories(dir);
    image_test::write_file(dir / "iso", iso);
    image_test::write_file(dir / "raw1", image_test::raw_image(iso, 1));
    image_test::write_file(dir / "raw2", image_test::raw_image(iso, 2));
    image_test::write_text(dir / "cue", "FILE \"image.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    fs::remove_all(tree);
    return 0;
}

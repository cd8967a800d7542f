// make_cd_images ISO DIR [KIND...]: writes each image kind of the ISO 9660
// image ISO into DIR (all kinds when none is named) and prints, one a line,
// the kind and the file to give the converter.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/cdimages/cd_images.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("Usage: make_cd_images ISO DIR [KIND...]\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    std::vector<uint8_t> iso(in ? static_cast<size_t>(in.tellg()) : 0);
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(iso.data()), static_cast<std::streamsize>(iso.size())) || iso.empty()) {
        std::fprintf(stderr, "make_cd_images: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::string> kinds(argv + 3, argv + argc);
    if (kinds.empty()) kinds = cdimages::image_kinds();
    try {
        for (const std::string& kind : kinds)
            std::printf("%s %s\n", kind.c_str(), cdimages::write_image_kind(argv[2], kind, iso).string().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_cd_images: %s\n", error.what());
        return 1;
    }
    return 0;
}

// A CD image of arbitrary bytes through the image reader, asked for the first
// source file of a run: the probe of every sector layout, ISO 9660, cue
// sheets, Nero chunks, CloneCD and Alcohol descriptors, CHD and ECM
// signatures, all told apart by content. Beside the image lie small raw
// images of fixed bytes, which the descriptors among the inputs name
// (track.bin for cue sheets; image.img and image.mdf beside image.bin).
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/error.h"
#include "converter/source/cd_image.h"
#include "tools/cdimages/cd_images.h"

namespace {

void write(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// 20 sectors of 2048 bytes with a primary volume descriptor at sector 16 and
// the set's terminator after it, and nothing else: the probe takes it, and
// the ISO 9660 reader then looks at fixed bytes.
std::vector<uint8_t> tiny_volume() {
    std::vector<uint8_t> iso(20 * 2048, 0);
    const uint8_t primary[7] = {1, 'C', 'D', '0', '0', '1', 1};
    const uint8_t terminator[7] = {255, 'C', 'D', '0', '0', '1', 1};
    std::copy(primary, primary + 7, iso.begin() + 16 * 2048);
    std::copy(terminator, terminator + 7, iso.begin() + 17 * 2048);
    return iso;
}

const std::filesystem::path& image_path() {
    static const std::filesystem::path path = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("fuzz_cd_image_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        const std::vector<uint8_t> iso = tiny_volume();
        const auto raw = cdimages::sectors(iso, cdimages::SectorForm::mode1_2352, 150);
        const auto sub = cdimages::sectors(iso, cdimages::SectorForm::mode2_2448);
        write(dir / "track.bin", raw.data(), raw.size());
        write(dir / "image.img", raw.data(), raw.size());
        write(dir / "image.mdf", sub.data(), sub.size());
        return dir / "image.bin";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    write(image_path(), data, size);
    try {
        std::string problem;
        auto file = converter::open_image_file(image_path(), {"SIMDATA", "MISC", "TR1.TRI"}, &problem);
        // A file served lies inside the image (or the raw image beside it),
        // so it is read in full; a refusal always says why.
        if (file) {
            if (file->size() > std::max<size_t>(size, 200 * 2448)) __builtin_trap();
            std::vector<uint8_t> bytes(static_cast<size_t>(file->size()));
            if (file->read(bytes.data(), bytes.size()) != bytes.size()) __builtin_trap();
        } else if (problem.empty() || problem.find('\n') != std::string::npos) {
            __builtin_trap();
        }
    } catch (const common::FatalError&) {
    }
    return 0;
}

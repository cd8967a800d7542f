// A CD image of arbitrary bytes (ISO 9660, raw 2352-byte sectors or a cue
// sheet, told apart by content) through the image reader, asked for the first
// source file of a run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/error.h"
#include "converter/source/cd_image.h"

namespace {

const std::filesystem::path& image_path() {
    static const std::filesystem::path path = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("fuzz_cd_image_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        return dir / "image.bin";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(image_path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        auto file = converter::open_image_file(image_path(), {"SIMDATA", "MISC", "TR1.TRI"});
        // A file served lies inside the image, so it is read in full.
        if (file) {
            if (file->size() > size) __builtin_trap();
            std::vector<uint8_t> bytes(static_cast<size_t>(file->size()));
            if (file->read(bytes.data(), bytes.size()) != bytes.size()) __builtin_trap();
        }
    } catch (const common::FatalError&) {
    }
    return 0;
}

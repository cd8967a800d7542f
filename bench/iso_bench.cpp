// iso_bench: one lookup of SIMDATA/MISC/TR1.TRI in CD images of 16 MiB crafted
// to make a reader go over them again and again (tests/converter/source/
// crafted_iso.h), beside a sound image of the same size. Reports the sectors
// the lookup reads against the image's, whether the file was found or the
// image refused, and the wall-clock time of the whole lookup from the image
// file on disk: the median and the spread (min-max) of several runs.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/machine.h"
#include "converter/source/cd_image.h"
#include "converter/source/iso9660.h"
#include "tests/converter/source/crafted_iso.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kImageSize = uint64_t{16} << 20;
constexpr int kRuns = 7;

void write_image(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "iso_bench: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

}  // namespace

int main() {
    std::printf("iso_bench: %s, %s\n", bench::machine().c_str(), bench::compiler().c_str());
    std::printf("one lookup in a 16 MiB image (8192 sectors), %d runs from the file on disk\n\n", kRuns);
    std::printf("%-52s %14s  %-9s %10s %18s\n", "image", "sectors read", "result", "median ms", "min-max ms");
    const fs::path path = fs::temp_directory_path() / ("iso_bench-" + std::to_string(::getpid()) + ".iso");
    for (const auto& image : image_test::kCraftedKinds) {
        const image_test::CraftedImage crafted = image_test::crafted_image(image.kind, kImageSize);
        image_test::CountingInputFile counted(crafted.bytes);
        const converter::IsoLookup lookup = converter::find_iso_file(counted, crafted.path);
        write_image(path, crafted.bytes);
        std::vector<double> ms;
        bool found = false;
        for (int run = 0; run < kRuns; ++run) {
            const auto start = std::chrono::steady_clock::now();
            found = converter::open_image_file(path, crafted.path) != nullptr;
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(ms.begin(), ms.end());
        const std::string sectors =
            std::to_string(counted.sectors_read) + "/" + std::to_string(crafted.bytes.size() / 2048);
        std::printf("%-52s %14s  %-9s %10.2f %8.2f-%-9.2f\n", image.name, sectors.c_str(), found ? "found" : "refused",
                    ms[ms.size() / 2], ms.front(), ms.back());
        if (!lookup.file) std::printf("    %s\n", lookup.problem.c_str());
    }
    fs::remove(path);
    return 0;
}

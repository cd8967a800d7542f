// The work of one lookup in a CD image, counted in the sectors it reads: never
// more than the image holds and one sector, on sound images and on images
// crafted to make a reader go over them again and again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/source/iso9660.h"
#include "tests/converter/source/crafted_iso.h"
#include "tests/converter/source/iso_fixture.h"

namespace {

using image_test::CountingInputFile;

uint64_t sectors_of(const std::vector<uint8_t>& image) {
    return (image.size() + converter::kIsoSectorSize - 1) / converter::kIsoSectorSize;
}

TEST(IsoLookupBound, CraftedImagesReadNoMoreThanTheImage) {
    for (const uint64_t size : {uint64_t{64} << 10, uint64_t{2} << 20}) {
        for (const auto& c : image_test::kCraftedKinds) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes");
            const image_test::CraftedImage crafted = image_test::crafted_image(c.kind, size);
            CountingInputFile image(crafted.bytes);
            const converter::IsoLookup lookup = converter::find_iso_file(image, crafted.path);
            EXPECT_EQ(lookup.file.has_value(), crafted.found) << lookup.problem;
            EXPECT_LE(image.sectors_read, sectors_of(crafted.bytes) + 1);
            if (!crafted.found) {
                EXPECT_FALSE(lookup.problem.empty());
            }
        }
    }
}

// An image from an independent writer, with names long enough for Rock Ridge
// continuation areas and folders of many sectors: each lookup stays within
// the bound too.
TEST(IsoLookupBound, WrittenImageReadsNoMoreThanTheImage) {
    REQUIRE_ISO_WRITER();
    std::vector<image_test::IsoEntry> entries = {{"SIMDATA", {}, true}, {"SIMDATA/MISC", {}, true}};
    for (int i = 0; i < 300; ++i) {
        entries.push_back(
            {"SIMDATA/MISC/a-long-file-name-that-rock-ridge-keeps-whole-" + std::to_string(i) + std::string(60, 'x'),
             image_test::pattern(10, static_cast<uint32_t>(i)), false});
    }
    entries.push_back({"SIMDATA/MISC/TR1.TRI", image_test::pattern(5000, 1), false});
    for (const image_test::IsoStyle style :
         {image_test::IsoStyle{}, image_test::IsoStyle{.joliet = false}, image_test::IsoStyle{.rock_ridge = false}}) {
        const std::vector<uint8_t> iso = image_test::build_iso(entries, style);
        for (const std::vector<std::string>& path : {std::vector<std::string>{"SIMDATA", "MISC", "TR1.TRI"},
                                                     std::vector<std::string>{"simdata", "misc", "tr1.tri"},
                                                     std::vector<std::string>{"SIMDATA", "MISC", "TR2.TRI"}}) {
            CountingInputFile image(iso);
            const converter::IsoLookup lookup = converter::find_iso_file(image, path);
            EXPECT_EQ(lookup.file.has_value(), path[2] != "TR2.TRI") << path[2] << ": " << lookup.problem;
            EXPECT_LE(image.sectors_read, sectors_of(iso) + 1) << path[2];
        }
    }
}

}  // namespace

// Building the FAM files of the end-to-end tests.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/cdbuilder/cd_builder.h"

namespace driver_test {

// A texture record for `id`, with its directory entry.
inline void add_texture(cdbuilder::FamDesc& fam, int id, uint16_t width, uint16_t height, std::vector<uint8_t> pixels) {
    cdbuilder::FamRecord texture;
    texture.width = width;
    texture.height = height;
    texture.pixels = std::move(pixels);
    fam.records.push_back(std::move(texture));
    fam.entries.push_back({cdbuilder::texture_name(id), fam.records.size() - 1, 0});
}

// The palette record, with its "!pal" entry.
inline void add_palette(cdbuilder::FamDesc& fam, uint8_t value) {
    cdbuilder::FamRecord palette;
    palette.is_palette = true;
    palette.pixels.assign(384, value);
    fam.records.push_back(std::move(palette));
    fam.entries.push_back({{'!', 'p', 'a', 'l'}, fam.records.size() - 1, 0});
}

}  // namespace driver_test

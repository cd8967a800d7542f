// Reading a PNG back for the tests, through stb_image.
#pragma once

#include <cstdint>
#include <vector>

namespace trackview_test {

struct DecodedPng {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // row after row, 3 bytes a pixel
};

// A PNG as trackview writes it: 8-bit RGB, else not ok.
DecodedPng decode_png(const std::vector<uint8_t>& bytes);
// A PNG from another writer (a browser's screenshot), in whatever form, as RGB.
DecodedPng decode_png_as_rgb(const std::vector<uint8_t>& bytes);

}  // namespace trackview_test

// PNG encoding of a picture (8-bit RGB): stb_image_write's encoder with zlib's
// compress2 as its compressor.
#pragma once

#include <cstdint>
#include <vector>

#include "trackview/image.h"

namespace trackview {

std::vector<uint8_t> encode_png(const Image& image);

}  // namespace trackview

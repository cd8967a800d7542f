// PNG encoding of a picture (8-bit RGB) through libpng.
#pragma once

#include <cstdint>
#include <vector>

#include "trackview/image.h"

namespace trackview {

std::vector<uint8_t> encode_png(const Image& image);

}  // namespace trackview

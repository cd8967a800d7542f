#include "png_read.h"

#include <png.h>

#include <cstring>

namespace trackview_test {

DecodedPng decode_png(const std::vector<uint8_t>& bytes) {
    DecodedPng out;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return out;
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return out;
    }
    out.ok = true;
    return out;
}

}  // namespace trackview_test

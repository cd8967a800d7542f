#include "trackview/png_image.h"

#include <png.h>

#include <cstring>

#include "common/error.h"

namespace trackview {

std::vector<uint8_t> encode_png(const Image& image) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width());
    png.height = static_cast<png_uint_32>(image.height());
    png.format = PNG_FORMAT_RGB;
    const png_int_32 stride = static_cast<png_int_32>(image.width()) * 3;
    // Written once into a buffer of the largest size the encoding can take.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(png);
    std::vector<uint8_t> encoded(size);
    if (!png_image_write_to_memory(&png, encoded.data(), &size, 0, image.rgb().data(), stride, nullptr)) {
        const std::string why = png.message;
        png_image_free(&png);
        common::fail(common::format("Error : cannot encode the picture as PNG: %s.\n", why.c_str()));
    }
    encoded.resize(size);
    return encoded;
}

}  // namespace trackview

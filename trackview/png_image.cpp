#include "trackview/png_image.h"

// The web build has no zlib: there stb_image_write deflates by itself (the
// pictures are the same, their compressed bytes not).
#ifndef TRACKVIEW_STB_DEFLATE
#include <zlib.h>
#endif

#include <climits>
#include <cstdlib>
#include <memory>

#include "common/error.h"

#ifndef TRACKVIEW_STB_DEFLATE
namespace trackview {

namespace {

// The compressor stb_image_write calls for the image data: zlib at the level
// it asks for, into a buffer it frees with free().
unsigned char* zlib_compress(unsigned char* data, int data_len, int* out_len, int quality) {
    uLongf size = compressBound(static_cast<uLong>(data_len));
    auto* out = static_cast<unsigned char*>(std::malloc(size));
    if (out == nullptr) return nullptr;
    const int level = quality < 0 ? Z_DEFAULT_COMPRESSION : (quality > 9 ? 9 : quality);
    if (compress2(out, &size, data, static_cast<uLong>(data_len), level) != Z_OK || size > INT_MAX) {
        std::free(out);
        return nullptr;
    }
    *out_len = static_cast<int>(size);
    return out;
}

}  // namespace

}  // namespace trackview

#define STBIW_ZLIB_COMPRESS trackview::zlib_compress
#endif
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace trackview {

std::vector<uint8_t> encode_png(const Image& image) {
    // The encoder counts the filtered rows (a filter byte and 3 bytes a pixel)
    // in an int.
    const int64_t filtered = (int64_t{image.width()} * 3 + 1) * image.height();
    if (image.width() <= 0 || image.height() <= 0 || filtered > INT_MAX) {
        common::fail(
            common::format("Error : cannot encode a picture of %dx%d pixels as PNG.\n", image.width(), image.height()));
    }
    int size = 0;
    const std::unique_ptr<unsigned char, decltype(&std::free)> encoded(
        stbi_write_png_to_mem(image.rgb().data(), image.width() * 3, image.width(), image.height(), 3, &size),
        &std::free);
    if (!encoded) common::fail("Error : out of memory while encoding the picture as PNG.\n");
    return std::vector<uint8_t>(encoded.get(), encoded.get() + size);
}

}  // namespace trackview

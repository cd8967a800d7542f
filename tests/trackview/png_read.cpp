/*
 * Decodes PNG bytes held in memory into rows of 8-bit RGB through stb_image, whose implementation
 * is compiled privately into this file; both public functions share one helper and differ only in
 * whether the file's own form must match.
 */
#include "png_read.h"

#include <climits>
#include <cstdlib>
#include <memory>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace trackview_test {

namespace {

DecodedPng decode(const std::vector<uint8_t>& bytes, bool only_8_bit_rgb) {
    DecodedPng out;
    // stb_image takes the length as an int, so a larger size would not survive the casts below.
    if (bytes.size() > INT_MAX) return out;
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels)) return out;
    // The load below converts to three 8-bit channels whatever the file holds, so its own form has
    // to be asked for first.
    if (only_8_bit_rgb && (channels != 3 || stbi_is_16_bit_from_memory(bytes.data(), static_cast<int>(bytes.size())))) {
        return out;
    }
    const std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 3),
        &stbi_image_free);
    if (!pixels) return out;
    // Filled only after a successful load: a failure leaves ok false and the picture empty.
    out.width = width;
    out.height = height;
    out.rgb.assign(pixels.get(), pixels.get() + static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    out.ok = true;
    return out;
}

}  // namespace

// Only a file that is 8-bit RGB itself counts: trackview's writer makes no other.
DecodedPng decode_png(const std::vector<uint8_t>& bytes) {
    return decode(bytes, true);
}

DecodedPng decode_png_as_rgb(const std::vector<uint8_t>& bytes) {
    return decode(bytes, false);
}

}  // namespace trackview_test

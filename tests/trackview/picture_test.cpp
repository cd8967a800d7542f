/*
 * Checks drawing, the font, the PNG encoder, the map and the sheet by looking at single pixels.
 * Tracks and banks are built in memory, read by the library's own readers and rendered, and the
 * result is compared with colours and positions worked out from the inputs. Textures and palettes
 * are chosen so that a misplaced pixel or a wrong index changes a colour.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <tuple>

#include "fixtures.h"
#include "png_read.h"
#include "trackview/col_file.h"
#include "trackview/font.h"
#include "trackview/fsh_file.h"
#include "trackview/image.h"
#include "trackview/map_picture.h"
#include "trackview/png_image.h"
#include "trackview/sheet_picture.h"
#include "trackview/trk_file.h"

namespace {

using namespace trackview_test;
using trackview::Image;
using trackview::Rgb;

// Gives a colour the ordering that std::set needs.
std::tuple<int, int, int> key(Rgb c) {
    return {c.r, c.g, c.b};
}

// ---- Drawing -----------------------------------------------------------------

TEST(TrackviewDrawing, PolygonsSharingAnEdgeCoverEveryPixelOnce) {
    const Rgb red{255, 0, 0}, blue{0, 0, 255}, none{0, 0, 0};
    // The triangles get an image each: on a shared one the second would paint over the first, and
    // a pixel claimed by both would go unnoticed.
    Image a(40, 40, none), b(40, 40, none);
    const trackview::PixelPoint p0{5.25, 3.5}, p1{30.75, 6}, p2{28, 33.3}, p3{4, 30};
    const trackview::PixelPoint first[] = {p0, p1, p2};
    const trackview::PixelPoint second[] = {p0, p2, p3};
    trackview::fill_polygon(a, first, red);
    trackview::fill_polygon(b, second, blue);
    Image both(40, 40, none);
    // The same outline in one piece. The triangles meet along p0 to p2, so a gap or an overlap on
    // that diagonal shows up against this picture.
    const trackview::PixelPoint quad[] = {p0, p1, p2, p3};
    trackview::fill_polygon(both, quad, red);
    int painted = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const bool in_a = a.at(x, y) == red, in_b = b.at(x, y) == blue;
            EXPECT_FALSE(in_a && in_b) << x << "," << y;
            EXPECT_EQ(in_a || in_b, both.at(x, y) == red) << x << "," << y;
            painted += in_a || in_b;
        }
    }
    // The quadrilateral's area (671.6 by the shoelace formula), give or take its rim.
    EXPECT_NEAR(painted, 672, 15);
}

TEST(TrackviewDrawing, FarAwayAndBrokenCoordinatesAreClipped) {
    Image image(16, 16, {});
    // Far outside the range of int, where converting a double is undefined, so clipping has to
    // happen before the conversion. A loop stepping over the unclipped range would not finish
    // either.
    const double huge = 1e300;
    const trackview::PixelPoint big[] = {{-huge, -huge}, {huge, -huge}, {huge, huge}, {-huge, huge}};
    trackview::fill_polygon(image, big, {1, 2, 3});
    EXPECT_EQ(image.at(0, 0), (Rgb{1, 2, 3}));
    EXPECT_EQ(image.at(15, 15), (Rgb{1, 2, 3}));
    // Comparisons with NaN are false, so it can slip through range checks. The later shapes must
    // leave pixel (3, 3) in the colour of the first fill.
    const double nan = std::nan("");
    const trackview::PixelPoint broken[] = {{0, 0}, {nan, 4}, {8, 8}};
    trackview::fill_polygon(image, broken, {9, 9, 9});
    trackview::fill_disc(image, {nan, 3}, 4, {9, 9, 9});
    trackview::draw_line(image, {-huge, 0}, {huge, 8}, 1, {9, 9, 9});
    trackview::draw_text(image, -1000000, 2000000, "0000", 3, {9, 9, 9});
    EXPECT_EQ(image.at(3, 3), (Rgb{1, 2, 3}));
}

TEST(TrackviewFont, EveryCharacterOfTheNamesHasItsOwnGlyph) {
    const std::string chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!-.?";
    std::set<std::array<uint8_t, 7>> glyphs;
    for (char c : chars)
        glyphs.insert(trackview::glyph(c));
    // A set drops duplicates, so equal sizes mean that no two characters share a glyph.
    EXPECT_EQ(glyphs.size(), chars.size());
    EXPECT_EQ(trackview::glyph('p'), trackview::glyph('P'));
    // The number sign stands for a character without a glyph, which is drawn as a question mark.
    EXPECT_EQ(trackview::glyph('#'), trackview::glyph('?'));
    EXPECT_EQ(trackview::glyph(' '), (std::array<uint8_t, 7>{}));

    // "1" at scale 2: each lit font pixel is a 2 x 2 square.
    Image image(20, 20, {});
    // Seven font rows at scale 2 take 14 pixels, from row 4 to row 17, so the image's bottom edge
    // clips nothing and the count below is complete.
    trackview::draw_text(image, 3, 4, "1", 2, {7, 7, 7});
    int lit = 0, expected = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x)
            lit += image.at(x, y) == Rgb{7, 7, 7};
    }
    // A set bit in a row is one lit font pixel, hence four image pixels.
    for (uint8_t row : trackview::glyph('1'))
        expected += 4 * __builtin_popcount(row);
    EXPECT_EQ(lit, expected);
    EXPECT_EQ(trackview::text_width("0000", 2), 46);
}

TEST(TrackviewPng, EncodesThePixelsExactly) {
    // Unequal sides reveal a swapped width and height, and the odd pixel sits in the last place of
    // the last row.
    Image image(5, 3, {10, 20, 30});
    image.set(4, 2, {200, 100, 0});
    const auto decoded = decode_png(trackview::encode_png(image));
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.width, 5);
    EXPECT_EQ(decoded.height, 3);
    EXPECT_EQ(decoded.rgb, image.rgb());
}

// Pictures of every shape the rows can take, with flat areas, gradients and
// noise so that the encoder picks each of its row filters somewhere; the file
// is an 8-bit RGB PNG (signature, then IHDR with depth 8 and colour type 2).
TEST(TrackviewPng, EveryShapeDecodesToTheSamePixels) {
    const struct {
        int width;
        int height;
    } shapes[] = {{1, 1}, {1, 700}, {1024, 1}, {2, 2}, {257, 131}, {600, 400}};
    // State of a linear congruential generator with a fixed start, so the noise is the same in
    // each run. Unsigned arithmetic wraps by definition. The lowest byte is not used, as the low
    // bits of such a generator repeat after few steps.
    uint32_t x = 2024;
    for (const auto& shape : shapes) {
        Image image(shape.width, shape.height, {0, 0, 0});
        for (int py = 0; py < shape.height; ++py) {
            for (int px = 0; px < shape.width; ++px) {
                x = x * 1103515245u + 12345u;
                // Squares of 16 pixels in diagonal bands: pixel (40, 20) gives 2 + 1 = 3, so band
                // 0 and the flat colour. Rows thus pass through flat, gradient and noisy parts.
                const int band = (px / 16 + py / 16) % 3;
                const Rgb colour =
                    band == 0   ? Rgb{40, 80, 120}
                    : band == 1 ? Rgb{static_cast<uint8_t>(px), static_cast<uint8_t>(py), static_cast<uint8_t>(px + py)}
                                : Rgb{static_cast<uint8_t>(x >> 24), static_cast<uint8_t>(x >> 16),
                                      static_cast<uint8_t>(x >> 8)};
                image.set(px, py, colour);
            }
        }
        const std::vector<uint8_t> png = trackview::encode_png(image);
        // The signature takes 8 bytes and the IHDR chunk 25 (length, type, 13 of data, checksum).
        // Asserting this first keeps the fixed offsets below inside the vector.
        ASSERT_GT(png.size(), 33u);
        const uint8_t head[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
        EXPECT_TRUE(std::equal(std::begin(head), std::end(head), png.begin())) << shape.width << "x" << shape.height;
        // PNG stores numbers with the high byte first. The width is at 16, after the signature and
        // the chunk's length and type.
        const auto be32 = [&](size_t at) {
            return uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 | png[at + 3];
        };
        EXPECT_EQ(be32(16), static_cast<uint32_t>(shape.width));
        EXPECT_EQ(be32(20), static_cast<uint32_t>(shape.height));
        EXPECT_EQ(png[24], 8);
        EXPECT_EQ(png[25], 2);
        const auto decoded = decode_png(png);
        ASSERT_TRUE(decoded.ok) << shape.width << "x" << shape.height;
        EXPECT_EQ(decoded.width, shape.width);
        EXPECT_EQ(decoded.height, shape.height);
        EXPECT_TRUE(decoded.rgb == image.rgb()) << shape.width << "x" << shape.height;
    }
}

// ---- The map -----------------------------------------------------------------

const StraightTrack kTrack{.blocks = 2, .step = 256 * 40, .width_0_4 = 256 * 200, .width_5_9 = 256 * 100};

// Lengths in kTrack are in 256ths of a unit, so a step is 40 units and the sides are 200 and 100
// units wide.
trackview::TrkFile track_file() {
    return trackview::read_trk("T.TRK", straight_trk(kTrack));
}

std::set<std::tuple<int, int, int>> group_colours(int group) {
    std::set<std::tuple<int, int, int>> colours;
    for (int v = 0; v < 7; ++v)
        colours.insert(key(trackview::texture_colour(7 * group + v)));
    return colours;
}

struct Box {
    // Starts inside out, so the first pixel added sets all four limits. If none is added, x1 and
    // y1 stay at -1 and the position checks fail.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // inclusive
    void add(int x, int y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
};

TEST(TrackviewMap, PutsTheRoadWhereItIs) {
    const auto trk = track_file();
    // Without a bank the sides are painted in the colours of their texture numbers, which lets the
    // test tell them apart.
    const auto picture = trackview::render_map(trk, nullptr, nullptr, 256);
    const Image& image = picture.image;
    ASSERT_EQ(image.width(), 256);
    ASSERT_EQ(image.height(), 256);
    const auto side_0_4 = group_colours(0), side_5_9 = group_colours(1);
    ASSERT_EQ(side_0_4.size(), 7u);
    // A colour in both sets would make it impossible to say which side a pixel belongs to.
    for (const auto& c : side_0_4)
        ASSERT_EQ(side_5_9.count(c), 0u);

    // Found by looking at the pixels alone: the road is 600 x 300 units, fitted into
    // 240 pixels with an 8-pixel margin, x to the right and z upwards, so the
    // lanes 0..4 side (z from 0 to 200) lies above the lanes 5..9 side (z down to -100).
    Box a, b;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const auto c = key(image.at(x, y));
            if (side_0_4.count(c)) a.add(x, y);
            if (side_5_9.count(c)) b.add(x, y);
        }
    }
    // The scale is 240 / 600 = 0.4 pixels per unit, so 300 units become 120 pixels, centred from
    // 68 to 188. The sides meet 200 * 0.4 = 80 pixels below the top, at 148. Inclusive pixel rows
    // are therefore 68 to 147 and 148 to 187.
    EXPECT_NEAR(a.x0, 8, 1);
    EXPECT_NEAR(a.x1, 247, 1);
    EXPECT_NEAR(a.y0, 68, 1);
    EXPECT_NEAR(a.y1, 147, 1);
    EXPECT_NEAR(b.x0, 8, 5);  // the start marker covers the corner
    EXPECT_NEAR(b.x1, 247, 1);
    EXPECT_NEAR(b.y0, 148, 1);
    EXPECT_NEAR(b.y1, 187, 1);

    // Every pixel inside the road is road, every pixel outside it background, apart
    // from the start marker at road node 0.
    const auto start = picture.transform.to_pixel(0, 0);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            // Measures from the pixel's centre, hence the 0.5, and leaves out the surroundings of
            // the marker.
            if (std::hypot(x + 0.5 - start.x, y + 0.5 - start.y) < 6) continue;
            const auto c = key(image.at(x, y));
            const bool inside = x >= 9 && x <= 246 && y >= 69 && y <= 186;
            // Columns 7, 8, 247 and 248 and the matching rows belong to neither test, because
            // rounding at the road's rim may go either way. Rows 147 and 148 are likewise left
            // open between the two sides.
            const bool outside = x < 7 || x > 248 || y < 67 || y > 188;
            if (inside) {
                EXPECT_TRUE(side_0_4.count(c) || side_5_9.count(c)) << x << "," << y;
            }
            if (outside) {
                EXPECT_EQ(image.at(x, y), trackview::kMapBackground) << x << "," << y;
            }
            if (inside && y < 147) {
                EXPECT_TRUE(side_0_4.count(c)) << x << "," << y;
            }
            if (inside && y > 148) {
                EXPECT_TRUE(side_5_9.count(c)) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(image.at(static_cast<int>(start.x), static_cast<int>(start.y)), trackview::kMapStart);

    // The transform agrees with the pixels.
    const auto top_left = picture.transform.to_pixel(0, kTrack.width_0_4);
    // Fifteen steps of 40 units reach the far end, 600 units or 240 pixels right of the margin. z
    // grows upwards, so the negative side gives the larger y.
    const auto bottom_right = picture.transform.to_pixel(15.0 * kTrack.step, -kTrack.width_5_9);
    EXPECT_NEAR(top_left.x, 8, 1e-9);
    EXPECT_NEAR(top_left.y, 68, 1e-9);
    EXPECT_NEAR(bottom_right.x, 248, 1e-9);
    EXPECT_NEAR(bottom_right.y, 188, 1e-9);
}

TEST(TrackviewMap, ColoursByTheBankAndDrawsTheRoadNodes) {
    const auto trk = track_file();
    const auto col = trackview::read_col("T.COL", straight_col(kTrack));
    BankDesc desc;
    // A texture of one index has that palette colour as its mean however it is cut into bitmaps,
    // so the expected colours can be read straight from the palette.
    desc.textures.push_back({8, 8, std::vector<uint8_t>(64, 3), true});
    desc.textures.push_back({8, 8, std::vector<uint8_t>(64, 5), false});
    // The palette holds three bytes per colour, so colour 3 starts at byte 9 and colour 5 at byte
    // 15.
    desc.palette[9] = 10, desc.palette[10] = 200, desc.palette[11] = 30;   // colour 3
    desc.palette[15] = 200, desc.palette[16] = 10, desc.palette[17] = 30;  // colour 5
    const auto fsh = trackview::read_fsh("T.FSH", build_bank(desc));

    const auto picture = trackview::render_map(trk, &col, &fsh, 256);
    const auto& t = picture.transform;
    // Takes track coordinates in 256ths of a unit and truncates to the pixel that holds the point.
    auto at = [&](double x, double z) {
        const auto p = t.to_pixel(x, z);
        return picture.image.at(static_cast<int>(p.x), static_cast<int>(p.y));
    };
    // Halfway across the 200-unit side, then halfway across the 100-unit side, then 30 units, or
    // 12 pixels, beyond the road's edge.
    EXPECT_EQ(at(7.5 * kTrack.step, 100 * 256), (Rgb{10, 200, 30}));
    EXPECT_EQ(at(7.5 * kTrack.step, -50 * 256), (Rgb{200, 10, 30}));
    EXPECT_EQ(at(7.5 * kTrack.step, 230 * 256), trackview::kMapBackground);
    // Road node 10 sits on the centre line, on the row boundary at z = 0.
    const auto node = t.to_pixel(10.0 * kTrack.step, 0);
    // The node falls at y = 148, the border between rows 147 and 148, so the marker has to cover
    // the pixel on both sides of it.
    EXPECT_EQ(picture.image.at(static_cast<int>(node.x), static_cast<int>(node.y)), trackview::kMapNode);
    EXPECT_EQ(picture.image.at(static_cast<int>(node.x), static_cast<int>(node.y) - 1), trackview::kMapNode);
    EXPECT_EQ(at(0, 0), trackview::kMapStart);
}

TEST(TrackviewMap, ColoursOfTextureNumbersAndBitmaps) {
    std::set<std::tuple<int, int, int>> colours;
    // Ten groups of seven numbers, none sharing a colour with another.
    for (int t = 0; t < 70; ++t)
        colours.insert(key(trackview::texture_colour(t)));
    EXPECT_EQ(colours.size(), 70u);

    BankDesc desc;
    std::vector<uint8_t> source(8 * 8);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = i % 2 ? 2 : 0;
    desc.textures.push_back({8, 8, source, true});
    // Colour 2 starts at byte 6. Its blue of 21 halves to 10.5, so the expected 11 tells rounding
    // from truncation.
    desc.palette[6] = 100, desc.palette[7] = 50, desc.palette[8] = 21;
    const auto fsh = trackview::read_fsh("T.FSH", build_bank(desc));
    // Half the pixels black, half (100, 50, 21): the mean, rounded.
    EXPECT_EQ(trackview::mean_colour(fsh, fsh.bitmaps[11]), (Rgb{50, 25, 11}));
    EXPECT_EQ(trackview::mean_colour(fsh, fsh.bitmaps[0]), fsh.palette[1]);
}

// ---- The sheet ---------------------------------------------------------------

Rgb test_palette_colour(int c) {
    // Red equals the index and green its complement, so different indices give different colours:
    // index 8 is (8, 247, 56).
    return {static_cast<uint8_t>(c), static_cast<uint8_t>(255 - c), static_cast<uint8_t>((7 * c) % 256)};
}

// Hands the source pixels back through the parameter so that a test can work out what it should
// see. With x + 12y at most 95, the values run from 2 to 97 without a repeat, and a pixel taken
// from the wrong place has the wrong colour.
BankDesc one_texture_bank(std::vector<uint8_t>& source) {
    source.resize(12 * 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 12; ++x)
            source[y * 12 + x] = static_cast<uint8_t>((x + 12 * y) % 120 + 2);
    }
    BankDesc desc;
    desc.textures.push_back({12, 8, source, true});
    for (int c = 0; c < 128; ++c) {
        const Rgb colour = test_palette_colour(c);
        desc.palette[3 * c] = colour.r, desc.palette[3 * c + 1] = colour.g, desc.palette[3 * c + 2] = colour.b;
    }
    return desc;
}

TEST(TrackviewSheet, ShowsEveryBitmapThroughThePalette) {
    std::vector<uint8_t> source;
    const auto fsh = trackview::read_fsh("T.FSH", build_bank(one_texture_bank(source)));
    const auto sheet = trackview::render_sheet(fsh);
    // Eight fillers and the seven bitmaps made from the one texture.
    ASSERT_EQ(sheet.places.size(), 15u);
    const int s = sheet.scale;
    EXPECT_EQ(s, 4);

    // Bitmap 8, the half image for lanes 5..9: pixel (x, y) is source pixel (W - 1 - 2y, 2x).
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Example: pixel (1, 2) comes from source column 12 - 1 - 4 = 7 and row 2, index 31,
            // value 33. The loops inside check the whole scaled square, not just one point of it.
            const uint8_t value = source[(2 * x) * 12 + (12 - 1 - 2 * y)];
            for (int dy = 0; dy < s; ++dy) {
                for (int dx = 0; dx < s; ++dx) {
                    EXPECT_EQ(sheet.image.at(sheet.places[8].x + x * s + dx, sheet.places[8].y + y * s + dy),
                              test_palette_colour(value))
                        << x << "," << y;
                }
            }
        }
    }
    // Bitmap 14, the last strip of the full image: rows 9..11 of it, pixel (x, y) is source (W - 1 - (9 + y), x).
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 8; ++x) {
            // The strip's rows 0 to 2 read source columns 2 to 0, so the last column of the turned
            // image is the source's first. One sample in the middle of the scaled square is enough
            // here.
            const uint8_t value = source[x * 12 + (12 - 1 - (9 + y))];
            EXPECT_EQ(sheet.image.at(sheet.places[14].x + x * s + s / 2, sheet.places[14].y + y * s + s / 2),
                      test_palette_colour(value));
        }
    }
    // Every bitmap, every pixel, through the palette.
    for (size_t k = 0; k < fsh.bitmaps.size(); ++k) {
        const auto& bitmap = fsh.bitmaps[k];
        // The expected pixels come from the reader here, not from the source, which extends the
        // check to the fillers and the other strips.
        const auto pixels = fsh.pixels(bitmap);
        for (int y = 0; y < bitmap.height; ++y) {
            for (int x = 0; x < bitmap.width; ++x) {
                EXPECT_EQ(sheet.image.at(sheet.places[k].x + x * s + 1, sheet.places[k].y + y * s + 1),
                          test_palette_colour(pixels[y * bitmap.width + x]));
            }
        }
    }
    // Fillers in the first row, the group in a row of its own, in directory order.
    EXPECT_EQ(sheet.places[8].x, sheet.places[0].x);
    EXPECT_GT(sheet.places[8].y, sheet.places[0].y);
    for (int k = 1; k < 8; ++k)
        EXPECT_GT(sheet.places[k].x, sheet.places[k - 1].x);
    for (int k = 9; k < 15; ++k) {
        EXPECT_GT(sheet.places[k].x, sheet.places[k - 1].x);
        EXPECT_EQ(sheet.places[k].y, sheet.places[8].y);
    }
    // Each name under its bitmap: label pixels below the tallest bitmap, none above.
    for (size_t k = 0; k < 15; ++k) {
        int below = 0, above = 0;
        for (int y = sheet.places[k].y - 3; y < sheet.places[k].y + 40; ++y) {
            for (int x = sheet.places[k].x; x < sheet.places[k].x + 46; ++x) {
                // The window runs from 3 rows above the bitmap to 39 below its top. Rows from 8 *
                // s = 32 on count as below; label pixels over the bitmap itself count as above and
                // fail the test.
                if (sheet.image.at(x, y) != trackview::kSheetLabel) continue;
                (y >= sheet.places[k].y + 8 * s ? below : above)++;
            }
        }
        EXPECT_GT(below, 20) << k;
        EXPECT_EQ(above, 0) << k;
    }
    // The palette swatches.
    for (int c = 0; c < 128; ++c) {
        // Swatches stand 32 to a row and are sampled in the middle: colour 37 is in column 5 of
        // row 1.
        EXPECT_EQ(sheet.image.at(sheet.palette.x + (c % 32) * sheet.swatch + sheet.swatch / 2,
                                 sheet.palette.y + (c / 32) * sheet.swatch + sheet.swatch / 2),
                  test_palette_colour(c));
    }
}

TEST(TrackviewSheet, PixelsPastThePaletteShowAsMagenta) {
    BankDesc desc;
    // Index 200 lies past the 128 palette colours, so the sheet has to show its substitute colour
    // instead of looking one up.
    desc.textures.push_back({8, 8, std::vector<uint8_t>(64, 200), true});
    const auto fsh = trackview::read_fsh("T.FSH", build_bank(desc));
    const auto sheet = trackview::render_sheet(fsh);
    EXPECT_EQ(sheet.image.at(sheet.places[8].x, sheet.places[8].y), trackview::kNoPaletteColour);
}

}  // namespace

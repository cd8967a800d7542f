/*
 * Turns a track into a glTF 2.0 scene, either as one binary file or as JSON text with the data
 * embedded. build_document does the shared work: it groups the chosen polygons by bitmap, makes a
 * material and a primitive for each bitmap in use, adds line primitives for the road nodes, and
 * packs the numbers and PNG images into one binary buffer. The JSON pieces refer to one another by
 * position in their lists, so the order in which materials, accessors and buffer views are
 * appended is part of the result. The two encoders differ only in how they attach the buffer to
 * the JSON.
 */
#include "trackview/scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/error.h"
#include "common/le.h"
#include "trackview/image.h"
#include "trackview/map_picture.h"
#include "trackview/png_image.h"

namespace trackview {

using common::format;

namespace {

// The tags are stored with the low byte first: 0x46546C67 becomes the bytes 67 6C 54 46, which
// read "glTF".
constexpr uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr uint32_t kGlbVersion = 2;
constexpr uint32_t kJsonChunk = 0x4E4F534A;  // "JSON"
constexpr uint32_t kBinChunk = 0x004E4942;   // "BIN\0"
constexpr int kGlbHeaderSize = 12;
constexpr int kChunkHeaderSize = 8;
// Buffer views 0..3 hold the positions, normals, texture coordinates and
// indices; image i has view 4 + i.
constexpr int kFirstImageView = 4;

// glTF enumerations.
constexpr int kFloat = 5126;
constexpr int kUnsignedInt = 5125;
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
constexpr int kModeLines = 1;
constexpr int kModeLineStrip = 3;
constexpr int kModeTriangles = 4;
constexpr int kNearest = 9728;
constexpr int kLinearMipmapLinear = 9987;
constexpr int kClampToEdge = 33071;

// Colours of the lines, as linear base colour factors.
struct LineLook {
    const char* name;
    std::array<double, 3> colour;
};
constexpr LineLook kCentreLine = {"road nodes", {0.83, 0.51, 0.0}};
constexpr std::array<LineLook, 3> kFrameLines = {{
    {"up vectors", {0.05, 0.6, 0.05}},
    {"forward vectors", {0.05, 0.15, 0.9}},
    {"lateral vectors", {0.85, 0.05, 0.05}},
}};

// Nine significant digits are enough to bring back the same float, so the bounds in the JSON match
// the stored values exactly.
std::string number(float value) {
    return format("%.9g", static_cast<double>(value));
}

// Appends to the binary chunk; every part starts on a 4-byte boundary.
class BinaryChunk {
  public:
    size_t size() const { return out_.size(); }
    std::span<const uint8_t> data() const { return out_.data(); }
    // The bits are copied with memcpy because reading a float through a uint32_t pointer is
    // undefined behaviour.
    void f32(float value) {
        uint32_t bits;
        static_assert(sizeof bits == sizeof value);
        std::memcpy(&bits, &value, sizeof bits);
        out_.u32(bits);
    }
    void u32(uint32_t value) { out_.u32(value); }
    void bytes(std::span<const uint8_t> data) { out_.bytes(data); }
    // A size of 13 adds 3 zero bytes; the outer remainder turns the 4 of an already aligned size
    // into 0.
    void align() { out_.fill(0, (4 - out_.size() % 4) % 4); }

  private:
    common::ByteWriter out_;
};

// The vertex data of one primitive before it goes into the binary chunk.
struct Primitive {
    // The mode is a glTF drawing mode and the material an index into the document's material list.
    int mode = kModeTriangles;
    int material = 0;
    // x, y, z of each vertex; u, v of each vertex.
    std::vector<float> positions;
    std::vector<float> normals;     // empty for lines
    std::vector<float> tex_coords;  // empty for lines

    void add_position(const ScenePoint& p) { positions.insert(positions.end(), {p.x, p.y, p.z}); }
    size_t vertex_count() const { return positions.size() / 3; }
};

// Works in double and sums the raw cross products, so the larger triangle weighs more, and a quad
// with one collapsed triangle still gets its normal from the other. Pass corners already converted
// by scene_point: its mirrored z would otherwise leave the normal on the wrong side.
ScenePoint unit_normal(const std::array<ScenePoint, 4>& p) {
    // The sum of the two triangles' normals (0, 1, 2) and (0, 2, 3).
    auto sub = [](const ScenePoint& a, const ScenePoint& b) {
        return std::array<double, 3>{static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y,
                                     static_cast<double>(a.z) - b.z};
    };
    auto cross = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    const auto e1 = sub(p[1], p[0]), e2 = sub(p[2], p[0]), e3 = sub(p[3], p[0]);
    const auto n1 = cross(e1, e2), n2 = cross(e2, e3);
    const std::array<double, 3> n = {n1[0] + n2[0], n1[1] + n2[1], n1[2] + n2[2]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A polygon without area has no direction and gets straight up. The negated test also catches
    // a NaN length.
    if (!(length > 1e-12)) return {0, 1, 0};
    return {static_cast<float>(n[0] / length), static_cast<float>(n[1] / length), static_cast<float>(n[2] / length)};
}

// A bitmap as an RGB picture through the bank's palette.
Image bitmap_image(const FshFile& fsh, const FshBitmap& bitmap) {
    Image image(bitmap.width, bitmap.height, {0, 0, 0});
    const auto pixels = fsh.pixels(bitmap);
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x)
            image.set(x, y, palette_colour(fsh, pixels[static_cast<size_t>(y) * bitmap.width + x]));
    }
    return image;
}

std::string colour_factor(const std::array<double, 3>& c) {
    return format("[%.4g,%.4g,%.4g,1]", c[0], c[1], c[2]);
}

// glTF takes colour factors in linear light, while the map's colours are sRGB bytes, so each
// channel goes through the sRGB curve: 128 becomes about 0.216, not 0.5.
std::string srgb_factor(Rgb c) {
    auto linear = [](uint8_t v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return colour_factor({linear(c.r), linear(c.g), linear(c.b)});
}

// The high level is returned after the switch so that every path yields a name.
const char* lod_name(Lod lod) {
    switch (lod) {
        case Lod::kLow:
            return "low";
        case Lod::kMedium:
            return "medium";
        case Lod::kHigh:
            break;
    }
    return "high";
}

// The JSON still holds the %URI% placeholder in its buffer entry; each encoder must replace it
// once before writing. The binary part is padded to a multiple of 4 bytes.
struct Document {
    std::string json;
    std::vector<uint8_t> bin;
};

std::string join(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ",";
        text += items[i];
    }
    return text;
}

// Needs a track and a bank, while the road nodes are optional. The vertex data is collected in
// Primitive objects first and written to the binary chunk later, because each kind of attribute
// goes into one buffer view shared by all primitives. The JSON is put together last, when every
// index and the buffer's length are known.
Document build_document(const SceneInput& input) {
    const TrkFile& trk = *input.trk;
    const FshFile& fsh = *input.fsh;
    const PolygonRange range = lod_polygons(input.lod);

    // The polygons of each bitmap, in block order.
    struct PolygonRef {
        int32_t block;
        int polygon;
    };
    // The list is indexed by directory entry, so the primitives come out in directory order
    // whatever order the blocks use the bitmaps in.
    std::vector<std::vector<PolygonRef>> by_bitmap(fsh.bitmaps.size());
    for (int32_t b = 0; b < trk.block_count; ++b) {
        for (int i = range.first; i < range.first + range.count; ++i) {
            // Textures count from after the fillers, so -8 would still name entry 0. The sum is
            // widened before the range check so that it cannot overflow.
            const int64_t bitmap = int64_t{trk.blocks[b].polygons[i].texture} + kFillerCount;
            if (bitmap < 0 || bitmap >= static_cast<int64_t>(by_bitmap.size())) {
                common::fail(format("Error : block %d, polygon %d names bitmap %lld, which the bank lacks.\n", b, i,
                                    static_cast<long long>(bitmap)));
            }
            by_bitmap[static_cast<size_t>(bitmap)].push_back({b, i});
        }
    }

    // images, textures and pngs grow together, so one index serves all three. Materials also grow
    // for bitmaps without pixels, so a material's number can be higher than its image's.
    std::vector<std::string> images, textures, materials;
    std::vector<Primitive> road;
    std::vector<std::vector<uint8_t>> pngs;
    for (size_t bitmap_number = 0; bitmap_number < by_bitmap.size(); ++bitmap_number) {
        const auto& polygons = by_bitmap[bitmap_number];
        // Skipping unused bitmaps also ensures that no road primitive is empty; the bounds and the
        // highest index computed below rely on that.
        if (polygons.empty()) continue;
        const FshBitmap& bitmap = fsh.bitmaps[bitmap_number];
        const int material = static_cast<int>(materials.size());
        std::string look;
        if (bitmap.width > 0 && bitmap.height > 0) {
            const int image = static_cast<int>(images.size());
            pngs.push_back(encode_png(bitmap_image(fsh, bitmap)));
            // The view number is fixed here, long before the view exists. It holds because exactly
            // four views are made before the images and the images then follow in this order.
            images.push_back(format("{\"name\":\"%s\",\"mimeType\":\"image/png\",\"bufferView\":%d}",
                                    bitmap.name.c_str(), kFirstImageView + image));
            textures.push_back(format("{\"sampler\":0,\"source\":%d}", image));
            look = format("\"baseColorTexture\":{\"index\":%d}", image);
        } else {
            // A bitmap without pixels has no picture; its polygons keep the map's colour of their texture number.
            look = "\"baseColorFactor\":" +
                   srgb_factor(texture_colour(static_cast<int32_t>(bitmap_number) - kFillerCount));
        }
        // Both sides are drawn, so a polygon stays visible whichever way its corners run.
        materials.push_back(
            format("{\"name\":\"bitmap %s\",\"doubleSided\":true,\"pbrMetallicRoughness\":{%s,"
                   "\"metallicFactor\":0,\"roughnessFactor\":1}}",
                   bitmap.name.c_str(), look.c_str()));

        Primitive primitive;
        primitive.material = material;
        // Four corners of three coordinates each make 12 floats per polygon.
        primitive.positions.reserve(12 * polygons.size());
        for (const PolygonRef& ref : polygons) {
            const TrkPolygon& polygon = trk.blocks[ref.block].polygons[ref.polygon];
            // Polygons do not share vertices, even where their corners coincide, because each has
            // its own flat normal and its own texture corners.
            std::array<ScenePoint, 4> corners;
            for (int c = 0; c < 4; ++c) {
                const WorldPoint p = block_vertex_position(trk, ref.block, polygon.vertices[c] % kBlockVertexCount);
                corners[c] = scene_point(p.x, p.y, p.z);
            }
            const ScenePoint normal = unit_normal(corners);
            for (int c = 0; c < 4; ++c) {
                primitive.add_position(corners[c]);
                primitive.normals.insert(primitive.normals.end(), {normal.x, normal.y, normal.z});
                primitive.tex_coords.insert(primitive.tex_coords.end(), {kCornerTexCoords[c].u, kCornerTexCoords[c].v});
            }
        }
        road.push_back(std::move(primitive));
    }

    std::vector<Primitive> lines;
    if (input.col && !input.col->nodes.empty()) {
        const auto& nodes = input.col->nodes;
        Primitive centre;
        centre.mode = kModeLineStrip;
        centre.material = static_cast<int>(materials.size());
        // Back to node 0 at the end: the road is a loop.
        for (size_t n = 0; n <= nodes.size(); ++n) {
            const Point3& p = nodes[n % nodes.size()].position;
            centre.add_position(scene_point(p.x, p.y, p.z));
        }
        materials.push_back(
            format("{\"name\":\"%s\",\"pbrMetallicRoughness\":{\"baseColorFactor\":%s,"
                   "\"metallicFactor\":0,\"roughnessFactor\":1}}",
                   kCentreLine.name, colour_factor(kCentreLine.colour).c_str()));
        lines.push_back(std::move(centre));
        // The result is in source units per step of a vector component, so a component of 127
        // draws a line kFrameLineMetres long once scene_point has converted it.
        const double reach = kFrameLineMetres * kSourceUnitsPerMetre / 127.0;
        for (size_t axis = 0; axis < kFrameLines.size(); ++axis) {
            Primitive frame;
            // In this mode each pair of vertices is a separate segment, so every node contributes
            // its position and the tip of its vector.
            frame.mode = kModeLines;
            frame.material = static_cast<int>(materials.size());
            for (const ColRoadNode& node : nodes) {
                // The order up, forward, lateral must match kFrameLines, which supplies the name
                // and colour for the same axis number.
                const auto& v = axis == 0 ? node.up_vector : axis == 1 ? node.forward_vector : node.lateral_vector;
                const Point3& p = node.position;
                frame.add_position(scene_point(p.x, p.y, p.z));
                frame.add_position(scene_point(p.x + reach * v[0], p.y + reach * v[1], p.z + reach * v[2]));
            }
            materials.push_back(
                format("{\"name\":\"%s\",\"pbrMetallicRoughness\":{\"baseColorFactor\":%s,"
                       "\"metallicFactor\":0,\"roughnessFactor\":1}}",
                       kFrameLines[axis].name, colour_factor(kFrameLines[axis].colour).c_str()));
            lines.push_back(std::move(frame));
        }
    }

    // The binary chunk: all positions, all normals, all texture coordinates,
    // all indices, then the images; one buffer view for each of the four
    // vertex and index parts, one per image.
    BinaryChunk bin;
    std::vector<std::string> views, accessors;
    // Adds an accessor and returns its index. bounds is either empty or text that begins with a
    // comma, since it is placed straight after the type.
    auto accessor = [&](int view, size_t byte_offset, size_t count, const char* component_type, const char* type,
                        const std::string& bounds) {
        accessors.push_back(
            format("{\"bufferView\":%d,\"byteOffset\":%zu,\"componentType\":%s,\"count\":%zu,"
                   "\"type\":\"%s\"%s}",
                   view, byte_offset, component_type, count, type, bounds.c_str()));
        return static_cast<int>(accessors.size()) - 1;
    };
    const std::string float_type = format("%d", kFloat);
    const std::string index_type = format("%d", kUnsignedInt);

    struct PrimitiveAccessors {
        int position = -1, normal = -1, tex_coord = -1, indices = -1;
    };
    std::vector<PrimitiveAccessors> road_accessors(road.size()), line_accessors(lines.size());

    // Closes a part that has just been written: everything from start to the end of the chunk
    // becomes one view. The length is taken before the padding, so the view does not include the
    // filler bytes. A stride or target of 0 leaves that property out.
    auto view = [&](size_t start, int target, int stride) {
        std::string text = format("{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu", start, bin.size() - start);
        if (stride > 0) text += format(",\"byteStride\":%d", stride);
        if (target > 0) text += format(",\"target\":%d", target);
        views.push_back(text + "}");
        bin.align();
        return static_cast<int>(views.size()) - 1;
    };

    // One float attribute of one primitive, appended to the current view.
    auto put_attribute = [&](int view_index, size_t view_start, const std::vector<float>& values, int components,
                             const char* type, bool bounded) {
        // The offset is relative to the view, not to the whole chunk, so view_start must be the
        // chunk's size when the view's first attribute was written.
        const size_t offset = bin.size() - view_start;
        for (float v : values)
            bin.f32(v);
        std::string bounds;
        if (bounded) {
            // The bounds start from the first vertex, so values must hold at least one whenever
            // bounded is set. After that, i % components picks the axis.
            std::vector<float> low(values.begin(), values.begin() + components), high = low;
            for (size_t i = 0; i < values.size(); ++i) {
                low[i % components] = std::min(low[i % components], values[i]);
                high[i % components] = std::max(high[i % components], values[i]);
            }
            std::vector<std::string> lows, highs;
            for (int c = 0; c < components; ++c) {
                lows.push_back(number(low[c]));
                highs.push_back(number(high[c]));
            }
            bounds = ",\"min\":[" + join(lows) + "],\"max\":[" + join(highs) + "]";
        }
        // The count is in vertices: 12 floats with 3 components are 4 vertices.
        return accessor(view_index, offset, values.size() / components, float_type.c_str(), type, bounds);
    };

    // The accessors need the view's index before the view is appended, so it is taken from the
    // list's current size. No other view may be added until the matching view() call.
    const int position_view = static_cast<int>(views.size());
    size_t start = bin.size();
    for (size_t k = 0; k < road.size(); ++k)
        road_accessors[k].position = put_attribute(position_view, start, road[k].positions, 3, "VEC3", true);
    // The lines share the position view with the road, so their offsets continue after the last
    // road primitive.
    for (size_t k = 0; k < lines.size(); ++k)
        line_accessors[k].position = put_attribute(position_view, start, lines[k].positions, 3, "VEC3", true);
    // The stride is three 4-byte floats; the texture coordinates below use two, hence 8.
    view(start, kArrayBuffer, 12);

    const int normal_view = static_cast<int>(views.size());
    start = bin.size();
    // Lines have no normals or texture coordinates; those entries in line_accessors stay -1 and
    // are not written to the JSON.
    for (size_t k = 0; k < road.size(); ++k)
        road_accessors[k].normal = put_attribute(normal_view, start, road[k].normals, 3, "VEC3", false);
    view(start, kArrayBuffer, 12);

    const int tex_coord_view = static_cast<int>(views.size());
    start = bin.size();
    for (size_t k = 0; k < road.size(); ++k)
        road_accessors[k].tex_coord = put_attribute(tex_coord_view, start, road[k].tex_coords, 2, "VEC2", false);
    view(start, kArrayBuffer, 8);

    const int index_view = static_cast<int>(views.size());
    start = bin.size();
    for (size_t k = 0; k < road.size(); ++k) {
        // The offset is counted in bytes from the start of the index view.
        const size_t offset = bin.size() - start;
        const uint32_t quads = static_cast<uint32_t>(road[k].vertex_count() / 4);
        // Corners 0, 1, 2 and 0, 2, 3: the polygon's own order.
        for (uint32_t q = 0; q < quads; ++q) {
            // The indices begin at 0 in each primitive because its position accessor already
            // points at its own first vertex. The second quad gives 4, 5, 6, 4, 6, 7.
            for (uint32_t c : {0u, 1u, 2u, 0u, 2u, 3u})
                bin.u32(4 * q + c);
        }
        // Two quads have 12 indices, the highest being 7. With no quads at all, 4 * quads - 1
        // would wrap around.
        road_accessors[k].indices = accessor(index_view, offset, 6 * static_cast<size_t>(quads), index_type.c_str(),
                                             "SCALAR", format(",\"min\":[0],\"max\":[%u]", 4 * quads - 1));
    }
    view(start, kElementArrayBuffer, 0);

    // These must be the next views after the indices, in the order of pngs, to receive the numbers
    // already written into the image entries. Each is padded like the other parts, so the chunk
    // still ends on a 4-byte boundary.
    for (const auto& png : pngs) {
        start = bin.size();
        bin.bytes(png);
        view(start, 0, 0);
    }

    std::vector<std::string> road_primitives, line_primitives;
    for (size_t k = 0; k < road.size(); ++k) {
        const PrimitiveAccessors& a = road_accessors[k];
        road_primitives.push_back(
            format("{\"attributes\":{\"POSITION\":%d,\"NORMAL\":%d,\"TEXCOORD_0\":%d},"
                   "\"indices\":%d,\"material\":%d,\"mode\":%d}",
                   a.position, a.normal, a.tex_coord, a.indices, road[k].material, kModeTriangles));
    }
    for (size_t k = 0; k < lines.size(); ++k) {
        // Without an index accessor the vertices are used in the order they were added.
        line_primitives.push_back(format("{\"attributes\":{\"POSITION\":%d},\"material\":%d,\"mode\":%d}",
                                         line_accessors[k].position, lines[k].material, lines[k].mode));
    }

    std::string meshes = format("{\"name\":\"road, %s detail\",\"primitives\":[%s]}", lod_name(input.lod),
                                join(road_primitives).c_str());
    std::string nodes = "{\"name\":\"road\",\"mesh\":0}";
    std::string scene_nodes = "0";
    // Mesh 1 and node 1 exist only when there are road nodes; mesh 0 is the road in either case.
    if (!lines.empty()) {
        meshes += format(",{\"name\":\"road nodes and frames\",\"primitives\":[%s]}", join(line_primitives).c_str());
        nodes += ",{\"name\":\"road nodes\",\"mesh\":1}";
        scene_nodes += ",1";
    }

    Document doc;
    doc.json = "{\"asset\":{\"version\":\"2.0\",\"generator\":\"trackview scene\"},\"scene\":0,";
    doc.json += format("\"scenes\":[{\"name\":\"track\",\"nodes\":[%s]}],", scene_nodes.c_str());
    doc.json += "\"nodes\":[" + nodes + "],";
    doc.json += "\"meshes\":[" + meshes + "],";
    doc.json += "\"materials\":[" + join(materials) + "],";
    // glTF does not allow empty arrays, so with no picture in use these three properties are left
    // out altogether.
    if (!images.empty()) {
        doc.json += "\"textures\":[" + join(textures) + "],";
        doc.json += "\"images\":[" + join(images) + "],";
        // Nearest magnification keeps the pixels sharp close up, and clamping stops a bitmap's
        // opposite edge from showing at its border.
        doc.json += format("\"samplers\":[{\"magFilter\":%d,\"minFilter\":%d,\"wrapS\":%d,\"wrapT\":%d}],", kNearest,
                           kLinearMipmapLinear, kClampToEdge, kClampToEdge);
    }
    doc.json += "\"accessors\":[" + join(accessors) + "],";
    doc.json += "\"bufferViews\":[" + join(views) + "],";
    // The doubled percent signs come out of format as %URI%, right after the length. That spot
    // takes either nothing or a further property with its leading comma.
    doc.json += format("\"buffers\":[{\"byteLength\":%zu%%URI%%}]}", bin.size());
    doc.bin.assign(bin.data().begin(), bin.data().end());
    return doc;
}

// The buffer entry is the last thing in the JSON, so the search runs from the end. The placeholder
// must be present, because replace throws when it is given npos.
void replace_uri(std::string& json, const std::string& uri) {
    const std::string placeholder = "%URI%";
    json.replace(json.rfind(placeholder), placeholder.size(), uri);
}

std::string base64(std::span<const uint8_t> data) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Every started group of three bytes becomes four characters.
    text.reserve((data.size() + 2) / 3 * 4);
    for (size_t i = 0; i < data.size(); i += 3) {
        const uint32_t a = data[i];
        const uint32_t b = i + 1 < data.size() ? data[i + 1] : 0;
        const uint32_t c = i + 2 < data.size() ? data[i + 2] : 0;
        // Missing bytes at the end count as zero here and are marked with '=' below: the single
        // byte 4D becomes "TQ==".
        const uint32_t triple = (a << 16) | (b << 8) | c;
        text += kDigits[(triple >> 18) & 63];
        text += kDigits[(triple >> 12) & 63];
        text += i + 1 < data.size() ? kDigits[(triple >> 6) & 63] : '=';
        text += i + 2 < data.size() ? kDigits[triple & 63] : '=';
    }
    return text;
}

}  // namespace

// The match is exact, including case; anything else, an empty text too, gives no value.
std::optional<Lod> parse_lod(std::string_view text) {
    if (text == "high") return Lod::kHigh;
    if (text == "medium") return Lod::kMedium;
    if (text == "low") return Lod::kLow;
    return std::nullopt;
}

// The result is a first polygon and a count, not an end: low covers 0 to 19, medium 20 to 59, and
// high runs from kFirstHighDetailPolygon to the end of the block.
PolygonRange lod_polygons(Lod lod) {
    switch (lod) {
        case Lod::kLow:
            return {0, 20};
        case Lod::kMedium:
            return {20, 40};
        case Lod::kHigh:
            break;
    }
    return {kFirstHighDetailPolygon, kBlockPolygonCount - kFirstHighDetailPolygon};
}

// Negating z switches the handedness of the axes, so the direction that points up on the map
// becomes glTF's -z. The division is done in double and only the result is narrowed to float.
ScenePoint scene_point(double x, double y, double z) {
    return {static_cast<float>(x / kSourceUnitsPerMetre), static_cast<float>(y / kSourceUnitsPerMetre),
            static_cast<float>(-z / kSourceUnitsPerMetre)};
}

// Writes a 12-byte file header and then two chunks, JSON before binary, each with an 8-byte header
// of length and type.
std::vector<uint8_t> encode_scene_glb(const SceneInput& input) {
    Document doc = build_document(input);
    // A binary file's buffer has no URI; that is how a reader knows to take it from the binary
    // chunk.
    replace_uri(doc.json, "");
    // Chunks must end on a 4-byte boundary, and JSON may be padded with spaces: 1001 bytes gain 3.
    // This has to come before the sizes are taken, since the stored length includes the padding.
    doc.json.append((4 - doc.json.size() % 4) % 4, ' ');
    const size_t bin_size = doc.bin.size();  // already a multiple of 4
    // With 1004 bytes of JSON and 5000 of data this is 12 + 8 + 1004 + 8 + 5000 = 6032.
    const size_t total = kGlbHeaderSize + kChunkHeaderSize + doc.json.size() + kChunkHeaderSize + bin_size;
    // The check comes before the casts below, which would silently cut a larger size to 32 bits.
    if (total > std::numeric_limits<uint32_t>::max()) {
        common::fail("Error : the scene does not fit the 4 GiB of a binary glTF file.\n");
    }
    common::ByteWriter out(total);
    out.u32(kGlbMagic);
    out.u32(kGlbVersion);
    out.u32(static_cast<uint32_t>(total));
    out.u32(static_cast<uint32_t>(doc.json.size()));
    out.u32(kJsonChunk);
    out.text(doc.json);
    out.u32(static_cast<uint32_t>(bin_size));
    out.u32(kBinChunk);
    out.bytes(doc.bin);
    return {out.data().begin(), out.data().end()};
}

// Embeds the buffer as a base64 data URI, so the text needs no second file but holds the data at
// about four thirds of its size. The byteLength in the JSON remains that of the raw bytes.
std::string encode_scene_gltf(const SceneInput& input) {
    Document doc = build_document(input);
    replace_uri(doc.json, ",\"uri\":\"data:application/octet-stream;base64," + base64(doc.bin) + "\"");
    return doc.json + "\n";
}

}  // namespace trackview

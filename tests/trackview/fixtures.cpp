#include "fixtures.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace trackview_test {

namespace {

class Out {
  public:
    void u8(int v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void i16(int v) {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void i32(int64_t v) {
        const uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            u8((u >> (8 * i)) & 0xFF);
    }
    void text(const std::string& s) {
        for (char c : s)
            u8(static_cast<uint8_t>(c));
    }
    void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
    std::vector<uint8_t> bytes;
};

// Strip table of a block: start row base, end row base, variant, record.
struct Strip {
    int start, end, variant, record;
};
constexpr Strip kStripTable[14] = {
    {11, 22, 0, 0}, {22, 0, 0, 1},  {11, 33, 2, 0}, {33, 22, 1, 0}, {22, 44, 2, 1}, {44, 0, 1, 1},  {11, 55, 6, 0},
    {55, 33, 5, 0}, {33, 66, 4, 0}, {66, 22, 3, 0}, {22, 77, 6, 1}, {77, 44, 5, 1}, {44, 88, 4, 1}, {88, 0, 3, 1},
};
constexpr int kFirstPoint[10] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10};
constexpr int kSecondPoint[10] = {1, 2, 3, 4, 5, 0, 6, 7, 8, 9};
constexpr int kLaneFlags[10] = {1, 1, 1, 0, 0, 1, 1, 1, 0, 0};
// Block node of each vertex row.
constexpr int kRowNode[9] = {8, 0, 4, 2, 6, 1, 3, 5, 7};

}  // namespace

void put_i32(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
    const uint32_t u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<uint8_t>(u >> (8 * i));
}

void put_i16(std::vector<uint8_t>& bytes, size_t offset, int16_t value) {
    const uint16_t u = static_cast<uint16_t>(value);
    bytes.at(offset) = static_cast<uint8_t>(u);
    bytes.at(offset + 1) = static_cast<uint8_t>(u >> 8);
}

int32_t get_i32(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(bytes.at(offset + i)) << (8 * i);
    return static_cast<int32_t>(u);
}

std::vector<uint8_t> build_trk(const TrkDesc& desc) {
    const int b_count = static_cast<int>(desc.blocks.size());
    const int s_count = (b_count + 7) / 8;
    Out out;
    out.text("TRAC");
    for (int v : {22, 0xE000, 0x2000, 0x30000, 0x38000, s_count, b_count})
        out.i32(v);
    for (int s = 0; s < s_count; ++s)
        out.i32(32 + 4 * s_count + 14 * b_count + 24812 * s);
    for (const Point& p : desc.reference_points) {
        out.i32(p.x);
        out.i32(p.y);
        out.i32(p.z);
    }
    for (int b = 0; b < b_count; ++b)
        out.i16(b / 8);
    for (int b = 0; b < b_count; ++b) {
        if (b % 8 == 0) {
            const int n = std::min(8, b_count - b);
            out.i32(44 + 3096 * n);
            out.i32(n);
            out.i32(0);
            for (int j = 0; j < 8; ++j)
                out.i32(j < n ? 44 + 3096 * j : 0);
        }
        const size_t block_start = out.bytes.size();
        const Point& r = desc.reference_points[b];
        const int64_t d = 0x800000;
        out.i32(3096);
        out.i32(3096);
        out.i16(4);
        out.i16(8 * b);
        out.i32(b);
        for (auto [sx, sz] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{1, 1}, std::pair{-1, 1}}) {
            out.i32(r.x + sx * d);
            out.i32(r.y);
            out.i32(r.z + sz * d);
        }
        out.i32(1738);
        for (int v : {11, 22, 44, 88})
            out.i16(v);
        for (int v : {20, 40, 80})
            out.i32(v);
        for (const Vertex& v : desc.blocks[b].vertices) {
            out.i16(v.x);
            out.i16(v.y);
            out.i16(v.z);
        }
        for (const Strip& strip : kStripTable) {
            for (int lane = 0; lane < 10; ++lane) {
                out.i16(desc.blocks[b].texture_bases[strip.record][lane] + strip.variant);
                out.i16(-1);
                out.u8(strip.end + kSecondPoint[lane]);
                out.u8(strip.end + kFirstPoint[lane]);
                out.u8(strip.start + kFirstPoint[lane]);
                out.u8(strip.start + kSecondPoint[lane]);
            }
        }
        for (int v : {1818, 1986, 2056, 2128})
            out.i32(v);
        out.i32(168);
        out.i16(5);
        out.i16(80);
        for (int i = 0; i < 80; ++i) {
            out.u8(i);
            out.u8(kLaneFlags[i % 10]);
        }
        out.i32(70);
        out.i16(4);
        out.i16(31);
        out.i16(b);
        for (int k = 1; k <= 15; ++k) {
            out.i16((b + k) % b_count);
            out.i16(((b - k) % b_count + b_count) % b_count);
        }
        out.i32(72);
        out.i16(6);
        out.i16(8);
        for (int k = 0; k < 8; ++k) {
            for (int v : {10 * k, 0, 10, 2, 255, 255, 255, 255})
                out.u8(v);
        }
        out.i32(968);
        out.i16(13);
        out.i16(80);
        for (int i = 0; i < 80; ++i) {
            for (int v : {0, 32760, 0, 32760, 0, 0})
                out.i16(v);
        }
        if (out.bytes.size() - block_start != 3096) return {};  // a fixture fault: the tests see an empty file
    }
    return out.bytes;
}

Point straight_track_node(const StraightTrack& track, int node) {
    return {node * track.step, 0, 0};
}

TrkDesc straight_track(const StraightTrack& track) {
    TrkDesc desc;
    auto point = [&](int node, int k) {
        Point p = straight_track_node(track, node);
        if (k >= 1 && k <= 5) p.z = k * (track.width_0_4 / 5);
        if (k >= 6) p.z = -(k - 5) * (track.width_5_9 / 5);
        return p;
    };
    for (int b = 0; b < track.blocks; ++b)
        desc.reference_points.push_back(straight_track_node(track, 8 * b + 4));
    for (int b = 0; b < track.blocks; ++b) {
        TrkBlockDesc block;
        for (int row = 0; row < 9; ++row) {
            // Row 0 is the next block's first row, relative to the next block's reference point.
            const int next = (b + 1) % track.blocks;
            const int node = row == 0 ? 8 * next : 8 * b + kRowNode[row];
            const Point& r = desc.reference_points[row == 0 ? next : b];
            for (int k = 0; k < 11; ++k) {
                const Point p = point(node, k);
                block.vertices[11 * row + k] = {static_cast<int16_t>((p.x - r.x) / 256),
                                                static_cast<int16_t>((p.y - r.y) / 256),
                                                static_cast<int16_t>((p.z - r.z) / 256)};
            }
        }
        for (int record = 0; record < 2; ++record) {
            for (int lane = 0; lane < 10; ++lane)
                block.texture_bases[record][lane] = lane < 5 ? 0 : 7;
        }
        desc.blocks.push_back(block);
    }
    return desc;
}

std::vector<uint8_t> build_col(const std::vector<Point>& node_positions, int texture_entries) {
    const int n = static_cast<int>(node_positions.size());
    Out out;
    out.text("COLL");
    out.i32(11);
    out.i32(40 + 10 * texture_entries + 36 * n);
    out.i32(2);
    out.i32(8);
    out.i32(16 + 10 * texture_entries);
    out.i32(8 + 10 * texture_entries);
    out.i16(2);
    out.i16(texture_entries);
    for (int i = 0; i < texture_entries; ++i) {
        out.i32(8 + i);
        out.zeros(6);
    }
    out.i32(8 + 36 * n);
    out.i16(15);
    out.i16(n);
    for (int i = 0; i < n; ++i) {
        out.i32(node_positions[i].x);
        out.i32(node_positions[i].y);
        out.i32(node_positions[i].z);
        for (int v : {0, 127, 0, 127, 0, 0, 0, 0, -127})
            out.u8(v & 0xFF);
        out.u8(0);
        out.i16(i / 8);
        out.i16(960);
        out.i16(12);
        out.i16(34);
        out.i16(4369);
        out.i32(2827);
    }
    return out.bytes;
}

std::array<BitmapDesc, 7> texture_group(int w, int h, const std::vector<uint8_t>& source, bool lanes_5_9) {
    auto s = [&](int x, int y) { return source.at(static_cast<size_t>(y) * w + x); };
    auto fix = [](uint8_t v) { return v == 0xFF ? uint8_t{1} : v; };
    const int hw = h >> 1, hh = w >> 1, q = w >> 2;
    std::vector<uint8_t> half(static_cast<size_t>(hw) * hh), full(static_cast<size_t>(h) * 4 * q);
    for (int y = 0; y < hh; ++y) {
        for (int x = 0; x < hw; ++x)
            half[y * hw + x] = fix(lanes_5_9 ? s(w - 1 - 2 * y, 2 * x) : s(2 * y, h - 1 - 2 * x));
    }
    for (int y = 0; y < 4 * q; ++y) {
        for (int x = 0; x < h; ++x)
            full[y * h + x] = fix(lanes_5_9 ? s(w - 1 - y, x) : s(y, h - 1 - x));
    }
    auto slice = [](const std::vector<uint8_t>& image, int width, int first_row, int rows) {
        BitmapDesc b{static_cast<uint16_t>(width), static_cast<uint16_t>(rows), {}};
        b.pixels.assign(image.begin() + static_cast<std::ptrdiff_t>(first_row) * width,
                        image.begin() + static_cast<std::ptrdiff_t>(first_row + rows) * width);
        return b;
    };
    return {slice(half, hw, 0, hh), slice(half, hw, 0, q),    slice(half, hw, q, q),   slice(full, h, 0, q),
            slice(full, h, q, q),   slice(full, h, 2 * q, q), slice(full, h, 3 * q, q)};
}

std::vector<uint8_t> build_fsh(const FshDesc& desc) {
    std::vector<BitmapDesc> bitmaps(8, BitmapDesc{8, 8, std::vector<uint8_t>(64, 1)});
    for (const auto& group : desc.groups)
        bitmaps.insert(bitmaps.end(), group.begin(), group.end());
    const int n = static_cast<int>(bitmaps.size());
    size_t size = 16 + 8 * (n + 1) + 400;
    for (const BitmapDesc& b : bitmaps)
        size += 16 + b.pixels.size();
    Out out;
    out.text("SHPI");
    out.i32(static_cast<int64_t>(size));
    out.i32(n + 1);
    out.text("GIMX");
    size_t position = 16 + 8 * (n + 1);
    for (int k = 0; k < n; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d", k);
        out.text(name);
        out.i32(static_cast<int64_t>(position));
        position += 16 + bitmaps[k].pixels.size();
    }
    out.text("!pal");
    out.i32(static_cast<int64_t>(position));
    for (const BitmapDesc& b : bitmaps) {
        out.u8(0x7B);
        out.zeros(3);
        out.i16(b.width);
        out.i16(b.height);
        out.zeros(8);
        out.bytes.insert(out.bytes.end(), b.pixels.begin(), b.pixels.end());
    }
    out.u8(0x24);
    out.zeros(3);
    out.i16(128);
    out.i16(1);
    out.i16(128);
    out.zeros(6);
    out.bytes.insert(out.bytes.end(), desc.palette.begin(), desc.palette.end());
    return out.bytes;
}

std::vector<uint8_t> literal_qfs(const std::vector<uint8_t>& data) {
    Out out;
    out.u8(0x10);
    out.u8(0xFB);
    out.u8((data.size() >> 16) & 0xFF);
    out.u8((data.size() >> 8) & 0xFF);
    out.u8(data.size() & 0xFF);
    size_t at = 0;
    while (data.size() - at >= 4) {
        const size_t n = std::min<size_t>((data.size() - at) / 4 - 1, 27);
        out.u8(static_cast<int>(0xE0 + n));
        out.bytes.insert(out.bytes.end(), data.begin() + at, data.begin() + at + 4 * (n + 1));
        at += 4 * (n + 1);
    }
    out.u8(static_cast<int>(0xFC + (data.size() - at)));
    out.bytes.insert(out.bytes.end(), data.begin() + at, data.end());
    return out.bytes;
}

}  // namespace trackview_test

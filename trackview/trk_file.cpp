#include "trackview/trk_file.h"

#include <algorithm>
#include <type_traits>

#include "common/error.h"
#include "trackview/byte_reader.h"

namespace trackview {

using common::format;

namespace {

using formats::kBlocksPerSuperBlock;
using formats::kCornerReach;
using formats::kExtraBlockOffsetsOffset;
using formats::kExtraBlocks;
using formats::kExtrasBase;
using formats::kPolygonsOffset;
using formats::kVerticesOffset;

// A check names its field only when the field is wrong: `what` is the name, or
// a function that builds it. Building the name of every field that passes
// (several thousand in a block) would take most of the time of a check.
template <typename Label>
std::string label_of(const Label& what) {
    if constexpr (std::is_invocable_v<const Label&>) {
        return what();
    } else {
        return std::string(what);
    }
}

template <typename T, typename Label>
void expect(const ByteReader& in, uint64_t offset, T value, T expected, const Label& what) {
    if (value != expected) [[unlikely]] {
        in.fail(offset, format("%s is %d, expected %d", label_of(what).c_str(), static_cast<int>(value),
                               static_cast<int>(expected)));
    }
}

template <typename Label>
void expect_i32(const ByteReader& in, uint64_t offset, int32_t expected, const Label& what) {
    expect(in, offset, in.i32(offset), expected, what);
}

template <typename Label>
void expect_i16(const ByteReader& in, uint64_t offset, int16_t expected, const Label& what) {
    expect(in, offset, in.i16(offset), expected, what);
}

template <typename Label>
void expect_u8(const ByteReader& in, uint64_t offset, uint8_t expected, const Label& what) {
    expect(in, offset, in.u8(offset), expected, what);
}

// The name of a field of block b: "block 7: block_size".
auto block_field(int32_t block, const char* field) {
    return [block, field] { return format("block %d: %s", block, field); };
}

int32_t add_wrapping(int32_t a, uint32_t b, bool subtract) {
    const uint32_t ua = static_cast<uint32_t>(a);
    return static_cast<int32_t>(subtract ? ua - b : ua + b);
}

void check_superblock_header(const ByteReader& in, uint64_t at, int32_t superblock, int32_t blocks_in_it) {
    auto field = [superblock](const char* name) {
        return [superblock, name] { return format("superblock %d: %s", superblock, name); };
    };
    expect_i32(in, at, kSuperBlockHeaderSize + kBlockSize * blocks_in_it, field("size"));
    expect_i32(in, at + 4, blocks_in_it, field("blocks_in_superblock"));
    expect_i32(in, at + 8, 0, field("third header field"));
    // Slots past the last block of a short superblock stand for no block.
    for (int j = 0; j < blocks_in_it; ++j) {
        expect_i32(in, at + 12 + 4 * j, kSuperBlockHeaderSize + kBlockSize * j,
                   [&] { return format("superblock %d: block_offsets[%d]", superblock, j); });
    }
}

void check_block_header(const ByteReader& in, uint64_t at, int32_t block, const Point3& reference) {
    expect_i32(in, at, kBlockSize, block_field(block, "block_size"));
    expect_i32(in, at + 4, kBlockSize, block_field(block, "block_size_2"));
    expect_i16(in, at + 8, formats::kExtraBlockCount, block_field(block, "extra_block_count"));
    expect_i16(in, at + 10, static_cast<int16_t>(static_cast<uint32_t>(block) * uint32_t{formats::kNodesPerBlock}),
               block_field(block, "first_node"));
    expect_i32(in, at + 12, block, block_field(block, "block_index"));
    // The corners: a square of reach 0x800000 around the reference point, (-,-), (+,-), (+,+), (-,+) in x, z.
    constexpr std::array<std::array<bool, 2>, 4> kCornerMinus = {
        {{true, true}, {false, true}, {false, false}, {true, false}}};
    for (int c = 0; c < 4; ++c) {
        const uint64_t corner = at + 16 + 12 * c;
        const std::array<int32_t, 3> expected = {add_wrapping(reference.x, kCornerReach, kCornerMinus[c][0]),
                                                 reference.y,
                                                 add_wrapping(reference.z, kCornerReach, kCornerMinus[c][1])};
        for (int axis = 0; axis < 3; ++axis) {
            expect_i32(in, corner + 4 * axis, expected[axis],
                       [&] { return format("block %d: corners[%d].%c", block, c, "xyz"[axis]); });
        }
    }
    expect_i32(in, at + formats::kExtrasBaseField, kExtrasBase, block_field(block, "extras_base"));
    for (size_t i = 0; i < formats::kVertexCounts.size(); ++i) {
        expect_i16(in, at + 68 + 2 * i, formats::kVertexCounts[i],
                   [&] { return format("block %d: vertex_counts[%zu]", block, i); });
    }
    for (size_t i = 0; i < formats::kPolygonCounts.size(); ++i) {
        expect_i32(in, at + 76 + 4 * i, formats::kPolygonCounts[i],
                   [&] { return format("block %d: polygon_counts[%zu]", block, i); });
    }
}

void read_polygons(const ByteReader& in, uint64_t at, int32_t block, TrkBlock& out) {
    std::array<std::array<int32_t, kLaneCount>, 2> slot_base{};
    for (int strip = 0; strip < static_cast<int>(kStrips.size()); ++strip) {
        const StripLayout& layout = kStrips[strip];
        for (int lane = 0; lane < kLaneCount; ++lane) {
            const int number = strip * kLaneCount + lane;
            const uint64_t p = at + formats::kPolygonSize * static_cast<uint64_t>(number);
            TrkPolygon& polygon = out.polygons[number];
            polygon.texture = in.i16(p);
            expect_i16(in, p + 2, -1, [&] { return format("block %d: polygon %d: second word", block, number); });
            const auto expected = strip_polygon_vertices(layout, lane);
            for (int corner = 0; corner < 4; ++corner) {
                polygon.vertices[corner] = in.u8(p + 4 + corner);
                expect_u8(in, p + 4 + corner, expected[corner],
                          [&] { return format("block %d: polygon %d: vertex %d", block, number, corner); });
            }
            // Every strip of a record shows the same texture group on a lane, each its own bitmap of the group.
            const int32_t base = polygon.texture - layout.variant;
            if (base < 0 || base % formats::kSlotStride != 0) {
                in.fail(p, format("block %d: polygon %d: texture number %d is not bitmap %d of a texture group", block,
                                  number, polygon.texture, layout.variant));
            }
            if (strip < 2) {
                slot_base[layout.record][lane] = base;
            } else if (slot_base[layout.record][lane] != base) {
                const int first = layout.record * kLaneCount + lane;
                in.fail(p, format("block %d: polygon %d: texture number %d belongs to another texture group than "
                                  "polygon %d (texture number %d)",
                                  block, number, polygon.texture, first, out.polygons[first].texture));
            }
        }
    }
}

void check_extra_blocks(const ByteReader& in, uint64_t at, int32_t block, int32_t block_count) {
    for (size_t i = 0; i < kExtraBlocks.size(); ++i) {
        expect_i32(in, at + kExtraBlockOffsetsOffset + 4 * i, kExtraBlocks[i].offset,
                   [&] { return format("block %d: extra_block_offsets[%zu]", block, i); });
    }
    for (const formats::ExtraBlockLayout& extra : kExtraBlocks) {
        const uint64_t h = at + extra.offset;
        auto field = [&](const char* name) {
            return [&, name] { return format("block %d: extra block of type %d: %s", block, extra.type, name); };
        };
        expect_i32(in, h, formats::extra_block_size(extra.count, extra.entry_size), field("size"));
        expect_i16(in, h + 4, extra.type, field("type"));
        expect_i16(in, h + 6, extra.count, field("count"));
    }
    const uint64_t flags = at + formats::kLaneFlagList.offset + formats::kExtraBlockHeaderSize;
    for (int i = 0; i < formats::kLaneFlagList.count; ++i) {
        expect_u8(in, flags + 2 * i, static_cast<uint8_t>(i),
                  [&] { return format("block %d: lane flag entry %d: polygon", block, i); });
        expect_u8(in, flags + 2 * i + 1, formats::kLaneFlags[i % kLaneCount],
                  [&] { return format("block %d: lane flag entry %d: flag", block, i); });
    }
    const uint64_t neighbours = at + formats::kNeighbourBlockList.offset + formats::kExtraBlockHeaderSize;
    const int64_t b = block;
    const int64_t n = block_count;
    for (int i = 0; i < formats::kNeighbourBlockList.count; ++i) {
        const int64_t k = (i + 1) / 2;
        const int64_t value = i == 0 ? b : i % 2 == 1 ? (b + k) % n : ((b - k) % n + n) % n;
        expect_i16(in, neighbours + 2 * i, static_cast<int16_t>(value),
                   [&] { return format("block %d: neighbour block list entry %d", block, i); });
    }
    const uint64_t strips = at + formats::kStripList.offset + formats::kExtraBlockHeaderSize;
    for (int k = 0; k < formats::kStripList.count; ++k) {
        std::array<uint8_t, formats::kStripEntryTail.size() + 1> expected{};
        expected[0] = static_cast<uint8_t>(formats::kPolygonsPerStrip * k);
        std::copy(formats::kStripEntryTail.begin(), formats::kStripEntryTail.end(), expected.begin() + 1);
        for (int j = 0; j < formats::kStripList.entry_size; ++j) {
            expect_u8(in, strips + formats::kStripList.entry_size * k + j, expected[j],
                      [&] { return format("block %d: strip list entry %d: byte %d", block, k, j); });
        }
    }
}

}  // namespace

TrkFile read_trk(const std::string& name, std::span<const uint8_t> bytes) {
    const ByteReader in(name, bytes);
    if (!in.has(0, kTrkHeaderSize)) {
        in.fail(in.size(), format("the file is %llu bytes long, shorter than the 32-byte TRK header",
                                  static_cast<unsigned long long>(in.size())));
    }
    if (in.text(0, 4) != formats::kTrkMagic) {
        in.fail(0, "magic is " + quote_tag(in.bytes(0, 4)) + ", expected \"" + std::string(formats::kTrkMagic) + "\"");
    }
    for (size_t i = 0; i < formats::kTrkHeaderWords.size(); ++i) {
        expect_i32(in, 4 + 4 * i, formats::kTrkHeaderWords[i], "header field");
    }
    TrkFile trk;
    trk.file_size = in.size();
    const int32_t superblocks = in.i32(24);
    const int32_t blocks = in.i32(28);
    if (blocks < 0) in.fail(28, format("block_count is %d, below 0", blocks));
    const auto expected_superblocks = static_cast<int32_t>(formats::superblock_count_of(blocks));
    if (superblocks != expected_superblocks) {
        in.fail(24, format("superblock_count is %d, expected %d for %s", superblocks, expected_superblocks,
                           counted(blocks, "block", "blocks").c_str()));
    }
    const auto expected_size = static_cast<uint64_t>(formats::trk_file_size(blocks));
    if (in.size() < expected_size) {
        in.fail(in.size(),
                format("the file ends after %llu bytes; the layout of %s needs %llu",
                       static_cast<unsigned long long>(in.size()), counted(blocks, "block", "blocks").c_str(),
                       static_cast<unsigned long long>(expected_size)));
    }
    if (in.size() > expected_size) {
        in.fail(expected_size,
                format("the file goes on for %s after the last block; the layout of %s needs %llu",
                       counted(in.size() - expected_size, "byte", "bytes").c_str(),
                       counted(blocks, "block", "blocks").c_str(), static_cast<unsigned long long>(expected_size)));
    }
    trk.block_count = blocks;
    trk.superblock_count = superblocks;

    const uint64_t offsets_at = kTrkHeaderSize;
    const uint64_t references_at = offsets_at + formats::kSuperBlockOffsetSize * static_cast<uint64_t>(superblocks);
    const uint64_t superblock_index_at = references_at + formats::kReferencePointSize * static_cast<uint64_t>(blocks);
    const uint64_t first_superblock =
        superblock_index_at + formats::kSuperBlockIndexSize * static_cast<uint64_t>(blocks);
    constexpr uint64_t kFullSuperBlock = kSuperBlockHeaderSize + kBlocksPerSuperBlock * kBlockSize;
    for (int32_t s = 0; s < superblocks; ++s) {
        // Every superblock before the last is full, so superblock s starts s full superblocks in.
        const uint64_t expected = first_superblock + kFullSuperBlock * static_cast<uint64_t>(s);
        const uint64_t at = offsets_at + formats::kSuperBlockOffsetSize * static_cast<uint64_t>(s);
        const uint32_t value = in.u32(at);
        if (value != expected) {
            in.fail(at, format("superblock_offsets[%d] is %lld, expected %llu", s,
                               static_cast<long long>(static_cast<int32_t>(value)),
                               static_cast<unsigned long long>(expected)));
        }
    }
    trk.reference_points.resize(static_cast<size_t>(blocks));
    for (int32_t b = 0; b < blocks; ++b) {
        const uint64_t at = references_at + formats::kReferencePointSize * static_cast<uint64_t>(b);
        trk.reference_points[b] = {in.i32(at), in.i32(at + 4), in.i32(at + 8)};
    }
    for (int32_t b = 0; b < blocks; ++b) {
        expect_i16(in, superblock_index_at + formats::kSuperBlockIndexSize * static_cast<uint64_t>(b),
                   static_cast<int16_t>(b / kBlocksPerSuperBlock),
                   [&] { return format("superblock_of_block[%d]", b); });
    }

    trk.blocks.resize(static_cast<size_t>(blocks));
    bool first_texture = true;
    for (int32_t s = 0; s < superblocks; ++s) {
        const uint64_t superblock_at = first_superblock + kFullSuperBlock * static_cast<uint64_t>(s);
        const int32_t in_superblock = std::min(kBlocksPerSuperBlock, blocks - kBlocksPerSuperBlock * s);
        check_superblock_header(in, superblock_at, s, in_superblock);
        for (int32_t j = 0; j < in_superblock; ++j) {
            const int32_t b = kBlocksPerSuperBlock * s + j;
            const uint64_t at = superblock_at + kSuperBlockHeaderSize + kBlockSize * static_cast<uint64_t>(j);
            check_block_header(in, at, b, trk.reference_points[b]);
            TrkBlock& block = trk.blocks[b];
            for (int v = 0; v < kBlockVertexCount; ++v) {
                const uint64_t p = at + kVerticesOffset + formats::kVertexSize * static_cast<uint64_t>(v);
                block.vertices[v] = {in.i16(p), in.i16(p + 2), in.i16(p + 4)};
            }
            read_polygons(in, at + kPolygonsOffset, b, block);
            check_extra_blocks(in, at, b, blocks);
            for (const TrkPolygon& polygon : block.polygons) {
                if (first_texture) trk.min_texture = trk.max_texture = polygon.texture;
                first_texture = false;
                trk.min_texture = std::min<int32_t>(trk.min_texture, polygon.texture);
                trk.max_texture = std::max<int32_t>(trk.max_texture, polygon.texture);
            }
        }
    }
    return trk;
}

WorldPoint block_vertex_position(const TrkFile& trk, int32_t block, int vertex) {
    const int32_t reference_block = vertex < kVertexRowLength ? (block + 1) % trk.block_count : block;
    const Point3& r = trk.reference_points[reference_block];
    const Vertex16& v = trk.blocks[block].vertices[vertex];
    return {static_cast<double>(r.x) + 256.0 * v.x, static_cast<double>(r.y) + 256.0 * v.y,
            static_cast<double>(r.z) + 256.0 * v.z};
}

}  // namespace trackview

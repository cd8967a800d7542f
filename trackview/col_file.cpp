#include "trackview/col_file.h"

#include "common/error.h"
#include "formats/col_layout.h"
#include "trackview/byte_reader.h"

namespace trackview {

using common::format;

namespace {

void expect_i32(const ByteReader& in, uint64_t offset, int32_t expected, const std::string& what) {
    const int32_t value = in.i32(offset);
    if (value != expected) in.fail(offset, format("%s is %d, expected %d", what.c_str(), value, expected));
}

void expect_i16(const ByteReader& in, uint64_t offset, int16_t expected, const std::string& what) {
    const int16_t value = in.i16(offset);
    if (value != expected) in.fail(offset, format("%s is %d, expected %d", what.c_str(), value, expected));
}

// An extra block header: its count, checked against its type and size.
int32_t read_extra_header(const ByteReader& in, uint64_t at, int16_t type, uint64_t entry_size, const char* what) {
    const int32_t size = in.i32(at);
    expect_i16(in, at + 4, type, format("%s: type", what));
    const int16_t count = in.i16(at + 6);
    if (count < 0) in.fail(at + 6, format("%s: count is %d, below 0", what, count));
    const int64_t expected =
        formats::kExtraBlockHeaderSize + static_cast<int64_t>(count) * static_cast<int64_t>(entry_size);
    if (size != expected) {
        in.fail(at, format("%s: size is %d, expected %lld for %d entries", what, size, static_cast<long long>(expected),
                           count));
    }
    return count;
}

}  // namespace

ColFile read_col(const std::string& name, std::span<const uint8_t> bytes) {
    const ByteReader in(name, bytes);
    if (!in.has(0, formats::kColTextureListOffset + formats::kExtraBlockHeaderSize)) {
        in.fail(in.size(),
                format("the file is %llu bytes long, shorter than the COL header and the texture list header",
                       static_cast<unsigned long long>(in.size())));
    }
    if (in.text(0, 4) != formats::kColMagic) {
        in.fail(0, "magic is " + quote_tag(in.bytes(0, 4)) + ", expected \"" + std::string(formats::kColMagic) + "\"");
    }
    expect_i32(in, 4, formats::kColVersion, "header field");
    expect_i32(in, 12, formats::kColExtraCount, "col_extra_count");
    expect_i32(in, formats::kColHeaderSize, formats::kColExtraOffsetsSize, "col_extra_offsets[0]");

    ColFile col;
    col.file_size = in.size();
    const int32_t textures = read_extra_header(in, formats::kColTextureListOffset, formats::kColTextureListType,
                                               formats::kColTextureEntrySize, "texture list");
    if (textures % formats::kSlotStride != 0) {
        in.fail(formats::kColTextureListOffset + 6,
                format("texture list: %d entries are not whole texture groups of 7 bitmaps", textures));
    }
    const uint64_t nodes_at = formats::kColTextureListOffset + formats::kExtraBlockHeaderSize +
                              formats::kColTextureEntrySize * static_cast<uint64_t>(textures);
    expect_i32(in, formats::kColHeaderSize + 4, static_cast<int32_t>(nodes_at - formats::kColHeaderSize),
               "col_extra_offsets[1]");
    if (!in.has(nodes_at, formats::kExtraBlockHeaderSize)) {
        in.fail(in.size(),
                format("the file ends after %llu bytes, before the road node list header at %llu",
                       static_cast<unsigned long long>(in.size()), static_cast<unsigned long long>(nodes_at)));
    }
    const int32_t nodes =
        read_extra_header(in, nodes_at, formats::kColRoadNodeListType, formats::kColRoadNodeSize, "road node list");
    if (nodes % formats::kNodesPerBlock != 0) {
        in.fail(nodes_at + 6, format("road node list: %d nodes are not whole blocks of 8 nodes", nodes));
    }
    const uint64_t expected_size =
        nodes_at + formats::kExtraBlockHeaderSize + formats::kColRoadNodeSize * static_cast<uint64_t>(nodes);
    if (in.size() < expected_size) {
        in.fail(in.size(), format("the file ends after %llu bytes; the layout of %s and %s needs %llu",
                                  static_cast<unsigned long long>(in.size()),
                                  counted(textures, "texture list entry", "texture list entries").c_str(),
                                  counted(nodes, "road node", "road nodes").c_str(),
                                  static_cast<unsigned long long>(expected_size)));
    }
    if (in.size() > expected_size) {
        in.fail(expected_size, format("the file goes on for %s after the last road node",
                                      counted(in.size() - expected_size, "byte", "bytes").c_str()));
    }
    expect_i32(in, 8, static_cast<int32_t>(expected_size), "size");

    col.texture_entries = textures;
    for (int32_t i = 0; i < textures; ++i) {
        const uint64_t at = formats::kColTextureListOffset + formats::kExtraBlockHeaderSize +
                            formats::kColTextureEntrySize * static_cast<uint64_t>(i);
        expect_i32(in, at, formats::kFirstSlot + i, format("texture list entry %d: bitmap_number", i));
        for (int j = 0; j < formats::kColTextureEntryZeros; ++j) {
            if (in.u8(at + 4 + j) != 0)
                in.fail(at + 4 + j, format("texture list entry %d: byte %d is not 0", i, 4 + j));
        }
    }
    col.nodes.resize(static_cast<size_t>(nodes));
    for (int32_t n = 0; n < nodes; ++n) {
        const uint64_t at =
            nodes_at + formats::kExtraBlockHeaderSize + formats::kColRoadNodeSize * static_cast<uint64_t>(n);
        ColRoadNode& node = col.nodes[n];
        node.position = {in.i32(at), in.i32(at + 4), in.i32(at + 8)};
        for (int i = 0; i < 3; ++i) {
            node.up_vector[i] = in.i8(at + formats::kColVectorsOffset + i);
            node.forward_vector[i] = in.i8(at + formats::kColVectorsOffset + 3 + i);
            node.lateral_vector[i] = in.i8(at + formats::kColVectorsOffset + 6 + i);
        }
        const std::string where = format("road node %d: ", n);
        if (in.u8(at + formats::kColPadOffset) != 0) in.fail(at + formats::kColPadOffset, where + "byte 21 is not 0");
        node.block_of_node = in.i16(at + formats::kColBlockOfNodeOffset);
        expect_i16(in, at + formats::kColBlockOfNodeOffset, static_cast<int16_t>(n / formats::kNodesPerBlock),
                   where + "block_of_node");
        expect_i16(in, at + formats::kColField24Offset, formats::kColField24, where + "field at 24");
        node.side_width_5_9 = in.i16(at + formats::kColSideWidth5_9Offset);
        node.side_width_0_4 = in.i16(at + formats::kColSideWidth0_4Offset);
        expect_i16(in, at + formats::kColField30Offset, formats::kColField30, where + "field at 30");
        expect_i32(in, at + formats::kColField32Offset, formats::kColField32, where + "field at 32");
    }
    return col;
}

}  // namespace trackview

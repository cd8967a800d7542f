#include "trackview/col_file.h"

#include "common/error.h"
#include "trackview/byte_reader.h"

namespace trackview {

using common::format;

namespace {

constexpr uint64_t kColHeaderSize = 16;
constexpr uint64_t kTextureListAt = 24;
constexpr uint64_t kTextureEntrySize = 10;
constexpr uint64_t kRoadNodeSize = 36;
constexpr int16_t kTextureListType = 2;
constexpr int16_t kRoadNodeListType = 15;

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
    const int64_t expected = 8 + static_cast<int64_t>(count) * static_cast<int64_t>(entry_size);
    if (size != expected) {
        in.fail(at, format("%s: size is %d, expected %lld for %d entries", what, size, static_cast<long long>(expected),
                           count));
    }
    return count;
}

}  // namespace

ColFile read_col(const std::string& name, std::span<const uint8_t> bytes) {
    const ByteReader in(name, bytes);
    if (!in.has(0, kTextureListAt + 8)) {
        in.fail(in.size(),
                format("the file is %llu bytes long, shorter than the COL header and the texture list header",
                       static_cast<unsigned long long>(in.size())));
    }
    if (in.text(0, 4) != "COLL") in.fail(0, "magic is " + quote_tag(in.bytes(0, 4)) + ", expected \"COLL\"");
    expect_i32(in, 4, 11, "header field");
    expect_i32(in, 12, 2, "col_extra_count");
    expect_i32(in, 16, 8, "col_extra_offsets[0]");

    ColFile col;
    col.file_size = in.size();
    const int32_t textures = read_extra_header(in, kTextureListAt, kTextureListType, kTextureEntrySize, "texture list");
    if (textures % 7 != 0) {
        in.fail(kTextureListAt + 6,
                format("texture list: %d entries are not whole texture groups of 7 bitmaps", textures));
    }
    const uint64_t nodes_at = kTextureListAt + 8 + kTextureEntrySize * static_cast<uint64_t>(textures);
    expect_i32(in, 20, static_cast<int32_t>(nodes_at - kColHeaderSize), "col_extra_offsets[1]");
    if (!in.has(nodes_at, 8)) {
        in.fail(in.size(),
                format("the file ends after %llu bytes, before the road node list header at %llu",
                       static_cast<unsigned long long>(in.size()), static_cast<unsigned long long>(nodes_at)));
    }
    const int32_t nodes = read_extra_header(in, nodes_at, kRoadNodeListType, kRoadNodeSize, "road node list");
    if (nodes % 8 != 0) {
        in.fail(nodes_at + 6, format("road node list: %d nodes are not whole blocks of 8 nodes", nodes));
    }
    const uint64_t expected_size = nodes_at + 8 + kRoadNodeSize * static_cast<uint64_t>(nodes);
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
        const uint64_t at = kTextureListAt + 8 + kTextureEntrySize * static_cast<uint64_t>(i);
        expect_i32(in, at, 8 + i, format("texture list entry %d: bitmap_number", i));
        for (int j = 0; j < 6; ++j) {
            if (in.u8(at + 4 + j) != 0)
                in.fail(at + 4 + j, format("texture list entry %d: byte %d is not 0", i, 4 + j));
        }
    }
    col.nodes.resize(static_cast<size_t>(nodes));
    for (int32_t n = 0; n < nodes; ++n) {
        const uint64_t at = nodes_at + 8 + kRoadNodeSize * static_cast<uint64_t>(n);
        ColRoadNode& node = col.nodes[n];
        node.position = {in.i32(at), in.i32(at + 4), in.i32(at + 8)};
        for (int i = 0; i < 3; ++i) {
            node.up_vector[i] = in.i8(at + 12 + i);
            node.forward_vector[i] = in.i8(at + 15 + i);
            node.lateral_vector[i] = in.i8(at + 18 + i);
        }
        const std::string where = format("road node %d: ", n);
        if (in.u8(at + 21) != 0) in.fail(at + 21, where + "byte 21 is not 0");
        node.block_of_node = in.i16(at + 22);
        expect_i16(in, at + 22, static_cast<int16_t>(n / 8), where + "block_of_node");
        expect_i16(in, at + 24, 960, where + "field at 24");
        node.side_width_5_9 = in.i16(at + 26);
        node.side_width_0_4 = in.i16(at + 28);
        expect_i16(in, at + 30, 4369, where + "field at 30");
        expect_i32(in, at + 32, 2827, where + "field at 32");
    }
    return col;
}

}  // namespace trackview

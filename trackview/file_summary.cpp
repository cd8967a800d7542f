/*
 * Recognises a file from its first bytes, has the matching reader check all of it, and words the
 * result as text. summarise_file chooses the summariser; each one lets the reader fail before any
 * text is built, so a summary describes a file that passed its checks. A QFS stream is decoded
 * first, and its contents then go through the same summarisers under a name marked as decoded.
 * file_kind looks at the magic alone, so its answer says which reader to call, not that the file
 * is sound.
 */
#include "trackview/file_summary.h"

#include <algorithm>

#include "common/error.h"
#include "trackview/byte_reader.h"
#include "trackview/col_file.h"
#include "trackview/fsh_file.h"
#include "trackview/qfs_file.h"
#include "trackview/trk_file.h"

namespace trackview {

using common::format;

namespace {

// The %llu format needs exactly unsigned long long, while uint64_t is unsigned long on some
// platforms.
unsigned long long ull(uint64_t v) {
    return static_cast<unsigned long long>(v);
}

std::string summarise_trk(const std::string& name, std::span<const uint8_t> bytes) {
    const TrkFile trk = read_trk(name, bytes);
    std::string text = format("%s: TRK, %llu bytes: %s in %s", name.c_str(), ull(trk.file_size),
                              counted(trk.block_count, "block", "blocks").c_str(),
                              counted(trk.superblock_count, "superblock", "superblocks").c_str());
    // Without blocks there are no polygons, so a texture range would mean nothing.
    if (trk.block_count > 0) {
        text += format(", %llu polygons, texture numbers %d to %d", ull(trk.block_count) * kBlockPolygonCount,
                       trk.min_texture, trk.max_texture);
    }
    return text + "\n";
}

std::string summarise_col(const std::string& name, std::span<const uint8_t> bytes) {
    // read_col refuses a node count that is not a multiple of 8, so the division below is exact.
    const ColFile col = read_col(name, bytes);
    std::string text = format("%s: COL, %llu bytes: %s (%s), %s", name.c_str(), ull(col.file_size),
                              counted(col.nodes.size(), "road node", "road nodes").c_str(),
                              counted(col.nodes.size() / 8, "block", "blocks").c_str(),
                              counted(col.texture_entries, "texture list entry", "texture list entries").c_str());
    // The first 8 bitmaps are fillers outside the list: 14 entries cover bitmaps 8 to 21.
    if (col.texture_entries > 0) text += format(" (bitmaps 8 to %d)", 8 + col.texture_entries - 1);
    return text + "\n";
}

std::string bitmap_size(const FshBitmap& b) {
    return format("%dx%d", b.width, b.height);
}

std::string summarise_fsh(const std::string& name, std::span<const uint8_t> bytes) {
    // check_fsh is enough here: the summary needs names, sizes and positions, and read_fsh would
    // also store the bytes.
    const FshFile fsh = check_fsh(name, bytes);
    std::string text =
        format("%s: FSH, %llu bytes: %zu bitmaps (8 fillers of 8x8, %s), palette at %llu\n", name.c_str(),
               ull(bytes.size()), fsh.bitmaps.size(),
               counted(fsh.group_count(), "texture group", "texture groups").c_str(), ull(fsh.palette_position));
    // One line per group: the half image, its two halves, the four strips.
    for (int g = 0; g < fsh.group_count(); ++g) {
        // Groups follow the 8 fillers, 7 bitmaps each: group 2 starts at 8 + 7 * 2 = 22. Bitmaps
        // first + 1 and first + 3 can speak for their like, since the check has shown that both
        // halves share one size and all four strips another.
        const int first = kFillerCount + kGroupSize * g;
        const auto& b = fsh.bitmaps;
        text +=
            format("  %s-%s: %s, 2 x %s, 4 x %s\n", b[first].name.c_str(), b[first + 6].name.c_str(),
                   bitmap_size(b[first]).c_str(), bitmap_size(b[first + 1]).c_str(), bitmap_size(b[first + 3]).c_str());
    }
    return text;
}

std::string summarise_qfs(const std::string& name, std::span<const uint8_t> bytes) {
    const QfsFile qfs = read_qfs(name, bytes);
    // The test keeps an empty stream from dividing by zero. A stream of 1000 bytes that decodes to
    // 2500 gives 2.50:1.
    const double ratio = qfs.stream_size > 0 ? static_cast<double>(qfs.data.size()) / qfs.stream_size : 0.0;
    std::string text = format("%s: QFS, %llu bytes: decodes to %zu bytes, as the header says (ratio %.2f:1)\n",
                              name.c_str(), ull(qfs.stream_size), qfs.data.size(), ratio);
    const std::string inner = name + " (decoded)";
    switch (file_kind(qfs.data)) {
        case FileKind::kTrk:
            return text + summarise_trk(inner, qfs.data);
        case FileKind::kCol:
            return text + summarise_col(inner, qfs.data);
        case FileKind::kFsh:
            return text + summarise_fsh(inner, qfs.data);
        // A stream inside a stream is not decoded again, so the work ends after one level. Unknown
        // contents are reported in a line and are not a failure, because the stream itself was
        // read without fault.
        case FileKind::kQfs:
        case FileKind::kUnknown:
            break;
    }
    return text + format("%s: not a TRK, COL or FSH file\n", inner.c_str());
}

}  // namespace

FileKind file_kind(std::span<const uint8_t> bytes) {
    if (is_qfs(bytes)) return FileKind::kQfs;
    if (bytes.size() < 4) return FileKind::kUnknown;
    // The view has an explicit length because the bytes have no terminating zero; the size test
    // above makes sure there are four.
    const std::string_view magic(reinterpret_cast<const char*>(bytes.data()), 4);
    if (magic == "TRAC") return FileKind::kTrk;
    if (magic == "COLL") return FileKind::kCol;
    if (magic == "SHPI") return FileKind::kFsh;
    return FileKind::kUnknown;
}

std::string summarise_file(const std::string& name, std::span<const uint8_t> bytes) {
    switch (file_kind(bytes)) {
        case FileKind::kTrk:
            return summarise_trk(name, bytes);
        case FileKind::kCol:
            return summarise_col(name, bytes);
        case FileKind::kFsh:
            return summarise_fsh(name, bytes);
        case FileKind::kQfs:
            return summarise_qfs(name, bytes);
        case FileKind::kUnknown:
            break;
    }
    fail_at(name, 0,
            "not a TRK, COL, FSH or QFS file: it begins with " +
                quote_tag(bytes.subspan(0, std::min<size_t>(bytes.size(), 4))));
}

}  // namespace trackview

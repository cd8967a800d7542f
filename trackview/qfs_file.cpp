/*
 * Checks a QFS stream and decodes all of it at once. The length and the magic are tested before
 * the size field is read, and the decoded data must have exactly the size given there. The steps
 * rely on ByteReader::fail not returning.
 */
#include "trackview/qfs_file.h"

#include "common/error.h"
#include "formats/qfs_format.h"
#include "qfs/qfs_decoder.h"
#include "trackview/byte_reader.h"

namespace trackview {

using common::format;

namespace {
constexpr uint64_t kQfsHeaderSize = formats::kQfsHeaderSize;
}

// The length is tested first, so a stream shorter than two bytes is simply not QFS.
bool is_qfs(std::span<const uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == formats::kQfsMagic0 && bytes[1] == formats::kQfsMagic1;
}

QfsFile read_qfs(const std::string& name, std::span<const uint8_t> bytes) {
    const ByteReader in(name, bytes);
    if (!in.has(0, kQfsHeaderSize)) {
        in.fail(in.size(), format("the file is %llu bytes long, shorter than the 5-byte QFS header",
                                  static_cast<unsigned long long>(in.size())));
    }
    if (!is_qfs(bytes)) in.fail(0, format("magic is %02X %02X, expected 10 FB", in.u8(0), in.u8(1)));
    QfsFile qfs;
    qfs.stream_size = in.size();
    // The size is a 24-bit big-endian number: the bytes 01 02 03 give 66051.
    qfs.header_size = static_cast<uint32_t>(in.u8(2)) << 16 | static_cast<uint32_t>(in.u8(3)) << 8 | in.u8(4);
    qfs::DecodeResult decoded = qfs::decode_qfs(bytes);
    if (!decoded.ok) in.fail(decoded.error_offset, decoded.error);
    if (decoded.data.size() != qfs.header_size) {
        // The offset 2 points the message at the size field.
        in.fail(2,
                format("the header gives %u bytes, the stream decodes to %zu", qfs.header_size, decoded.data.size()));
    }
    qfs.data = std::move(decoded.data);
    return qfs;
}

}  // namespace trackview

/*
 * Reads fields at absolute offsets of a file's bytes and words the errors for files that do not
 * fit. Numbers and non-empty spans pass through at(), which checks the range before it hands out a
 * pointer.
 */
#include "trackview/byte_reader.h"

#include "common/le.h"

namespace trackview {

FormatError::FormatError(const std::string& file_name, uint64_t offset, const std::string& what)
    : common::FatalError(common::format("%s: offset %llu: %s\n", file_name.c_str(),
                                        static_cast<unsigned long long>(offset), what.c_str())),
      offset_(offset) {}

void fail_at(const std::string& file_name, uint64_t offset, const std::string& what) {
    throw FormatError(file_name, offset, what);
}

const uint8_t* ByteReader::at(uint64_t offset, uint64_t length) const {
    if (!has(offset, length)) {
        // Reports where the bytes run out: in a 100-byte file, 4 bytes at 98 are reported at
        // offset 100, but at 120 the offset stays 120.
        fail(offset < data_.size() ? data_.size() : offset,
             common::format("the file ends after %llu bytes, inside a field of %llu bytes at offset %llu",
                            static_cast<unsigned long long>(data_.size()), static_cast<unsigned long long>(length),
                            static_cast<unsigned long long>(offset)));
    }
    return data_.data() + offset;
}

uint16_t ByteReader::u16(uint64_t offset) const {
    return common::get_u16(at(offset, 2));
}

uint32_t ByteReader::u32(uint64_t offset) const {
    return common::get_u32(at(offset, 4));
}

std::span<const uint8_t> ByteReader::bytes(uint64_t offset, uint64_t length) const {
    // An empty range is accepted up to and including the end of the data, and its span has a null
    // pointer.
    if (length == 0 && offset <= data_.size()) return {};
    return {at(offset, length), static_cast<size_t>(length)};
}

std::string_view ByteReader::text(uint64_t offset, uint64_t length) const {
    const auto b = bytes(offset, length);
    // The view refers to the reader's bytes without copying them, so it must not outlive them, and
    // no terminator follows.
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

std::string counted(uint64_t n, const char* singular, const char* plural) {
    return common::format("%llu %s", static_cast<unsigned long long>(n), n == 1 ? singular : plural);
}

std::string quote_tag(std::span<const uint8_t> bytes) {
    // One byte outside 0x20 to 0x7E puts the whole tag in hex: 41 42 gives "AB" in quotes, 41 00
    // gives 41 00 without.
    bool printable = !bytes.empty();
    for (uint8_t c : bytes)
        printable = printable && c >= 0x20 && c < 0x7F;
    if (printable) return "\"" + std::string(bytes.begin(), bytes.end()) + "\"";
    std::string hex;
    for (uint8_t c : bytes)
        hex += common::format(hex.empty() ? "%02X" : " %02X", c);
    return bytes.empty() ? std::string("nothing") : hex;
}

}  // namespace trackview

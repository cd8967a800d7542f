/*
 * Parses a glTF container, or its JSON form, into a Json tree plus the bytes of buffer 0, then
 * copies views and numeric values out of them. read_glb and read_gltf_json find the buffer in
 * different places but share parse_json and finish with check_buffer, which ties the declared
 * length to the bytes held. accessor_values builds on buffer_view_bytes, so an accessor is bounded
 * by its view and the view by the buffer. Absent JSON members read as one shared null value, so
 * lookups can be chained and tested once at the end.
 */
#include "gltf_read.h"

#include <cmath>
#include <cstring>

namespace trackview_test {

namespace {

// What operator[] returns for a missing key or index. Its number is 0 and its text is empty, so
// code that must tell a missing field from a zero has to look at kind.
const Json kNull;

// Recursive descent over one string that must outlive the parser. The methods share the cursor at_
// and leave it just past what they consumed; after a false return the cursor and the output are
// half done and not to be used.
class Parser {
  public:
    explicit Parser(const std::string& text) : text_(text) {}

    // Picks the reader from the first character after white space. The output must be a fresh
    // Json, because null sets no field, false sets only the kind, and strings are appended to.
    bool value(Json& out, int depth) {
        // The outermost value has depth 0 and each array or object adds one, so depth 64 is still
        // read and 65 is refused. This bounds the recursion and with it the stack.
        if (depth > 64) return false;
        space();
        if (at_ >= text_.size()) return false;
        const char c = text_[at_];
        if (c == '{') return object(out, depth);
        if (c == '[') return array(out, depth);
        if (c == '"') {
            out.kind = Json::Kind::kString;
            return string(out.text);
        }
        if (word("true")) {
            out.kind = Json::Kind::kBool;
            out.boolean = true;
            return true;
        }
        if (word("false")) {
            out.kind = Json::Kind::kBool;
            return true;
        }
        if (word("null")) return true;
        return number(out);
    }
    bool at_end() {
        space();
        return at_ == text_.size();
    }

  private:
    void space() {
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
            ++at_;
    }
    bool word(const char* w) {
        const size_t n = std::strlen(w);
        // compare clamps the length to the text that is left, so a word cut off by the end, such
        // as "tru", is unequal and nothing is read past the end.
        if (text_.compare(at_, n, w) != 0) return false;
        at_ += n;
        return true;
    }
    bool number(Json& out) {
        const size_t start = at_;
        // Collects the longest run of number characters and leaves the grammar to strtod. For
        // "1-2" the run is all three characters, strtod stops at the minus, and the test of end
        // refuses it.
        while (at_ < text_.size() && std::strchr("+-0123456789.eE", text_[at_]) != nullptr)
            ++at_;
        if (at_ == start) return false;
        const std::string digits = text_.substr(start, at_ - start);
        char* end = nullptr;
        out.number = std::strtod(digits.c_str(), &end);
        out.kind = Json::Kind::kNumber;
        // An exponent too large for a double, as in 1e999, makes strtod return infinity, which is
        // refused here.
        return end == digits.c_str() + digits.size() && std::isfinite(out.number);
    }
    bool string(std::string& out) {
        ++at_;  // the opening quote
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative
            // and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) return false;
            const char e = text_[at_++];
            const char* plain = std::strchr("\"\\/bfnrt", e);
            if (plain == nullptr || e == 'u') return false;  // \u is never written by the scene
            // The two literals run in parallel: n is at index 5 of the first, and index 5 of the
            // second is the newline.
            out += "\"\\/\b\f\n\r\t"[plain - "\"\\/bfnrt"];
        }
        return false;
    }
    bool array(Json& out, int depth) {
        out.kind = Json::Kind::kArray;
        ++at_;
        space();
        if (at_ < text_.size() && text_[at_] == ']') {
            ++at_;
            return true;
        }
        while (true) {
            out.items.emplace_back();
            // The reference from back() stays valid during the call, since nested values grow only
            // that item's own vectors. After a comma a value must follow, so "[1,]" fails when
            // number finds no digit at the bracket.
            if (!value(out.items.back(), depth + 1)) return false;
            space();
            if (at_ >= text_.size()) return false;
            if (text_[at_] == ']') {
                ++at_;
                return true;
            }
            if (text_[at_++] != ',') return false;
        }
    }
    bool object(Json& out, int depth) {
        out.kind = Json::Kind::kObject;
        ++at_;
        space();
        if (at_ < text_.size() && text_[at_] == '}') {
            ++at_;
            return true;
        }
        while (true) {
            space();
            std::string key;
            if (at_ >= text_.size() || text_[at_] != '"' || !string(key)) return false;
            space();
            if (at_ >= text_.size() || text_[at_++] != ':') return false;
            // The count comes before members[key], which inserts the key; in the other order each
            // key would look like a duplicate. A repeated key fails the parse.
            if (out.members.count(key) || !value(out.members[key], depth + 1)) return false;
            space();
            if (at_ >= text_.size()) return false;
            if (text_[at_] == '}') {
                ++at_;
                return true;
            }
            if (text_[at_++] != ',') return false;
        }
    }

    const std::string& text_;
    size_t at_ = 0;
};

// Little-endian whatever the host's byte order. The caller guarantees four bytes from `at`; they
// are widened before shifting so that a high byte does not land in the sign bit of an int.
uint32_t u32_at(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Subtracts instead of adding, as offset + length could wrap around. With size 100 and offset 20,
// lengths up to 80 fit; offset 100 fits only length 0.
bool fits(uint64_t offset, uint64_t length, uint64_t size) {
    return offset <= size && length <= size - offset;
}

// Four characters make 24 bits, of which padding drops the last one or two bytes: "TWE=" gives
// 0x4D and 0x61. Empty text gives an empty vector.
std::optional<std::vector<uint8_t>> base64_decode(const std::string& text) {
    auto digit = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t group = 0;
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding counts only in the last two places of the last group. A digit after it is
            // refused below.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                ++padding;
                group <<= 6;
                continue;
            }
            const int d = digit(c);
            if (d < 0 || padding > 0) return std::nullopt;
            group = group << 6 | static_cast<uint32_t>(d);
        }
        out.push_back(static_cast<uint8_t>(group >> 16));
        if (padding < 2) out.push_back(static_cast<uint8_t>(group >> 8));
        if (padding < 1) out.push_back(static_cast<uint8_t>(group));
    }
    return out;
}

bool check_buffer(const Gltf& gltf, std::string& why) {
    const Json& length = gltf.json["buffers"][0]["byteLength"];
    // Data longer than byteLength is accepted, which leaves room for a binary chunk's padding. The
    // kind test refuses a missing byteLength, whose number would read as 0.
    if (length.kind != Json::Kind::kNumber || length.number > gltf.buffer.size()) {
        why = "buffer 0's byteLength does not fit the data";
        return false;
    }
    return true;
}

}  // namespace

const Json& Json::operator[](const std::string& key) const {
    const auto it = members.find(key);
    return it == members.end() ? kNull : it->second;
}

const Json& Json::operator[](size_t index) const {
    // A negative int cast to size_t by a caller becomes a huge index and ends up here as null.
    return index < items.size() ? items[index] : kNull;
}

std::optional<Json> parse_json(const std::string& text) {
    Parser parser(text);
    Json json;
    if (!parser.value(json, 0) || !parser.at_end()) return std::nullopt;
    return json;
}

std::optional<Gltf> read_glb(const std::vector<uint8_t>& bytes, std::string& why) {
    // The size test has to come first: the reads up to byte 19, the 12-byte header and the first
    // chunk's own 8-byte header, rely on it.
    if (bytes.size() < 20 || std::memcmp(bytes.data(), "glTF", 4) != 0 || u32_at(bytes, 4) != 2) {
        why = "no glTF 2 header";
        return std::nullopt;
    }
    if (u32_at(bytes, 8) != bytes.size()) {
        why = "the header's length is not the file's";
        return std::nullopt;
    }
    const uint32_t json_length = u32_at(bytes, 12);
    if (std::memcmp(bytes.data() + 16, "JSON", 4) != 0 || !fits(20, json_length, bytes.size()) ||
        json_length % 4 != 0) {
        why = "the first chunk is not a JSON chunk inside the file";
        return std::nullopt;
    }
    Gltf gltf;
    const auto json = parse_json(std::string(bytes.begin() + 20, bytes.begin() + 20 + json_length));
    if (!json) {
        why = "the JSON chunk does not parse";
        return std::nullopt;
    }
    gltf.json = *json;
    const size_t bin_at = 20 + static_cast<size_t>(json_length);
    // The binary chunk is optional. With a JSON chunk of 100 bytes it starts at 120: length at
    // 120, type at 124, data from 128.
    if (bin_at < bytes.size()) {
        if (!fits(bin_at, 8, bytes.size()) || std::memcmp(bytes.data() + bin_at + 4, "BIN\0", 4) != 0) {
            why = "the second chunk is not a binary chunk";
            return std::nullopt;
        }
        const uint32_t bin_length = u32_at(bytes, bin_at);
        // Added in 64 bits so that a length near the 32-bit limit does not wrap. Equality also
        // refuses a third chunk.
        if (bin_at + 8 + uint64_t{bin_length} != bytes.size()) {
            why = "the binary chunk does not end with the file";
            return std::nullopt;
        }
        gltf.buffer.assign(bytes.begin() + static_cast<std::ptrdiff_t>(bin_at) + 8, bytes.end());
    }
    if (!check_buffer(gltf, why)) return std::nullopt;
    return gltf;
}

std::optional<Gltf> read_gltf_json(const std::string& text, std::string& why) {
    const auto json = parse_json(text);
    if (!json) {
        why = "the JSON does not parse";
        return std::nullopt;
    }
    Gltf gltf;
    gltf.json = *json;
    const std::string prefix = "data:application/octet-stream;base64,";
    const std::string& uri = gltf.json["buffers"][0]["uri"].text;
    if (uri.compare(0, prefix.size(), prefix) != 0) {
        why = "buffer 0 is not an embedded base64 data URI";
        return std::nullopt;
    }
    const auto data = base64_decode(uri.substr(prefix.size()));
    if (!data) {
        why = "the data URI is not base64";
        return std::nullopt;
    }
    gltf.buffer = *data;
    if (!check_buffer(gltf, why)) return std::nullopt;
    return gltf;
}

std::optional<std::vector<uint8_t>> buffer_view_bytes(const Gltf& gltf, int index) {
    const Json& view = gltf.json["bufferViews"][static_cast<size_t>(index)];
    const double offset = view["byteOffset"].number, length = view["byteLength"].number;
    // The kind test catches a missing view, whose zeros would otherwise pass as an empty one.
    // Signs are tested before the casts, as converting a negative double to unsigned is undefined.
    if (view.kind != Json::Kind::kObject || view["buffer"].integer() != 0 || offset < 0 || length < 0 ||
        !fits(static_cast<uint64_t>(offset), static_cast<uint64_t>(length), gltf.buffer.size())) {
        return std::nullopt;
    }
    const auto begin = gltf.buffer.begin() + static_cast<std::ptrdiff_t>(offset);
    return std::vector<uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(length));
}

std::optional<std::vector<double>> accessor_values(const Gltf& gltf, int index) {
    const Json& accessor = gltf.json["accessors"][static_cast<size_t>(index)];
    const std::map<std::string, int> kComponents = {{"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}};
    const auto components = kComponents.find(accessor["type"].text);
    const int type = accessor["componentType"].integer();
    if (components == kComponents.end() || (type != 5126 && type != 5125)) return std::nullopt;
    const auto view = buffer_view_bytes(gltf, accessor["bufferView"].integer());
    if (!view) return std::nullopt;
    // Both accepted component types take four bytes, so a VEC3 element is 12 bytes. Without a
    // byteStride the elements are packed at that distance.
    const uint64_t element = 4 * static_cast<uint64_t>(components->second);
    const Json& stride_field =
        gltf.json["bufferViews"][static_cast<size_t>(accessor["bufferView"].integer())]["byteStride"];
    const uint64_t stride =
        stride_field.kind == Json::Kind::kNumber ? static_cast<uint64_t>(stride_field.number) : element;
    const uint64_t count = static_cast<uint64_t>(accessor["count"].number);
    const uint64_t offset = static_cast<uint64_t>(accessor["byteOffset"].number);
    // A count of 0 is refused before count - 1 could wrap. The last element needs no padding after
    // it: offset 4, stride 16 and three VEC3 elements end at 4 + 32 + 12 = 48.
    if (stride < element || count == 0 || count > view->size() ||
        !fits(offset + stride * (count - 1), element, view->size())) {
        return std::nullopt;
    }
    std::vector<double> values;
    for (uint64_t i = 0; i < count; ++i) {
        for (int c = 0; c < components->second; ++c) {
            const uint32_t bits = u32_at(*view, static_cast<size_t>(offset + stride * i + 4 * c));
            if (type == 5125) {
                values.push_back(bits);
            } else {
                float f;
                // Copies the bit pattern instead of converting the integer's value. A double holds
                // any 32-bit float or unsigned value exactly.
                std::memcpy(&f, &bits, sizeof f);
                values.push_back(f);
            }
        }
    }
    return values;
}

}  // namespace trackview_test

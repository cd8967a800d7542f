// Reading a glTF file back for the tests, with bounds checked everywhere: the
// binary container (.glb) or the JSON form with its buffer as a data URI, a
// small JSON parser, and the float and index data of accessors.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trackview_test {

struct Json {
    enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;              // kArray
    std::map<std::string, Json> members;  // kObject

    // Member or item access; a missing one is a null value.
    const Json& operator[](const std::string& key) const;
    const Json& operator[](size_t index) const;
    bool has(const std::string& key) const { return members.count(key) > 0; }
    size_t size() const { return kind == Kind::kArray ? items.size() : members.size(); }
    int integer() const { return static_cast<int>(number); }
};

// nullopt when the text is not one JSON value (nesting is limited to 64 levels).
std::optional<Json> parse_json(const std::string& text);

struct Gltf {
    Json json;
    std::vector<uint8_t> buffer;  // buffer 0
};

// Either form; nullopt with `why` set when the container, the JSON or the
// buffer is malformed or does not fit.
std::optional<Gltf> read_glb(const std::vector<uint8_t>& bytes, std::string& why);
std::optional<Gltf> read_gltf_json(const std::string& text, std::string& why);

// The components of accessor `index` (floats or unsigned indices as doubles),
// element after element; nullopt when it reaches outside its buffer view or
// the buffer.
std::optional<std::vector<double>> accessor_values(const Gltf& gltf, int index);

// The bytes of buffer view `index`; nullopt outside the buffer.
std::optional<std::vector<uint8_t>> buffer_view_bytes(const Gltf& gltf, int index);

}  // namespace trackview_test

#include "tests/support/bytes.h"

#include <fstream>
#include <stdexcept>

#include "common/le.h"

namespace test_support {

int32_t i32_at(const std::vector<uint8_t>& bytes, size_t offset) {
    (void)bytes.at(offset + 3);
    return common::get_i32(bytes.data() + offset);
}

int16_t i16_at(const std::vector<uint8_t>& bytes, size_t offset) {
    (void)bytes.at(offset + 1);
    return common::get_i16(bytes.data() + offset);
}

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace test_support

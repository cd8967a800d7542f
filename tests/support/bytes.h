// Reading little-endian integers back from bytes a test produced, and writing
// test files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace test_support {

// std::out_of_range, which fails the test, rather than a read past the end.
int32_t i32_at(const std::vector<uint8_t>& bytes, size_t offset);
int16_t i16_at(const std::vector<uint8_t>& bytes, size_t offset);

// Creates or truncates the file; std::runtime_error when it cannot be written.
void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace test_support

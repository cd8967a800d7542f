// Bounded reading of an untrusted file held in memory. Every read names its
// offset and is checked against the bytes the file holds, so a short or damaged
// file turns into one FormatError naming the file and the offset, never into a
// read outside the data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"

namespace trackview {

// A failed structure check: "NAME: offset N: what is wrong\n".
class FormatError : public common::FatalError {
  public:
    FormatError(const std::string& file_name, uint64_t offset, const std::string& what);
    uint64_t offset() const { return offset_; }

  private:
    uint64_t offset_;
};

[[noreturn]] void fail_at(const std::string& file_name, uint64_t offset, const std::string& what);

class ByteReader {
  public:
    ByteReader(std::string file_name, std::span<const uint8_t> data) : name_(std::move(file_name)), data_(data) {}

    const std::string& name() const { return name_; }
    uint64_t size() const { return data_.size(); }
    std::span<const uint8_t> data() const { return data_; }

    // True when [offset, offset + length) lies inside the data; safe for any values.
    bool has(uint64_t offset, uint64_t length) const {
        return offset <= data_.size() && length <= data_.size() - offset;
    }

    uint8_t u8(uint64_t offset) const { return *at(offset, 1); }
    int8_t i8(uint64_t offset) const { return static_cast<int8_t>(u8(offset)); }
    uint16_t u16(uint64_t offset) const;
    int16_t i16(uint64_t offset) const { return static_cast<int16_t>(u16(offset)); }
    uint32_t u32(uint64_t offset) const;
    int32_t i32(uint64_t offset) const { return static_cast<int32_t>(u32(offset)); }
    std::span<const uint8_t> bytes(uint64_t offset, uint64_t length) const;
    // The bytes at offset, as text, for comparing tags and names.
    std::string_view text(uint64_t offset, uint64_t length) const;

    [[noreturn]] void fail(uint64_t offset, const std::string& what) const { fail_at(name_, offset, what); }

  private:
    const uint8_t* at(uint64_t offset, uint64_t length) const;

    std::string name_;
    std::span<const uint8_t> data_;
};

// "1 block", "2 blocks".
std::string counted(uint64_t n, const char* singular, const char* plural);

// Four bytes as they would be quoted in a message: printable characters as
// they are, others in hexadecimal ("TRAC", "10 FB 00 06").
std::string quote_tag(std::span<const uint8_t> bytes);

}  // namespace trackview

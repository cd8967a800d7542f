/*
 * Checks the byte order of ByteWriter's output and that get_i32 and get_i16 read it back.
 */
#include "common/le.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteWriter, WritesLittleEndianTwosComplement) {
    common::ByteWriter out;
    out.i16(-2);
    out.i32(0x12345678);
    // -1635 is 0xFFFFF99D, so 9D comes first.
    out.i32(-1635);
    out.u16(0xBEEF);
    const std::vector<uint8_t> expected = {0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12, 0x9D, 0xF9, 0xFF, 0xFF, 0xEF, 0xBE};
    EXPECT_EQ(std::vector<uint8_t>(out.data().begin(), out.data().end()), expected);
}

TEST(ByteWriter, DecodersInvertEncoders) {
    const int32_t values[] = {0, 1, -1, 32767, -32768, 0x7FFFFFFF, static_cast<int32_t>(0x80000000u)};
    for (int32_t v : values) {
        common::ByteWriter out;
        out.i32(v);
        // The cast keeps the low 16 bits: 0x7FFFFFFF becomes -1 and 0x80000000 becomes 0.
        out.i16(static_cast<int16_t>(v));
        EXPECT_EQ(common::get_i32(out.data().data()), v);
        EXPECT_EQ(common::get_i16(out.data().data() + 4), static_cast<int16_t>(v));
    }
}

}  // namespace

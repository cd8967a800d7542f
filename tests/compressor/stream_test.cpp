// Whole streams: MURLOX's compressor against the plain reference of the tests,
// on seeded random and structured inputs, each stream decoded back.
#include <gtest/gtest.h>

#include "common/error.h"
#include "compressor/driver.h"
#include "compressor/qfs_decoder.h"
#include "tests/compressor/reference_compressor.h"
#include "tests/compressor/test_inputs.h"

namespace {

using compressor::ScanKind;
using namespace compressor_test;

struct Input {
    std::string name;
    Bytes bytes;
};

std::vector<Input> corpus() {
    std::vector<Input> inputs;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        inputs.push_back({"random " + std::to_string(seed), random_bytes(500 * seed * seed, seed)});
        inputs.push_back({"structured " + std::to_string(seed), structured_bytes(6000 * seed, 100 + seed)});
        inputs.push_back({"pictures " + std::to_string(seed), picture_bytes(7000 * seed, 200 + seed)});
        inputs.push_back({"alphabet " + std::to_string(seed), random_bytes(3000 * seed, 300 + seed, 1 + seed)});
    }
    inputs.push_back({"random, 3 tables", random_bytes(50000, 400)});
    inputs.push_back({"structured, 5 tables", structured_bytes(82000, 401)});
    inputs.push_back({"pictures, 4 tables", picture_bytes(66000, 402)});
    inputs.push_back({"one value", repeated(0x41, 3000)});
    inputs.push_back({"two values", concat({repeated(1, 2100), repeated(2, 2100), repeated(1, 9000)})});
    inputs.push_back({"unrepeating", unrepeating_bytes(9000, 403)});
    // Three bytes of 16 values recur about 4096 positions back: long scans,
    // many of them to the window's end, over six turns of prev_distance.
    inputs.push_back({"alphabet 16, 6 tables", random_bytes(100000, 404, 16)});
    for (uint32_t size = 0; size < 12; ++size)
        inputs.push_back({"tiny " + std::to_string(size), random_bytes(size, 2, 2)});
    // Inputs that end just before, on and just after a multiple of the vector
    // scans' blocks and of the window.
    for (const uint32_t size : {31u, 32u, 33u, 127u, 128u, 129u, 8191u, 8192u, 8193u})
        inputs.push_back({"alphabet 3, " + std::to_string(size) + " bytes", random_bytes(size, 500 + size, 3)});
    return inputs;
}

class StreamTest : public ::testing::TestWithParam<ScanKind> {
  protected:
    void SetUp() override {
        if (!compressor::scan_kind_supported(GetParam())) GTEST_SKIP() << "not on this processor";
    }
};

TEST_P(StreamTest, SameAsReferenceAndDecodesBack) {
    for (const auto& input : corpus()) {
        const Bytes stream = compressor::compress_bytes(input.bytes, GetParam());
        EXPECT_EQ(stream, reference_stream(input.bytes)) << input.name;
        const auto decoded = compressor::decode_qfs(stream);
        ASSERT_TRUE(decoded.ok) << input.name << ": " << decoded.error << " at " << decoded.error_offset;
        EXPECT_EQ(decoded.data, input.bytes) << input.name;
    }
}

std::string scan_kind_name(const ::testing::TestParamInfo<ScanKind>& info) {
    return info.param == ScanKind::kPortable ? "Portable" : info.param == ScanKind::kSse2 ? "Sse2" : "Avx2";
}

INSTANTIATE_TEST_SUITE_P(ScanKinds, StreamTest,
                         ::testing::Values(ScanKind::kPortable, ScanKind::kSse2, ScanKind::kAvx2), scan_kind_name);

// An input file that says it holds more than it delivers.
class ShortFile final : public common::InputFile {
  public:
    ShortFile(uint64_t size, size_t delivers) : size_(size), delivers_(delivers) {}
    size_t read(void* buffer, size_t count) override {
        const size_t n = std::min(count, delivers_);
        std::fill_n(static_cast<uint8_t*>(buffer), n, 0x41);
        delivers_ -= n;
        return n;
    }
    bool seek(uint64_t) override { return true; }
    uint64_t position() const override { return 0; }
    uint64_t size() const override { return size_; }

  private:
    uint64_t size_;
    size_t delivers_;
};

std::string load_message(uint64_t size, size_t delivers) {
    compressor::CompressorState state;
    ShortFile file(size, delivers);
    try {
        compressor::load_input(state, file, "IN.FSH");
    } catch (const common::FatalError& error) {
        return error.what();
    }
    return "";
}

TEST(LoadInputTest, ShortReadAndTooLarge) {
    EXPECT_EQ(load_message(10, 4), "BUG FILESIZE 10 4\n");
    EXPECT_EQ(load_message(10, 0), "BUG FILESIZE 10 0\n");
    EXPECT_EQ(load_message(10, 10), "");
    EXPECT_EQ(load_message(16777216, 0), "Error : IN.FSH is too large: a QFS stream holds at most 16777215 bytes.\n");
    EXPECT_EQ(load_message(1ull << 40, 0), "Error : IN.FSH is too large: a QFS stream holds at most 16777215 bytes.\n");
}

}  // namespace

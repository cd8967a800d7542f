// The floating-point steps of the converter against the oracle's, one call at
// a time, over far more inputs than whole tracks can carry: every bank, and
// vectors built so that the order of the double operations decides a
// truncated result.
// Keeps its own copies of the format tables on purpose: the independent check includes nothing from formats/.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "converter/col/col_writer.h"
#include "converter/core/converter_state.h"
#include "converter/trk/extra_blocks.h"
#include "tests/converter/oracle/oracle.h"
#include "tests/converter/oracle/test_rng.h"

namespace {

using converter::TriPoint;

using oracle_test::quadruples;
using oracle_test::Rng;
using oracle_test::shuffled;
using oracle_test::wrap32;

// ---- Node orientation ----------------------------------------------------------

struct OrientationCheck {
    // One state serves all calls on the same check object. That works because check() writes the
    // positions and the bank it tests afresh each time, so no result rests on the inputs of the
    // call before.
    std::unique_ptr<converter::ConverterState> state = std::make_unique<converter::ConverterState>();
    int failures = 0;
    int checked = 0;

    OrientationCheck() { state->tri.block_count = 1; }

    void check(TriPoint p, TriPoint q, int16_t bank) {
        auto& nodes = state->tri.road_node_table;
        nodes[0].position = p;
        nodes[0].bank = bank;
        nodes[1].position = q;
        converter::ColRoadNode record;
        converter::compute_node_orientation(*state, 0, record);
        const std::array<int8_t, 9> expected = oracle::node_orientation({p.x, p.y, p.z}, {q.x, q.y, q.z}, bank);
        // The converter fills three separate vectors, while the oracle returns nine numbers in a
        // row. They are laid out here as up, forward, lateral, which must stay the oracle's order.
        std::array<int8_t, 9> real{};
        for (int j = 0; j < 3; ++j) {
            real[j] = record.up_vector[j];
            real[3 + j] = record.forward_vector[j];
            real[6 + j] = record.lateral_vector[j];
        }
        ++checked;
        // The short circuit counts a failure on a mismatch alone. The count goes on past 10 while
        // the printing stops there, so one broken rule does not flood the log.
        if (real != expected && ++failures <= 10) {
            std::string r, e;
            for (int j = 0; j < 9; ++j) {
                r += std::to_string(real[j]) + (j % 3 == 2 ? "  " : " ");
                e += std::to_string(expected[j]) + (j % 3 == 2 ? "  " : " ");
            }
            ADD_FAILURE() << "node at (" << p.x << ", " << p.y << ", " << p.z << "), next at (" << q.x << ", " << q.y
                          << ", " << q.z << "), bank " << bank << "\n  converter up/forward/lateral: " << r
                          << "\n  oracle:                       " << e;
        }
    }
};

TEST(OracleVectors, NodeOrientationOfEveryBankMatchesTheOracle) {
    OrientationCheck c;
    const TriPoint origin{0, 0, 0};
    // Besides plain directions there are steps with no horizontal part, one with no length at all,
    // and some with whole-number lengths: (3, 0, 4) is 5 long, 254 is 2 * 127, and the last is
    // 127000 times (2, 6, 9), whose length is 11.
    const std::vector<TriPoint> steps = {{1000, 0, 0},
                                         {-1000, 0, 0},
                                         {0, 0, 1000},
                                         {0, 0, -1000},
                                         {1000, 0, 1000},
                                         {1000, 500, -300},
                                         {0, 1000, 0},
                                         {0, 0, 0},
                                         {3, 0, 4},
                                         {254, 0, 0},
                                         {2 * 127 * 1000, 6 * 127 * 1000, 9 * 127 * 1000}};
    // Each step meets 65536 banks, 720896 calls together. The bank is counted in int because an
    // int16_t cannot pass 32767, so the loop would not end.
    for (const TriPoint& step : steps)
        for (int bank = -32768; bank <= 32767; ++bank)
            c.check(origin, step, int16_t(bank));
    EXPECT_EQ(c.failures, 0) << "of " << c.checked;
}

TEST(OracleVectors, NodeOrientationOfGeneratedStepsMatchesTheOracle) {
    OrientationCheck c;
    Rng rng(17);
    const std::vector<std::array<int, 3>> q127 = quadruples(127);
    for (int i = 0; i < 300000; ++i) {
        TriPoint p{rng.any_i32(), rng.any_i32(), rng.any_i32()};
        const uint32_t kind = rng.below(6);
        int64_t d[3];
        if (kind == 0) {
            for (auto& v : d)
                v = rng.any_i32();  // far apart, wrapping
        } else if (kind == 1) {
            for (auto& v : d)
                v = rng.range(-3000, 3000);
        } else if (kind == 2) {
            d[0] = 0, d[2] = 0, d[1] = rng.range(-100000, 100000);  // straight above or below
        } else if (kind == 3) {
            d[0] = rng.range(-2, 2), d[1] = rng.range(-(1 << 30), 1 << 30), d[2] = rng.range(-2, 2);  // nearly so
        } else {
            // Along a quadruple of 127: an exact forward vector in theory.
            const std::array<int64_t, 3> v = shuffled(rng, q127[rng.below(uint32_t(q127.size()))]);
            // The step is 127 * k long, so scaling it to length 127 should give back v in whole
            // numbers, and a double a hair short of one is cut to the next number towards zero.
            // The upper bound, INT32_MAX / 127 = 16909320, keeps v[j] * k within 32 bits.
            const int64_t k = rng.percent(30) ? rng.range(1, 4096) : rng.range(1, INT32_MAX / 127);
            for (int j = 0; j < 3; ++j)
                d[j] = v[j] * k;
        }
        // The sums are made in 64 bits and then wrapped, since signed overflow in int32_t would be
        // undefined. A p.x of 2147483647 with a difference of 1 gives -2147483648.
        const TriPoint q{wrap32(p.x + d[0]), wrap32(p.y + d[1]), wrap32(p.z + d[2])};
        const int16_t bank = rng.percent(25) ? 0 : int16_t(rng.range(-32768, 32767));
        c.check(p, q, bank);
    }
    EXPECT_EQ(c.failures, 0) << "of " << c.checked;
}

// ---- Point distance ------------------------------------------------------------

TEST(OracleVectors, PointDistanceMatchesTheOracle) {
    Rng rng(29);
    int failures = 0;
    // Values round one unit of 256 and round the top of the int16 result: 32767 * 256 = 8388352
    // with its neighbours on both sides, and 32768 * 256 = 8388608.
    const int64_t edges[] = {0, 255, 256, 8388352, 8388351, 8388353, 8388608, 1 << 30, INT32_MAX};
    for (int i = 0; i < 200000 && failures < 10; ++i) {
        const TriPoint a{rng.any_i32(), rng.any_i32(), rng.any_i32()};
        int64_t d[3];
        const uint32_t kind = rng.below(4);
        for (auto& v : d) {
            if (kind == 0)
                v = rng.any_i32();
            else if (kind == 1)
                v = rng.range(-(1 << 23), 1 << 23);
            else if (kind == 2)
                v = rng.range(-70000, 70000);
            else
                v = 0;
        }
        // Kind 3 left the three differences at zero, so a single axis carries the edge value and
        // the length is exactly that value.
        if (kind == 3) d[rng.below(3)] = edges[rng.below(9)] * (rng.percent(50) ? 1 : -1);
        const TriPoint b{wrap32(a.x + d[0]), wrap32(a.y + d[1]), wrap32(a.z + d[2])};
        const int16_t real = converter::point_distance(a, b);
        const int16_t expected = oracle::point_distance({a.x, a.y, a.z}, {b.x, b.y, b.z});
        if (real != expected && ++failures <= 10)
            ADD_FAILURE() << "points (" << a.x << ", " << a.y << ", " << a.z << ") and (" << b.x << ", " << b.y << ", "
                          << b.z << "): converter " << real << ", oracle " << expected;
    }
    EXPECT_EQ(failures, 0);
}

// ---- Polygon vectors -------------------------------------------------------------

struct NormalCheck {
    std::unique_ptr<converter::ConverterState> state = std::make_unique<converter::ConverterState>();
    int failures = 0;
    int checked = 0;

    // U = v1 - v2 and W = v0 - v1, for polygon table entry `polygon` of block b.
    void check(int polygon, std::array<int16_t, 3> v0, std::array<int16_t, 3> v1, std::array<int16_t, 3> v2,
               int32_t blocks, int32_t b, TriPoint ref, TriPoint next_ref) {
        auto& s = *state;
        s.tri.block_count = blocks;
        s.trk.block_header.block_index = b;
        s.trk.reference_points[b] = ref;
        s.trk.reference_points[b + 1] = next_ref;
        // With one block this overwrites the ref just written to entry 0, so the caller must then
        // pass equal points; otherwise converter and oracle would work from different ones.
        if (b == blocks - 1) s.trk.reference_points[0] = next_ref;  // entry B repeats entry 0
        s.trk.vertices[97] = {v0[0], v0[1], v0[2]};
        s.trk.vertices[5] = {v1[0], v1[1], v1[2]};
        s.trk.vertices[40] = {v2[0], v2[1], v2[2]};
        // The scattered indices make the result depend on the converter following the polygon's
        // own list, with v0, v1 and v2 at 97, 5 and 40. The fourth vertex has no part in the
        // oracle's call.
        s.trk.polygons[polygon].vertices = {97, 5, 40, 3};
        const converter::PolygonVector real = converter::compute_polygon_normal(s, polygon);
        // Polygons come ten to a strip, so 70 to 79 are the last strip. The oracle is told so by a
        // flag, while the converter gets the polygon's index.
        const std::array<int16_t, 6> expected = oracle::polygon_vectors(
            v0, v1, v2, polygon >= 70, {ref.x, ref.y, ref.z}, {next_ref.x, next_ref.y, next_ref.z});
        ++checked;
        bool same = true;
        for (int j = 0; j < 6; ++j)
            same = same && real[j] == expected[j];
        if (!same && ++failures <= 10) {
            std::string r, e;
            for (int j = 0; j < 6; ++j) {
                r += std::to_string(real[j]) + " ";
                e += std::to_string(expected[j]) + " ";
            }
            ADD_FAILURE() << "polygon " << polygon << ", U = (" << v1[0] - v2[0] << ", " << v1[1] - v2[1] << ", "
                          << v1[2] - v2[2] << "), W = (" << v0[0] - v1[0] << ", " << v0[1] - v1[1] << ", "
                          << v0[2] - v1[2] << ")\n  converter normal, direction: " << r
                          << "\n  oracle:                     " << e;
        }
    }
};

// Narrows without a check, so coordinates must already be in the int16 range.
std::array<int16_t, 3> as_vertex(const std::array<int64_t, 3>& v) {
    return {int16_t(v[0]), int16_t(v[1]), int16_t(v[2])};
}

TEST(OracleVectors, PolygonVectorsMatchTheOracle) {
    NormalCheck c;
    Rng rng(31);
    const int lengths[] = {3, 7, 9, 13, 15, 21, 35, 39, 45, 63, 65, 91, 105};  // divisors of 32760
    std::vector<std::vector<std::array<int, 3>>> qs;
    // Filled in the order of lengths, so that qs[which] and lengths[which] belong together. The
    // draws of which below use the count 13 and must change with the array.
    for (int d : lengths)
        qs.push_back(quadruples(d));
    for (int i = 0; i < 400000; ++i) {
        std::array<int64_t, 3> u{}, w{};
        const uint32_t kind = rng.below(6);
        if (kind == 0) {
            for (int j = 0; j < 3; ++j)
                u[j] = rng.range(-32767, 32767), w[j] = rng.range(-32767, 32767);
        } else if (kind == 1) {
            for (int j = 0; j < 3; ++j)
                u[j] = rng.range(-3, 3), w[j] = rng.range(-3, 3);
        } else if (kind == 2) {
            // An exact direction in theory: U a multiple of a quadruple.
            const int which = int(rng.below(13));
            const auto q = shuffled(rng, qs[which][rng.below(uint32_t(qs[which].size()))]);
            // No coordinate of q exceeds its length, so q[j] * k stays within 32000: for length
            // 105, k goes up to 304, and 304 * 105 = 31920.
            const int64_t k = rng.range(1, 32000 / lengths[which]);
            for (int j = 0; j < 3; ++j)
                u[j] = q[j] * k, w[j] = rng.range(-32000, 32000);
        } else {
            // An exact normal in theory: U and W perpendicular to a quadruple.
            const int which = int(rng.below(13));
            const auto n = shuffled(rng, qs[which][rng.below(uint32_t(qs[which].size()))]);
            // A cross product coordinate is the difference of two products, each at most length *
            // lim in size, hence the 2: for length 105, lim is 152 and 2 * 105 * 152 = 31920.
            const int64_t lim = 32000 / (2 * lengths[which]);
            std::array<int64_t, 3> r1, r2;
            for (int j = 0; j < 3; ++j)
                r1[j] = rng.range(-lim, lim), r2[j] = rng.range(-lim, lim);
            // These are the cross products of n with r1 and r2. Both are perpendicular to n, so
            // their own cross product is a multiple of n, or zero when u and w are parallel.
            u = {n[1] * r1[2] - n[2] * r1[1], n[2] * r1[0] - n[0] * r1[2], n[0] * r1[1] - n[1] * r1[0]};
            w = {n[1] * r2[2] - n[2] * r2[1], n[2] * r2[0] - n[0] * r2[2], n[0] * r2[1] - n[1] * r2[0]};
        }
        // Vertices c - U, c, c + W inside the int16 range.
        std::array<int64_t, 3> v0, v1, v2;
        for (int j = 0; j < 3; ++j) {
            // Centring puts the outer vertices near -(u + w) / 2 and (u + w) / 2. With u = w =
            // 32767, mid is 0, v2 is -32767 and v0 is 32767; starting from v2 = 0 would need v0 =
            // 65534, which does not fit.
            const int64_t mid = (u[j] - w[j]) / 2;
            v2[j] = mid - u[j];
            v1[j] = mid;
            v0[j] = mid + w[j];
        }
        const int polygon = int(rng.below(80));
        const int32_t blocks = int32_t(rng.range(1, 187));
        const int32_t b = int32_t(rng.below(uint32_t(blocks)));
        const TriPoint ref{rng.any_i32(), rng.any_i32(), rng.any_i32()};
        TriPoint next_ref = ref;
        // About half the steps between reference points come from the full range, a quarter are
        // short, and a quarter stay at zero length, which leaves no step to the next block.
        if (rng.percent(50)) {
            next_ref = {rng.any_i32(), rng.any_i32(), rng.any_i32()};
        } else if (rng.percent(50)) {
            next_ref = {wrap32(ref.x + rng.range(-100000, 100000)), wrap32(ref.y + rng.range(-1000, 1000)),
                        wrap32(ref.z + rng.range(-100000, 100000))};
        }
        if (blocks == 1) next_ref = ref;  // the block after the only block is itself
        c.check(polygon, as_vertex(v0), as_vertex(v1), as_vertex(v2), blocks, b, ref, next_ref);
    }
    EXPECT_EQ(c.failures, 0) << "of " << c.checked;
}

}  // namespace

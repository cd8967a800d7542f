// A plausible closed road: a plan of straights and curves whose turns add up
// to one full turn, with the straights sized so that the loop closes, then
// hills, banking and cross-sections laid along it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "common/error.h"
#include "tools/cdbuilder/cd_builder.h"

namespace cdbuilder {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMetre = 2560.0;              // TRI units: ten vertex units of 256
constexpr double kNodeSpacing = 4.0 * kMetre;  // a block of 8 nodes is 320 vertex units long
constexpr int kNodesPerBlock = 8;
constexpr int kMaxLoopBlocks = 300;  // 2400 road nodes
constexpr double kBankPerCurvature = 1.6e9;
constexpr double kMaxBank = 12000.0;

// Deterministic on every platform: no standard distributions.
class Random {
  public:
    explicit Random(uint32_t seed) : state_(0x243F6A8885A308D3ull ^ (static_cast<uint64_t>(seed) << 17) ^ seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }

  private:
    uint64_t state_;
};

struct Curve {
    double straight = 0;  // length of the straight before the curve
    double length = 0;
    double angle = 0;  // heading change over the curve, radians
};

// Curves ease in and out: the curvature follows a raised cosine, zero at both
// ends, so straights and curves meet without a kink.
double curve_turn(const Curve& c, double u) {
    return c.angle * (u - std::sin(2 * kPi * u) / (2 * kPi));
}
double curve_curvature(const Curve& c, double u) {
    return c.angle / c.length * (1 - std::cos(2 * kPi * u));
}

struct Plan {
    double start_heading = 0;
    double total = 0;
    std::vector<Curve> curves;

    struct Sample {
        double heading;
        double curvature;
    };
    Sample at(double t) const {
        t = std::fmod(t, total);
        if (t < 0) t += total;
        double heading = start_heading;
        for (const Curve& c : curves) {
            if (t < c.straight) return {heading, 0};
            t -= c.straight;
            if (t < c.length) {
                const double u = t / c.length;
                return {heading + curve_turn(c, u), curve_curvature(c, u)};
            }
            t -= c.length;
            heading += c.angle;
        }
        return {heading, 0};
    }
};

struct Vec2 {
    double x = 0;
    double z = 0;
};

// The displacement over a curve that starts at heading 0.
Vec2 curve_displacement(const Curve& c) {
    constexpr int kSteps = 512;
    Vec2 d;
    const double h = c.length / kSteps;
    for (int i = 0; i < kSteps; ++i) {
        const double heading = curve_turn(c, (i + 0.5) / kSteps);
        d.x += h * std::cos(heading);
        d.z += h * std::sin(heading);
    }
    return d;
}

double det3(const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Sizes the straights, as close as possible to the lengths drawn, so that the
// loop closes and has the wanted total length. False when that needs a
// straight shorter than `min_straight`.
bool close_loop(std::vector<Curve>& curves, double total, double min_straight) {
    const size_t m = curves.size();
    std::vector<double> cosines(m), sines(m);
    Vec2 gap;
    double rest = total;
    double heading = 0;
    for (size_t i = 0; i < m; ++i) {
        cosines[i] = std::cos(heading);
        sines[i] = std::sin(heading);
        const Vec2 d = curve_displacement(curves[i]);
        gap.x -= d.x * cosines[i] - d.z * sines[i];
        gap.z -= d.x * sines[i] + d.z * cosines[i];
        rest -= curves[i].length;
        heading += curves[i].angle;
    }
    // Rows of A: cos, sin, 1 per straight; solve A L = b nearest to the drawn L0.
    double residual[3] = {gap.x, gap.z, rest};
    for (size_t i = 0; i < m; ++i) {
        residual[0] -= cosines[i] * curves[i].straight;
        residual[1] -= sines[i] * curves[i].straight;
        residual[2] -= curves[i].straight;
    }
    double normal[3][3] = {};
    for (size_t i = 0; i < m; ++i) {
        const double row[3] = {cosines[i], sines[i], 1};
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                normal[a][b] += row[a] * row[b];
    }
    const double det = det3(normal);
    if (std::fabs(det) < 1e-9) return false;
    double y[3];
    for (int k = 0; k < 3; ++k) {
        double replaced[3][3];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                replaced[a][b] = b == k ? residual[a] : normal[a][b];
        y[k] = det3(replaced) / det;
    }
    for (size_t i = 0; i < m; ++i) {
        curves[i].straight += cosines[i] * y[0] + sines[i] * y[1] + y[2];
        if (curves[i].straight < min_straight) return false;
    }
    return true;
}

Plan draw_plan(Random& random, double total, int blocks) {
    Plan plan;
    plan.total = total;
    for (int attempt = 0; attempt < 200; ++attempt) {
        plan.start_heading = random.range(0, 2 * kPi);
        const size_t count = blocks < 24 ? 3 : 3 + random.below(4);
        std::vector<double> weights(count);
        for (double& w : weights)
            w = random.range(0.5, 1.5);
        // Some tracks get one bend the other way: an S through two curves.
        if (count >= 4 && random.uniform() < 0.6) weights[random.below(count)] = -random.range(0.25, 0.7);
        double sum = 0;
        for (double w : weights)
            sum += w;
        const double curve_share = random.range(0.45, 0.7);
        std::vector<double> lengths(count), straights(count);
        double length_sum = 0, straight_sum = 0;
        for (size_t i = 0; i < count; ++i) {
            lengths[i] = std::fabs(weights[i]) * random.range(0.7, 1.3);
            straights[i] = random.range(0.3, 1.7);
            length_sum += lengths[i];
            straight_sum += straights[i];
        }
        plan.curves.assign(count, Curve{});
        for (size_t i = 0; i < count; ++i) {
            plan.curves[i].angle = 2 * kPi * weights[i] / sum;
            plan.curves[i].length = total * curve_share * lengths[i] / length_sum;
            plan.curves[i].straight = total * (1 - curve_share) * straights[i] / straight_sum;
        }
        if (close_loop(plan.curves, total, 0.02 * total)) return plan;
    }
    // Not reached in practice; a circle closes by itself.
    plan.curves.assign(1, Curve{0, total, 2 * kPi});
    return plan;
}

int32_t to_tri(double value) {
    const double limit = static_cast<double>(std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(std::llround(std::clamp(value, -limit, limit)));
}

struct Periodic {
    double amplitude = 0;
    double waves = 1;
    double phase = 0;
    double at(double fraction) const { return amplitude * std::sin(2 * kPi * waves * fraction + phase); }
};

// Each side of the cross-section: distances from the centre line and heights
// above the road's banked plane, in metres, of the points 1..5 (or 6..10).
struct SidePoint {
    double past_edge;   // added to the side's half width
    double edge_share;  // part of the half width
    double height;
    bool road;  // cambered: falls away from the centre
};
constexpr SidePoint kSidePoints[5] = {
    {0.0, 0.5, 0.0, true},    // middle of the inner lane
    {0.0, 1.0, 0.0, true},    // edge of the road
    {1.5, 1.0, -0.1, false},  // shoulder
    {3.5, 1.0, 0.3, false},   // verge
    {5.0, 1.0, 1.5, false},   // top of the bank beside the road
};

int8_t lane_texture(int id) {
    if (id < -128 || id > 127) common::fail(common::format("A lane texture id is a signed byte, not %d.\n", id));
    return static_cast<int8_t>(id);
}

int pick(Random& random, const std::vector<int>& ids, const std::vector<int>& fallback) {
    const std::vector<int>& from = ids.empty() ? fallback : ids;
    return from.empty() ? 0 : from[random.below(from.size())];
}

}  // namespace

TriDesc loop_track(int blocks, uint32_t seed, const std::vector<int>& texture_ids) {
    return loop_track(blocks, seed, LaneTexturePlan{texture_ids, texture_ids, texture_ids});
}

TriDesc loop_track(int blocks, uint32_t seed, const LaneTexturePlan& textures) {
    if (blocks < 0 || blocks > kMaxLoopBlocks) {
        common::fail(common::format("A loop track has 0 to %d blocks, not %d.\n", kMaxLoopBlocks, blocks));
    }
    TriDesc desc;
    desc.junk_seed = seed ^ 0x5EED5EEDu;
    if (blocks == 0) return desc;

    Random random(seed);
    const size_t n_nodes = static_cast<size_t>(blocks) * kNodesPerBlock;
    const double total = kNodeSpacing * static_cast<double>(n_nodes);
    const Plan plan = draw_plan(random, total, blocks);
    const double phase = random.range(0, total);

    // The centre line: integrate the heading, then spread what the sampling
    // leaves open over the loop.
    constexpr int kSubsteps = 8;
    std::vector<Vec2> centre(n_nodes + 1);
    Vec2 p;
    const double h = kNodeSpacing / kSubsteps;
    for (size_t n = 0; n <= n_nodes; ++n) {
        centre[n] = p;
        if (n == n_nodes) break;
        for (int k = 0; k < kSubsteps; ++k) {
            const double heading = plan.at(phase + n * kNodeSpacing + (k + 0.5) * h).heading;
            p.x += h * std::cos(heading);
            p.z += h * std::sin(heading);
        }
    }
    const Vec2 open = centre[n_nodes];
    Vec2 mean;
    for (size_t n = 0; n < n_nodes; ++n) {
        const double f = static_cast<double>(n) / static_cast<double>(n_nodes);
        centre[n].x -= open.x * f;
        centre[n].z -= open.z * f;
        mean.x += centre[n].x / static_cast<double>(n_nodes);
        mean.z += centre[n].z / static_cast<double>(n_nodes);
    }

    std::vector<Periodic> hills;
    for (int k = 1; k <= (blocks >= 80 ? 3 : 2); ++k) {
        // Gentle enough for a road: at most a 6 % grade from each wave.
        const double steepest = 0.06 * total / (2 * kPi * k) / kMetre;
        hills.push_back(
            {std::min(random.range(3, 10), steepest) * kMetre, static_cast<double>(k), random.range(0, 2 * kPi)});
    }
    const double base_height = random.range(5, 40) * kMetre;
    const Periodic width_a{1.0, static_cast<double>(2 + random.below(3)), random.range(0, 2 * kPi)};
    const Periodic width_b{1.0, static_cast<double>(2 + random.below(3)), random.range(0, 2 * kPi)};
    const Periodic centre_offset{0.25, 3, random.range(0, 2 * kPi)};

    desc.nodes.resize(n_nodes);
    std::vector<PointRow> rows(n_nodes);
    for (size_t n = 0; n < n_nodes; ++n) {
        const double f = static_cast<double>(n) / static_cast<double>(n_nodes);
        double y = base_height;
        for (const Periodic& hill : hills)
            y += hill.at(f);
        const double cx = centre[n].x - mean.x;
        const double cz = centre[n].z - mean.z;

        const double curvature = plan.at(phase + n * kNodeSpacing).curvature;
        const double bank = std::clamp(curvature * kBankPerCurvature, -kMaxBank, kMaxBank);
        NodeDesc& node = desc.nodes[n];
        node.position = {to_tri(cx), to_tri(y), to_tri(cz)};
        node.bank = static_cast<int16_t>(std::lround(bank));

        // Across the road: the horizontal perpendicular (F.z, -F.x) of the
        // direction through the neighbouring nodes; points 1..5 lie that way.
        const Vec2& ahead = centre[(n + 1) % n_nodes];
        const Vec2& behind = centre[(n + n_nodes - 1) % n_nodes];
        const double fx = ahead.x - behind.x, fz = ahead.z - behind.z;
        const double len = std::sqrt(fx * fx + fz * fz);
        const double lx = len > 0 ? fz / len : 1, lz = len > 0 ? -fx / len : 0;
        // The same bank the road's orientation is later derived from.
        const double sn = node.bank * 0.000032 / 1.06;
        const double cs = std::sqrt(1 - sn * sn);
        auto point = [&](double across_m, double height_m) {
            const double across = across_m * kMetre;
            return TriPoint{to_tri(cx + lx * across * cs), to_tri(y + across * sn + height_m * kMetre),
                            to_tri(cz + lz * across * cs)};
        };
        PointRow& row = rows[n];
        row[0] = point(centre_offset.at(f), 0);
        const double half_widths[2] = {6.5 + width_a.at(f), 6.5 + width_b.at(f)};
        for (int side = 0; side < 2; ++side) {
            const double sign = side == 0 ? 1 : -1;
            for (int k = 0; k < 5; ++k) {
                const SidePoint& s = kSidePoints[k];
                const double across = s.edge_share * half_widths[side] + s.past_edge;
                const double height = s.road ? -0.02 * across : s.height - 0.02 * half_widths[side];
                row[1 + 5 * side + k] = point(sign * across, height);
            }
        }
    }

    // Lane textures: each side keeps its shoulder and roadside look for a few
    // blocks at a time; the road surface changes less often.
    desc.blocks.resize(static_cast<size_t>(blocks));
    const size_t records = 2 * static_cast<size_t>(blocks);
    int road = pick(random, textures.road, textures.roadside);
    std::array<int, 2> shoulder{}, roadside{};
    size_t left_in_run = 0;
    for (size_t r = 0; r < records; ++r) {
        if (left_in_run == 0) {
            left_in_run = 5 + random.below(8);
            if (r == 0 || random.uniform() < 0.35) road = pick(random, textures.road, textures.roadside);
            for (int side = 0; side < 2; ++side) {
                shoulder[side] = pick(random, textures.shoulder, textures.road);
                roadside[side] = pick(random, textures.roadside, textures.shoulder);
            }
        }
        --left_in_run;
        auto& lanes = desc.blocks[r / 2].lane_textures[r % 2];
        for (int side = 0; side < 2; ++side) {
            const int lane = 5 * side;
            lanes[lane + 0] = lane_texture(road);
            lanes[lane + 1] = lane_texture(road);
            lanes[lane + 2] = lane_texture(shoulder[side]);
            lanes[lane + 3] = lane_texture(roadside[side]);
            lanes[lane + 4] = lane_texture(roadside[side]);
        }
    }

    for (size_t b = 0; b < desc.blocks.size(); ++b) {
        BlockDesc& block = desc.blocks[b];
        for (int j = 0; j < kNodesPerBlock; ++j)
            block.node_rows[j] = rows[b * kNodesPerBlock + j];
        block.end_row = rows[((b + 1) * kNodesPerBlock) % n_nodes];
    }
    return desc;
}

}  // namespace cdbuilder

// ab_pair ROUNDS FILE...: the compressors of two revisions (ab_compress_a and
// ab_compress_b, built by tools/ab-murlox.sh) in one process, in turns. For
// each file: whether their streams are the same, then ROUNDS rounds, each the
// fastest of kCalls calls of each side taken in turns (processor time), and
// B's speed over A's round by round, the median and the spread (min-max).
//
// Taken in one process, call by call, a stretch in which the shared machine
// runs slower falls on both sides alike; the fastest of a few calls leaves out
// the calls that another process disturbed. On this project's build host the
// rounds of one revision against itself spread by 1-2%, where runs of two
// programs in turns spread by a third.
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "bench/spread.h"

std::vector<uint8_t> ab_compress_a(std::span<const uint8_t> input);
std::vector<uint8_t> ab_compress_b(std::span<const uint8_t> input);

namespace {

constexpr int kCalls = 5;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: ab_pair ROUNDS FILE...\n");
        return 2;
    }
    // Freed tables stay with the process, so that each side's tables come from
    // memory used before and neither pays for fresh pages of the system that
    // the other does not.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    const int rounds = std::atoi(argv[1]);
    bool same = true;
    std::printf("%-28s %10s | %-24s | %9s %9s\n", "input", "bytes", "B's speed over A's", "A ms", "B ms");
    for (int i = 2; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "ab_pair: cannot open %s\n", argv[i]);
            return 1;
        }
        const std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const bool same_stream = ab_compress_a(input) == ab_compress_b(input);
        same = same && same_stream;
        std::vector<double> ratios, a_times, b_times;
        for (int round = 0; round < rounds; ++round) {
            double a_best = 1e30, b_best = 1e30;
            for (int call = 0; call < kCalls; ++call) {
                const double start = bench::cpu_seconds();
                ab_compress_a(input);
                const double middle = bench::cpu_seconds();
                ab_compress_b(input);
                const double end = bench::cpu_seconds();
                a_best = std::min(a_best, middle - start);
                b_best = std::min(b_best, end - middle);
            }
            ratios.push_back(a_best / b_best);
            a_times.push_back(a_best);
            b_times.push_back(b_best);
        }
        std::string name = argv[i];
        name = name.substr(name.find_last_of('/') + 1);
        const bench::Spread r = bench::spread_of(ratios);
        char spread[64];
        std::snprintf(spread, sizeof spread, "%.3f (%.3f-%.3f)", r.median, r.min, r.max);
        std::printf("%-28s %10zu | %-24s | %9.3f %9.3f%s\n", name.c_str(), input.size(), spread,
                    1000 * bench::spread_of(a_times).median, 1000 * bench::spread_of(b_times).median,
                    same_stream ? "" : "  STREAMS DIFFER");
    }
    return same ? 0 : 1;
}

// The median and the spread (min-max) of several runs, the clocks the
// benchmarks time them with, and their one option.
#pragma once

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bench {

struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
};

inline Spread spread_of(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

// Processor time of this process: the machine may be shared, and what is
// timed runs on one thread.
inline double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double wall_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The command line `PROGRAM [--runs N]`: N, or `runs` without it; -1 after
// printing the usage for any other.
inline int runs_option(int argc, char** argv, int runs, const char* program) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") != 0 || i + 1 == argc) {
            std::fprintf(stderr, "Usage: %s [--runs N]\n", program);
            return -1;
        }
        runs = std::max(1, std::atoi(argv[++i]));
    }
    return runs;
}

}  // namespace bench

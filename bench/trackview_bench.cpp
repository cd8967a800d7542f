// trackview_bench [--runs N] [--against PATH]: `trackview info` on the files
// DRAVOSK converts from the demo CD and MURLOX compresses: the check and
// summary in this process (processor time), and the trackview program run
// whole on each file (wall-clock, its output thrown away). Median and spread
// (min-max) of the runs. With --against, another trackview program (an older
// build) runs in turns with this one, and each row gives its time over this
// one's, the median and spread of the rounds.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/demo_tracks.h"
#include "bench/machine.h"
#include "bench/programs.h"
#include "bench/spread.h"
#include "compressor/driver.h"
#include "trackview/file_summary.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct File {
    std::string name;
    Bytes bytes;
};

void print_row(const char* what, const File& file, const bench::Spread& ms) {
    std::printf("%-12s %-12s %8zu bytes | %8.3f ms [%7.3f-%7.3f]", what, file.name.c_str(), file.bytes.size(),
                ms.median, ms.min, ms.max);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args = {argv[0]};
    std::string against_path;  // absolute: the program runs in a folder of its own
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--against") == 0 && i + 1 < argc) {
            against_path = fs::absolute(argv[++i]).string();
        } else {
            args.push_back(argv[i]);
        }
    }
    const int runs =
        bench::runs_option(static_cast<int>(args.size()), args.data(), 11, "trackview_bench [--against PATH]");
    if (runs < 0) return 2;
    const char* against = against_path.empty() ? nullptr : against_path.c_str();
    std::vector<File> files;
    for (bench::DemoTrack& track : bench::convert_demo_cd()) {
        files.push_back({track.name + ".TRK", std::move(track.trk)});
        files.push_back({track.name + ".COL", std::move(track.col)});
        files.push_back({track.name + ".QFS", compressor::compress_bytes(track.fsh)});
        files.push_back({track.name + ".FSH", std::move(track.fsh)});
    }
    std::printf("machine: %s; compiler: %s\n", bench::machine().c_str(), bench::compiler().c_str());
    std::printf(
        "%d runs; median [min-max]; in process: processor time of one check and summary, "
        "whole program: wall-clock\n\n",
        runs);

    for (const File& file : files) {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            const double start = bench::cpu_seconds();
            const std::string summary = trackview::summarise_file(file.name, file.bytes);
            ms.push_back(1000 * (bench::cpu_seconds() - start));
            if (summary.empty()) return 1;
        }
        print_row("in process", file, bench::spread_of(ms));
        std::printf("\n");
    }
    std::printf("\n");
    if (against) std::printf("against: %s\n", against);

    const fs::path dir = fs::temp_directory_path() / ("trackview_bench." + std::to_string(getpid()));
    fs::create_directories(dir);
    int status = 0;
    // Runs of this build (and of --against in turns) in `dir`; false when a run fails.
    auto whole_runs = [&](const File& shown, const std::vector<std::string>& args) {
        std::vector<double> ms, ratios;
        for (int i = 0; i < runs; ++i) {
            double start = bench::wall_seconds();
            status |= bench::run_program(BENCH_TRACKVIEW_PATH, args, dir);
            ms.push_back(1000 * (bench::wall_seconds() - start));
            if (!against) continue;
            start = bench::wall_seconds();
            status |= bench::run_program(against, args, dir);
            ratios.push_back(1000 * (bench::wall_seconds() - start) / ms.back());
        }
        print_row("whole run", shown, bench::spread_of(ms));
        if (against) {
            const bench::Spread r = bench::spread_of(ratios);
            std::printf(" | against x%.2f [%.2f-%.2f]", r.median, r.min, r.max);
        }
        std::printf("\n");
    };
    // What every run costs before it reads a file: starting the program.
    whole_runs({"--version", {}}, {"--version"});
    for (const File& file : files) {
        bench::write_file(dir / file.name, file.bytes);
        whole_runs(file, {"info", file.name});
    }
    fs::remove_all(dir);
    if (status != 0) {
        std::printf("trackview info failed (status %d)\n", status);
        return 1;
    }
    return 0;
}

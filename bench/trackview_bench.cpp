// trackview_bench [--runs N]: `trackview info` on the files DRAVOSK converts
// from the demo CD and MURLOX compresses: the check and summary in this
// process (processor time), and the trackview program run whole on each file
// (wall-clock, its output thrown away). Median and spread (min-max) of the
// runs.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/demo_tracks.h"
#include "bench/machine.h"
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

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int run_trackview_info(const std::string& file, const fs::path& cwd) {
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (chdir(cwd.c_str()) != 0 || null < 0 || dup2(null, 1) < 0) _exit(127);
        char info[] = "info";
        std::vector<char*> argv = {const_cast<char*>(BENCH_TRACKVIEW_PATH), info, const_cast<char*>(file.c_str()),
                                   nullptr};
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void print_row(const char* what, const File& file, const bench::Spread& ms) {
    std::printf("%-12s %-12s %8zu bytes | %8.3f ms [%7.3f-%7.3f]\n", what, file.name.c_str(), file.bytes.size(),
                ms.median, ms.min, ms.max);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = bench::runs_option(argc, argv, 11, "trackview_bench");
    if (runs < 0) return 2;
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
    }
    std::printf("\n");

    const fs::path dir = fs::temp_directory_path() / ("trackview_bench." + std::to_string(getpid()));
    fs::create_directories(dir);
    int status = 0;
    for (const File& file : files) {
        write_file(dir / file.name, file.bytes);
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            const double start = bench::wall_seconds();
            status |= run_trackview_info(file.name, dir);
            ms.push_back(1000 * (bench::wall_seconds() - start));
        }
        print_row("whole run", file, bench::spread_of(ms));
    }
    fs::remove_all(dir);
    if (status != 0) {
        std::printf("trackview info failed (status %d)\n", status);
        return 1;
    }
    return 0;
}

// decode_bench [--runs N]: the QFS decoder that trackview and qfs_check use,
// against zlib's inflate of zlib -6 streams of the same data, on the banks
// DRAVOSK converts from the demo CD (compressed by MURLOX) and on the
// corpus' texture bank. Each run decodes a stream often enough to take about
// 20 ms of processor time; the two decoders take their runs in turns, and
// each row reports the median and the spread (min-max) of the speeds and of
// the speed ratio of each round.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "bench/demo_tracks.h"
#include "bench/machine.h"
#include "bench/spread.h"
#include "compressor/driver.h"
#include "qfs/qfs_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr double kRunSeconds = 0.02;
constexpr double kGoal = 2.0;

Bytes zlib_compress(const Bytes& input) {
    uLongf size = compressBound(static_cast<uLong>(input.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, input.data(), static_cast<uLong>(input.size()), 6) != Z_OK) {
        std::fprintf(stderr, "zlib failed\n");
        std::exit(1);
    }
    out.resize(size);
    return out;
}

// As decode_qfs does, into an output it allocates.
Bytes zlib_inflate(const Bytes& stream, size_t size) {
    Bytes out(size);
    uLongf written = static_cast<uLongf>(size);
    if (uncompress(out.data(), &written, stream.data(), static_cast<uLong>(stream.size())) != Z_OK || written != size) {
        std::fprintf(stderr, "zlib's inflate failed\n");
        std::exit(1);
    }
    return out;
}

// Seconds per decode over `repeats` decodes.
double time_decodes(int repeats, const std::function<size_t()>& decode) {
    size_t sink = 0;
    const double start = bench::cpu_seconds();
    for (int i = 0; i < repeats; ++i)
        sink += decode();
    const double seconds = bench::cpu_seconds() - start;
    if (sink == 0) std::printf("(nothing decoded)\n");
    return seconds / repeats;
}

struct Row {
    std::string name;
    Bytes data;
};

// Returns the lowest ratio of the row's rounds.
double measure(const Row& row, int runs) {
    const Bytes qfs_stream = compressor::compress_bytes(row.data);
    const Bytes zlib_stream = zlib_compress(row.data);
    const qfs::DecodeResult check = qfs::decode_qfs(qfs_stream);
    if (!check.ok || check.data != row.data || zlib_inflate(zlib_stream, row.data.size()) != row.data) {
        std::printf("%s: a stream does not decode back\n", row.name.c_str());
        std::exit(1);
    }
    auto qfs_decode = [&] { return qfs::decode_qfs(qfs_stream).data.size(); };
    auto zlib_decode = [&] { return zlib_inflate(zlib_stream, row.data.size()).size(); };
    const double once = std::max(time_decodes(3, qfs_decode), time_decodes(3, zlib_decode));
    const int repeats = std::max(1, static_cast<int>(kRunSeconds / std::max(once, 1e-9)));

    std::vector<double> qfs_speeds, zlib_speeds, ratios;
    const double mb = static_cast<double>(row.data.size()) / 1e6;
    for (int round = 0; round < runs; ++round) {
        const double q = mb / time_decodes(repeats, qfs_decode);
        const double z = mb / time_decodes(repeats, zlib_decode);
        qfs_speeds.push_back(q);
        zlib_speeds.push_back(z);
        ratios.push_back(q / z);
    }
    const bench::Spread q = bench::spread_of(qfs_speeds);
    const bench::Spread z = bench::spread_of(zlib_speeds);
    const bench::Spread r = bench::spread_of(ratios);
    std::printf("%-20s %8zu <- %7zu %7zu | %7.0f [%5.0f-%5.0f] | %7.0f [%5.0f-%5.0f] | %5.2f [%4.2f-%4.2f]\n",
                row.name.c_str(), row.data.size(), qfs_stream.size(), zlib_stream.size(), q.median, q.min, q.max,
                z.median, z.min, z.max, r.median, r.min, r.max);
    return r.min;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = bench::runs_option(argc, argv, 11, "decode_bench");
    if (runs < 0) return 2;
    std::vector<Row> rows;
    for (bench::DemoTrack& track : bench::convert_demo_cd())
        rows.push_back({track.name + ".FSH", std::move(track.fsh)});
    rows.push_back({"texture bank 2 MiB", bench::texture_bank_corpus(2 << 20, 1)});

    std::printf("machine: %s; compiler: %s; zlib %s\n", bench::machine().c_str(), bench::compiler().c_str(),
                zlibVersion());
    std::printf("%d runs in turns of about %.0f ms each, processor time; median [min-max]\n\n", runs,
                1000 * kRunSeconds);
    std::printf("%-20s %8s <- %7s %7s | %21s | %21s | %16s\n", "input", "bytes", "QFS", "zlib-6", "QFS decoder MB/s",
                "zlib inflate MB/s", "x inflate");
    double lowest = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const double r = measure(rows[i], runs);
        lowest = i == 0 ? r : std::min(lowest, r);
    }
    std::printf(
        "\ntarget: the QFS decoder at least %.1fx zlib's inflate on every row, over the spread: %s (lowest %.2f)\n",
        kGoal, lowest >= kGoal ? "met" : "NOT MET", lowest);
    return 0;
}

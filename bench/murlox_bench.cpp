// murlox_bench [--runs N] [--baseline-runs N] [--no-baseline] [FILE ...]
//
// For every input of the generated corpus and every FILE: the stream size and
// ratio and the speed of MURLOX's compressor, of the literal baseline (whose
// stream must be the same) and of zlib's compress2 at levels 6 and 9; best of
// several runs, taken in turns. Then the targets, how the cost grows from 1 to
// 8 MiB, and the peak memory of the MURLOX program itself.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "bench/literal_baseline.h"
#include "bench/machine.h"
#include "compressor/driver.h"
#include "compressor/qfs_decoder.h"

#if BENCH_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

struct Options {
    int runs = 5;
    int baseline_runs = 2;
    bool baseline = true;
    std::vector<std::string> files;
};

struct Timed {
    Bytes output;
    double seconds = 0;  // best run
};

// Processor time of this process: the machine may be shared, and every
// compressor here runs on one thread.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One timed run of `body`, kept in `timed` when it is the best so far.
void time_once(Timed& timed, bool first, const std::function<Bytes()>& body) {
    const double start = cpu_seconds();
    Bytes out = body();
    const double seconds = cpu_seconds() - start;
    if (first || seconds < timed.seconds) timed.seconds = seconds;
    timed.output = std::move(out);
}

Timed best_of(int runs, const std::function<Bytes()>& body) {
    Timed timed;
    for (int i = 0; i < runs; ++i)
        time_once(timed, i == 0, body);
    return timed;
}

// The runs of several compressors taken in turns, one run of each per round,
// so that a stretch of time in which the shared machine runs slower falls on
// all of them alike and not on one only.
struct Contender {
    int runs;
    std::function<Bytes()> body;
    Timed timed;
};

void best_of_in_turns(std::vector<Contender*> contenders) {
    int rounds = 0;
    for (const Contender* c : contenders)
        rounds = std::max(rounds, c->runs);
    for (int round = 0; round < rounds; ++round) {
        for (Contender* c : contenders) {
            if (round < c->runs) time_once(c->timed, round == 0, c->body);
        }
    }
}

double mb_per_s(size_t bytes, double seconds) {
    return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0;
}

void report(const std::string& name, const char* who, size_t in, size_t out, double seconds) {
    std::printf("%-22s %-9s: %9zu -> %9zu (%7.2f), %9.2f MB/s\n", name.c_str(), who, in, out,
                out ? static_cast<double>(in) / static_cast<double>(out) : 0.0, mb_per_s(in, seconds));
}

#if BENCH_HAVE_ZLIB
Bytes zlib_compress(const Bytes& input, int level) {
    uLongf size = compressBound(static_cast<uLong>(input.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, input.data(), static_cast<uLong>(input.size()), level) != Z_OK) {
        std::fprintf(stderr, "zlib failed\n");
        std::exit(1);
    }
    out.resize(size);
    return out;
}
#endif

struct Result {
    double murlox = 0;
    double baseline = 0;  // 0 when not run
    double zlib6 = 0;
    bool same_stream = true;
};

Result measure(const std::string& name, const Bytes& input, const Options& options) {
    Result result;
    Contender murlox{options.runs, [&] { return compressor::compress_bytes(input); }, {}};
    Contender baseline{
        options.baseline ? options.baseline_runs : 0, [&] { return bench::literal_compress(input); }, {}};
#if BENCH_HAVE_ZLIB
    Contender zlib6{options.runs, [&] { return zlib_compress(input, 6); }, {}};
    Contender zlib9{options.runs, [&] { return zlib_compress(input, 9); }, {}};
    best_of_in_turns({&murlox, &baseline, &zlib6, &zlib9});
#else
    best_of_in_turns({&murlox, &baseline});
#endif
    result.murlox = murlox.timed.seconds;
    report(name, "MURLOX", input.size(), murlox.timed.output.size(), murlox.timed.seconds);
    const auto decoded = compressor::decode_qfs(murlox.timed.output);
    if (!decoded.ok || decoded.data != input) {
        std::printf("%-22s MURLOX's stream does not decode back: %s\n", name.c_str(), decoded.error.c_str());
        std::exit(1);
    }
    if (options.baseline) {
        result.baseline = baseline.timed.seconds;
        result.same_stream = baseline.timed.output == murlox.timed.output;
        report(name, "baseline", input.size(), baseline.timed.output.size(), baseline.timed.seconds);
        if (!result.same_stream) std::printf("%-22s STREAMS DIFFER from the baseline\n", name.c_str());
    }
#if BENCH_HAVE_ZLIB
    result.zlib6 = zlib6.timed.seconds;
    report(name, "zlib -6", input.size(), zlib6.timed.output.size(), zlib6.timed.seconds);
    report(name, "zlib -9", input.size(), zlib9.timed.output.size(), zlib9.timed.seconds);
#endif
    if (result.baseline > 0) {
        std::printf("%-22s MURLOX is %.0fx the baseline's speed", name.c_str(), result.baseline / result.murlox);
        if (result.zlib6 > 0) std::printf(", %.2fx zlib -6's", result.zlib6 / result.murlox);
        std::printf("\n");
    }
    std::printf("\n");
    return result;
}

const char* scan_kind_name(compressor::ScanKind kind) {
    switch (kind) {
        case compressor::ScanKind::kAvx2:
            return "AVX2";
        case compressor::ScanKind::kSse2:
            return "SSE2";
        case compressor::ScanKind::kPortable:
            break;
    }
    return "portable";
}

void check_target(const char* what, double got, double want) {
    std::printf("target %-44s: %10.2f (>= %g) %s\n", what, got, want, got >= want ? "met" : "NOT MET");
}

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Peak resident memory, in KiB, of the MURLOX program compressing `in`.
long murlox_peak_kib(const fs::path& in, const fs::path& out) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout)) _exit(127);
        execl(BENCH_MURLOX_PATH, "MURLOX", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--baseline-runs" && i + 1 < argc) {
            options.baseline_runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--no-baseline") {
            options.baseline = false;
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "usage: murlox_bench [--runs N] [--baseline-runs N] [--no-baseline] [FILE ...]\n");
            std::exit(2);
        } else {
            options.files.push_back(arg);
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    constexpr size_t kMiB = 1 << 20;

    // The program's peak memory, measured first, while this process is small:
    // a child's peak includes what it held as a copy of its parent.
    const fs::path dir = fs::temp_directory_path() / ("murlox_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    struct MemoryCase {
        const char* name;
        size_t size;
        fs::path path;
    };
    std::vector<MemoryCase> memory_cases = {
        {"empty input", 0, dir / "empty"},
        {"texture bank 8 MiB", 8 * kMiB, dir / "texture8"},
        {"random 8 MiB", 8 * kMiB, dir / "random8"},
        {"texture bank 16777215 bytes", compressor::kMaxInputSize, dir / "texture16"}};
    // A child writes the files, so that this process never holds them.
    const pid_t writer = fork();
    if (writer == 0) {
        write_file(memory_cases[0].path, {});
        write_file(memory_cases[1].path, bench::texture_bank_corpus(memory_cases[1].size, 7));
        write_file(memory_cases[2].path, bench::random_corpus(memory_cases[2].size, 8));
        write_file(memory_cases[3].path, bench::texture_bank_corpus(memory_cases[3].size, 9));
        _exit(0);
    }
    waitpid(writer, nullptr, 0);
    std::vector<long> peaks;
    for (const auto& c : memory_cases)
        peaks.push_back(murlox_peak_kib(c.path, dir / "out.qfs"));
    fs::remove_all(dir);

    std::printf("machine: %s; compiler: %s; scan: %s; best of %d runs (baseline %d)\n\n", bench::machine().c_str(),
                bench::compiler().c_str(), scan_kind_name(compressor::best_scan_kind()), options.runs,
                options.baseline_runs);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const Bytes texture = bench::texture_bank_corpus(2 * kMiB, 1);
    const Bytes random = bench::random_corpus(kMiB, 2);
    const Bytes one_value = bench::one_value_corpus(kMiB);
    const Bytes text = bench::text_corpus(kMiB, 3);

    const Result r_texture = measure("texture bank 2 MiB", texture, options);
    const Result r_random = measure("random 1 MiB", random, options);
    const Result r_one = measure("one value 1 MiB", one_value, options);
    measure("text 1 MiB", text, options);
    bool same = r_texture.same_stream && r_random.same_stream && r_one.same_stream;
    for (const auto& name : options.files) {
        std::ifstream file(name, std::ios::binary);
        if (!file) {
            std::printf("%s: cannot open\n", name.c_str());
            continue;
        }
        const Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (bytes.size() > compressor::kMaxInputSize) {
            std::printf("%s: too large for a QFS stream\n", name.c_str());
            continue;
        }
        same = measure(fs::path(name).filename().string(), bytes, options).same_stream && same;
    }

    if (options.baseline) {
        check_target("texture bank: MURLOX / baseline speed", r_texture.baseline / r_texture.murlox, 30);
        if (r_texture.zlib6 > 0)
            check_target("texture bank: MURLOX / zlib -6 speed", r_texture.zlib6 / r_texture.murlox, 1);
        check_target("random: MURLOX / baseline speed", r_random.baseline / r_random.murlox, 20);
        check_target("one value: MURLOX / baseline speed", r_one.baseline / r_one.murlox, 1000);
        std::printf("streams of MURLOX and the baseline: %s\n", same ? "identical" : "DIFFERENT");
    }

    // Cost against size: 8 MiB against 1 MiB of the same kind of input.
    std::printf("\n");
    for (const auto& [name, make] : std::vector<std::pair<const char*, std::function<Bytes(size_t)>>>{
             {"texture bank", [](size_t size) { return bench::texture_bank_corpus(size, 4); }},
             {"random", [](size_t size) { return bench::random_corpus(size, 5); }},
             {"text", [](size_t size) { return bench::text_corpus(size, 6); }}}) {
        const Bytes small = make(kMiB);
        const Bytes large = make(8 * kMiB);
        const double t1 = best_of(options.runs, [&] { return compressor::compress_bytes(small); }).seconds;
        const double t8 =
            best_of(std::max(1, options.runs / 2), [&] { return compressor::compress_bytes(large); }).seconds;
        std::printf("%-13s 1 MiB %.4f s, 8 MiB %.4f s: 8 MiB takes %.2fx the time of 1 MiB\n", name, t1, t8, t8 / t1);
    }

    // Peak memory of the program beyond what it takes for an empty input.
    std::printf("\nMURLOX peak memory (resident), empty input: %ld KiB\n", peaks[0]);
    for (size_t i = 1; i < memory_cases.size(); ++i) {
        const long over = peaks[i] - peaks[0] - static_cast<long>(memory_cases[i].size / 1024);
        std::printf("MURLOX peak memory, %-27s: %ld KiB = empty + input %+ld KiB (%s input + 1 MiB)\n",
                    memory_cases[i].name, peaks[i], over, peaks[i] > 0 && over <= 1024 ? "within" : "NOT within");
    }
    return same ? 0 : 1;
}

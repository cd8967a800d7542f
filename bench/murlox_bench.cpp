// murlox_bench [--runs N] [--baseline-runs N] [--no-baseline] [FILE ...]
//
// For every input of the generated corpus (the usual four and the hard inputs
// of an exhaustive match finder) and every FILE: the ratio and the speed of
// MURLOX's compressor, of the literal baseline (whose stream must be the same),
// of zlib's compress2 at levels 6 and 9 and of zstd's ZSTD_compress at level 3;
// best of several runs, taken in turns. Then the targets, how the cost grows
// from 1 to 8 MiB, and the peak memory of the MURLOX program itself.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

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
#include "qfs/qfs_decoder.h"
#if BENCH_HAVE_ZSTD
#include <zstd.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;
constexpr size_t kMiB = 1 << 20;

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

#if BENCH_HAVE_ZSTD
Bytes zstd_compress(const Bytes& input, int level) {
    Bytes out(ZSTD_compressBound(input.size()));
    const size_t size = ZSTD_compress(out.data(), out.size(), input.data(), input.size(), level);
    if (ZSTD_isError(size)) {
        std::fprintf(stderr, "zstd failed\n");
        std::exit(1);
    }
    out.resize(size);
    return out;
}
#endif

// Speeds in MB/s, 0 where not run.
struct Result {
    double murlox = 0;
    double baseline = 0;
    double zlib6 = 0;
    double zlib9 = 0;
    double zstd3 = 0;
    bool same_stream = true;
};

double ratio(size_t in, size_t out) {
    return out ? static_cast<double>(in) / static_cast<double>(out) : 0.0;
}

void print_table_head() {
    std::printf("%-22s %9s | %7s %7s %7s | %9s %9s %8s %8s %8s | %7s\n", "input", "bytes", "ratio", "zlib6", "zstd3",
                "MURLOX", "baseline", "zlib -6", "zlib -9", "zstd -3", "x zlib6");
    std::printf("%-22s %9s | %7s %7s %7s | %9s %9s %8s %8s %8s | %7s\n", "", "", "MURLOX", "ratio", "ratio", "MB/s",
                "MB/s", "MB/s", "MB/s", "MB/s", "MURLOX");
}

// One row of the table: every compressor on `input`, in turns.
Result measure(const std::string& name, const Bytes& input, const Options& options) {
    Result result;
    Contender murlox{options.runs, [&] { return compressor::compress_bytes(input); }, {}};
    Contender baseline{
        options.baseline ? options.baseline_runs : 0, [&] { return bench::literal_compress(input); }, {}};
    std::vector<Contender*> contenders = {&murlox, &baseline};
    Contender zlib6{options.runs, [&] { return zlib_compress(input, 6); }, {}};
    Contender zlib9{options.runs, [&] { return zlib_compress(input, 9); }, {}};
    contenders.push_back(&zlib6);
    contenders.push_back(&zlib9);
#if BENCH_HAVE_ZSTD
    Contender zstd3{options.runs, [&] { return zstd_compress(input, 3); }, {}};
    contenders.push_back(&zstd3);
#endif
    best_of_in_turns(contenders);
    const auto speed = [&](const Contender& c) { return c.runs > 0 ? mb_per_s(input.size(), c.timed.seconds) : 0.0; };
    result.murlox = speed(murlox);
    result.baseline = speed(baseline);
    double zlib6_ratio = 0;
    double zstd3_ratio = 0;
    result.zlib6 = speed(zlib6);
    result.zlib9 = speed(zlib9);
    zlib6_ratio = ratio(input.size(), zlib6.timed.output.size());
#if BENCH_HAVE_ZSTD
    result.zstd3 = speed(zstd3);
    zstd3_ratio = ratio(input.size(), zstd3.timed.output.size());
#endif
    const auto decoded = qfs::decode_qfs(murlox.timed.output);
    if (!decoded.ok || decoded.data != input) {
        std::printf("%-22s MURLOX's stream does not decode back: %s\n", name.c_str(), decoded.error.c_str());
        std::exit(1);
    }
    if (options.baseline) result.same_stream = baseline.timed.output == murlox.timed.output;
    std::printf("%-22s %9zu | %7.2f %7.2f %7.2f | %9.2f %9.2f %8.2f %8.2f %8.2f | %7.2f%s\n", name.c_str(),
                input.size(), ratio(input.size(), murlox.timed.output.size()), zlib6_ratio, zstd3_ratio, result.murlox,
                result.baseline, result.zlib6, result.zlib9, result.zstd3,
                result.zlib6 > 0 ? result.murlox / result.zlib6 : 0.0,
                result.same_stream ? "" : "  STREAMS DIFFER from the baseline");
    return result;
}

void check_target(const char* what, double got, double want) {
    std::printf("target %-44s: %10.2f (>= %g) %s\n", what, got, want, got >= want ? "met" : "NOT MET");
}

void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Peak resident memory, in KiB, of the MURLOX program compressing `in`; with
// no `in`, of the program printing its usage line, before it holds any state.
long murlox_peak_kib(const fs::path& in, const fs::path& out) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout)) _exit(127);
        if (in.empty()) {
            execl(BENCH_MURLOX_PATH, "MURLOX", static_cast<char*>(nullptr));
        } else {
            execl(BENCH_MURLOX_PATH, "MURLOX", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    const int expected = in.empty() ? 1 : 0;
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != expected) {
        return -1;
    }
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

// The peak memory of the MURLOX program, beyond the input and what the
// process holds before it allocates anything (the usage line), measured from
// this process, which must be small: a child's peak includes what it held as
// a copy of its parent.
void print_peak_memory() {
    const fs::path dir = fs::temp_directory_path() / ("murlox_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    struct MemoryCase {
        const char* name;
        size_t size;
        fs::path path;
    };
    std::vector<MemoryCase> memory_cases = {
        {"usage line only", 0, fs::path()},
        {"empty input", 0, dir / "empty"},
        {"texture bank 8 MiB", 8 * kMiB, dir / "texture8"},
        {"random 8 MiB", 8 * kMiB, dir / "random8"},
        {"texture bank 16777215 bytes", compressor::kMaxInputSize, dir / "texture16"}};
    // A child writes the files, so that this process never holds them.
    const pid_t writer = fork();
    if (writer == 0) {
        write_file(memory_cases[1].path, {});
        write_file(memory_cases[2].path, bench::texture_bank_corpus(memory_cases[2].size, 7));
        write_file(memory_cases[3].path, bench::random_corpus(memory_cases[3].size, 8));
        write_file(memory_cases[4].path, bench::texture_bank_corpus(memory_cases[4].size, 9));
        _exit(0);
    }
    waitpid(writer, nullptr, 0);
    std::vector<long> peaks;
    for (const auto& c : memory_cases)
        peaks.push_back(murlox_peak_kib(c.path, dir / "out.qfs"));
    fs::remove_all(dir);

    std::printf("\nMURLOX peak memory (resident), usage line only: %ld KiB\n", peaks[0]);
    for (size_t i = 1; i < memory_cases.size(); ++i) {
        const long over = peaks[i] - peaks[0] - static_cast<long>(memory_cases[i].size / 1024);
        std::printf("MURLOX peak memory, %-27s: %ld KiB = usage line + input %+ld KiB (%s input + 1 MiB)\n",
                    memory_cases[i].name, peaks[i], over, peaks[i] > 0 && over <= 1024 ? "within" : "NOT within");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--peak-memory") == 0) {
        print_peak_memory();
        return 0;
    }
    const Options options = parse(argc, argv);

    std::printf("machine: %s, %ld cores; compiler: %s; best of %d runs (baseline %d)\n\n", bench::machine().c_str(),
                sysconf(_SC_NPROCESSORS_ONLN), bench::compiler().c_str(), options.runs, options.baseline_runs);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    print_table_head();

    const Result r_texture = measure("texture bank 2 MiB", bench::texture_bank_corpus(2 * kMiB, 1), options);
    const Result r_random = measure("random 1 MiB", bench::random_corpus(kMiB, 2), options);
    const Result r_one = measure("one value 1 MiB", bench::one_value_corpus(kMiB), options);
    const Result r_text = measure("text 1 MiB", bench::text_corpus(kMiB, 3), options);
    bool same = r_texture.same_stream && r_random.same_stream && r_one.same_stream && r_text.same_stream;
    const std::vector<std::pair<std::string, Bytes>> hard = {
        {"broken runs 1 MiB", bench::broken_runs_corpus(kMiB, 10)},
        {"period 2 1 MiB", bench::short_period_corpus(kMiB, 11, 2)},
        {"period 3 1 MiB", bench::short_period_corpus(kMiB, 12, 3)},
        {"period 4 1 MiB", bench::short_period_corpus(kMiB, 13, 4)},
        {"two values 1 MiB", bench::two_values_corpus(kMiB, 14)},
        {"records 1 MiB", bench::records_corpus(kMiB, 15)},
        {"block copies 1 MiB", bench::block_copies_corpus(kMiB, 16)}};
    std::vector<std::pair<std::string, Result>> hard_results;
    for (const auto& [name, bytes] : hard) {
        hard_results.emplace_back(name, measure(name, bytes, options));
        same = hard_results.back().second.same_stream && same;
    }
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

    std::printf("\n");
    if (r_texture.zlib6 > 0) {
        check_target("texture bank: MURLOX / zlib -6 speed", r_texture.murlox / r_texture.zlib6, 3.5);
        check_target("random: MURLOX / zlib -6 speed", r_random.murlox / r_random.zlib6, 2.5);
        check_target("text: MURLOX / zlib -6 speed", r_text.murlox / r_text.zlib6, 2.5);
        check_target("one value: MURLOX / zlib -6 speed", r_one.murlox / r_one.zlib6, 2.5);
    }
    if (r_texture.zstd3 > 0)
        check_target("texture bank: MURLOX / zstd -3 speed", r_texture.murlox / r_texture.zstd3, 0.5);
    for (const auto& [name, r] : hard_results) {
        check_target((name + ": MURLOX / texture bank's").c_str(), r.murlox / r_texture.murlox, 0.05);
        if (options.baseline) check_target((name + ": MURLOX / baseline").c_str(), r.murlox / r.baseline, 1);
    }
    if (options.baseline) std::printf("streams of MURLOX and the baseline: %s\n", same ? "identical" : "DIFFERENT");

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

    // The peak memory of the program comes last, from a fresh process of this
    // program: a child's peak includes what it held as a copy of its parent,
    // so the children that measure it are forked from a small process. Where
    // those children (which run MURLOX on 8 and 16 MiB) ran first, this
    // process's own runs of the compressor measured up to a fifth slower on
    // the first input.
    std::fflush(stdout);
    const pid_t helper = fork();
    if (helper == 0) {
        execl("/proc/self/exe", "murlox_bench", "--peak-memory", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (helper < 0 || waitpid(helper, &status, 0) != helper || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("\nMURLOX peak memory: not measured\n");
        return 1;
    }
    return same ? 0 : 1;
}

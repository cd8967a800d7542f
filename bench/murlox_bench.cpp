// murlox_bench [--runs N] [--baseline-runs N] [--process-runs N] [--no-baseline] [FILE ...]
// murlox_bench --write-inputs DIR
//
// First the banks DRAVOSK writes from the demo CD and from two other generated
// CDs (converted in memory, not stored), then the generated corpus (the usual
// four and the hard inputs of an exhaustive match finder) and every FILE: the
// ratio and the speed of MURLOX's compressor, of the literal baseline (whose
// stream must be the same), of zlib's compress2 at levels 6 and 9 and of
// zstd's ZSTD_compress at level 3, taken in turns, and MURLOX's speed over
// zlib -6's and zstd -3's round by round: the median and the spread (min-max)
// of the runs. Then the whole programs (MURLOX, gzip -6, zstd -3) run on the
// banks and on an empty input, the targets (met only over the whole spread),
// how the cost grows from 1 to 8 MiB, and the peak memory of the MURLOX
// program itself. With --write-inputs, writes the inputs of the table into
// DIR as files instead (for tools/ab-murlox.sh).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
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

#include "bench/converted_banks.h"
#include "bench/corpus.h"
#include "bench/literal_baseline.h"
#include "bench/machine.h"
#include "bench/spread.h"
#include "compressor/driver.h"
#include "qfs/qfs_decoder.h"
#if BENCH_HAVE_ZSTD
#include <zstd.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using bench::cpu_seconds;
using bench::Spread;
using bench::spread_of;
namespace fs = std::filesystem;
constexpr size_t kMiB = 1 << 20;

struct Options {
    int runs = 5;
    int baseline_runs = 2;
    int process_runs = 15;
    bool baseline = true;
    std::vector<std::string> files;
};

// Every run's processor time of one compressor on one input.
struct Timed {
    Bytes output;
    std::vector<double> seconds;  // per run, in the order taken
};

// One timed run of `body`, repeated `repeat` times for one figure, so that a
// small input's run is long enough for the clock.
void time_once(Timed& timed, int repeat, const std::function<Bytes()>& body) {
    const double start = cpu_seconds();
    Bytes out;
    for (int i = 0; i < repeat; ++i)
        out = body();
    timed.seconds.push_back((cpu_seconds() - start) / repeat);
    timed.output = std::move(out);
}

Timed time_runs(int runs, const std::function<Bytes()>& body) {
    Timed timed;
    for (int i = 0; i < runs; ++i)
        time_once(timed, 1, body);
    return timed;
}

// The runs of several compressors taken in turns, one run of each per round,
// so that a stretch of time in which the shared machine runs slower falls on
// all of them alike and not on one only; the ratios of two of them are taken
// round by round.
struct Contender {
    int runs;
    int repeat;
    std::function<Bytes()> body;
    Timed timed;
};

void runs_in_turns(std::vector<Contender*> contenders) {
    int rounds = 0;
    for (const Contender* c : contenders)
        rounds = std::max(rounds, c->runs);
    for (int round = 0; round < rounds; ++round) {
        for (Contender* c : contenders) {
            if (round < c->runs) time_once(c->timed, c->repeat, c->body);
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

// The figures of one row: speeds in MB/s and MURLOX's speed over another's,
// round by round; empty where not run.
struct Result {
    Spread murlox;
    Spread baseline;
    Spread zlib6;
    Spread zlib9;
    Spread zstd3;
    std::vector<double> over_zlib6;  // MURLOX's speed over zlib -6's, each round
    std::vector<double> over_zstd3;
    bool same_stream = true;
};

double ratio(size_t in, size_t out) {
    return out ? static_cast<double>(in) / static_cast<double>(out) : 0.0;
}

void print_table_head() {
    std::printf("%-22s %8s | %6s %6s %6s | %-25s %8s %8s %8s %8s | %-19s %-19s\n", "input", "bytes", "ratio", "zlib6",
                "zstd3", "MURLOX MB/s", "baseline", "zlib -6", "zlib -9", "zstd -3", "x zlib -6", "x zstd -3");
    std::printf("%-22s %8s | %6s %6s %6s | %-25s %8s %8s %8s %8s | %-19s %-19s\n", "", "", "MURLOX", "ratio", "ratio",
                "median (min-max)", "MB/s", "MB/s", "MB/s", "MB/s", "median (min-max)", "median (min-max)");
}

std::string spread_text(const Spread& s, const char* form) {
    const std::string f = std::string(form) + " (" + form + "-" + form + ")";
    char text[96];
    std::snprintf(text, sizeof text, f.c_str(), s.median, s.min, s.max);
    return text;
}

// Speeds in MB/s of every run of `c`.
std::vector<double> speeds(const Contender& c, size_t bytes) {
    std::vector<double> out;
    for (const double seconds : c.timed.seconds)
        out.push_back(mb_per_s(bytes, seconds));
    return out;
}

// Round by round, the speed of `a` over that of `b`.
std::vector<double> ratios(const Contender& a, const Contender& b) {
    std::vector<double> out;
    for (size_t i = 0; i < std::min(a.timed.seconds.size(), b.timed.seconds.size()); ++i)
        out.push_back(a.timed.seconds[i] > 0 ? b.timed.seconds[i] / a.timed.seconds[i] : 0.0);
    return out;
}

// One row of the table: every compressor on `input`, in turns. A small input
// is compressed several times for each figure, up to about 1 MiB.
Result measure(const std::string& name, const Bytes& input, const Options& options) {
    Result result;
    const int repeat = static_cast<int>(std::clamp<size_t>(kMiB / std::max<size_t>(input.size(), 1), 1, 64));
    Contender murlox{options.runs, repeat, [&] { return compressor::compress_bytes(input); }, {}};
    Contender baseline{
        options.baseline ? options.baseline_runs : 0, 1, [&] { return bench::literal_compress(input); }, {}};
    Contender zlib6{options.runs, repeat, [&] { return zlib_compress(input, 6); }, {}};
    Contender zlib9{options.runs, repeat, [&] { return zlib_compress(input, 9); }, {}};
    std::vector<Contender*> contenders = {&murlox, &baseline, &zlib6, &zlib9};
#if BENCH_HAVE_ZSTD
    Contender zstd3{options.runs, repeat, [&] { return zstd_compress(input, 3); }, {}};
    contenders.push_back(&zstd3);
#endif
    runs_in_turns(contenders);
    result.murlox = spread_of(speeds(murlox, input.size()));
    result.baseline = spread_of(speeds(baseline, input.size()));
    result.zlib6 = spread_of(speeds(zlib6, input.size()));
    result.zlib9 = spread_of(speeds(zlib9, input.size()));
    result.over_zlib6 = ratios(murlox, zlib6);
    const double zlib6_ratio = ratio(input.size(), zlib6.timed.output.size());
    double zstd3_ratio = 0;
#if BENCH_HAVE_ZSTD
    result.zstd3 = spread_of(speeds(zstd3, input.size()));
    result.over_zstd3 = ratios(murlox, zstd3);
    zstd3_ratio = ratio(input.size(), zstd3.timed.output.size());
#endif
    const auto decoded = qfs::decode_qfs(murlox.timed.output);
    if (!decoded.ok || decoded.data != input) {
        std::printf("%-22s MURLOX's stream does not decode back: %s\n", name.c_str(), decoded.error.c_str());
        std::exit(1);
    }
    if (options.baseline) result.same_stream = baseline.timed.output == murlox.timed.output;
    std::printf("%-22s %8zu | %6.2f %6.2f %6.2f | %-25s %8.2f %8.2f %8.2f %8.2f | %-19s %-19s%s\n", name.c_str(),
                input.size(), ratio(input.size(), murlox.timed.output.size()), zlib6_ratio, zstd3_ratio,
                spread_text(result.murlox, "%.1f").c_str(), result.baseline.median, result.zlib6.median,
                result.zlib9.median, result.zstd3.median, spread_text(spread_of(result.over_zlib6), "%.2f").c_str(),
                spread_text(spread_of(result.over_zstd3), "%.3f").c_str(),
                result.same_stream ? "" : "  STREAMS DIFFER from the baseline");
    return result;
}

// A goal on a ratio measured round by round: met only when every round's
// ratio reaches it, that is, over the whole spread.
void check_target(const std::string& what, const std::vector<double>& rounds, double want) {
    if (rounds.empty()) return;
    const Spread s = spread_of(rounds);
    std::printf("target %-52s: median %8.3f (%.3f-%.3f), goal >= %g: %s\n", what.c_str(), s.median, s.min, s.max, want,
                s.min >= want ? "met" : "NOT MET");
}

// The same goal over several rows: the rounds of all of them.
void check_target(const std::string& what, const std::vector<const std::vector<double>*>& rows, double want) {
    std::vector<double> all;
    for (const auto* row : rows)
        all.insert(all.end(), row->begin(), row->end());
    check_target(what, all, want);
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

// Wall-clock seconds of one run of a program found on PATH (or named by its
// path), its standard output going to `out`; negative when it could not run
// or failed.
double run_program(const std::vector<std::string>& args, const fs::path& out) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(out.c_str(), "w", stdout)) _exit(127);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// The whole programs on one file, in turns, wall-clock: what a user waits for.
struct ProcessResult {
    std::vector<double> murlox, gzip6, zstd3;  // seconds, each round
};

// MURLOX writes a new file each round, as a bank's first compression does,
// unless `replacing`: then it replaces its output of the round before, which
// it first flushes to the disk.

ProcessResult measure_processes(const std::string& name, const fs::path& in, size_t size, const fs::path& dir, int runs,
                                bool replacing = false) {
    ProcessResult r;
    const fs::path null = "/dev/null";
    for (int round = 0; round < runs; ++round) {
        if (!replacing) fs::remove(dir / "out.qfs");
        r.murlox.push_back(run_program({BENCH_MURLOX_PATH, in.string(), (dir / "out.qfs").string()}, null));
        r.gzip6.push_back(run_program({"gzip", "-6", "-c", in.string()}, dir / "out.gz"));
        r.zstd3.push_back(run_program({"zstd", "-3", "-q", "-c", in.string()}, dir / "out.zst"));
    }
    const auto ms = [](const std::vector<double>& t) {
        const Spread s = spread_of(t);
        char text[48];
        if (s.min < 0) return std::string("      not run      ");
        std::snprintf(text, sizeof text, "%7.3f %7.3f", 1000 * s.min, 1000 * s.median);
        return std::string(text);
    };
    const Spread m = spread_of(r.murlox);
    std::printf("%-22s %8zu | %s | %s | %s | %8.1f\n", name.c_str(), size, ms(r.murlox).c_str(), ms(r.gzip6).c_str(),
                ms(r.zstd3).c_str(), m.median > 0 ? mb_per_s(size, m.median) : 0.0);
    return r;
}

// Round by round, the time of `b` over that of `a`: a's speed over b's.
std::vector<double> time_ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> out;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] > 0 && b[i] > 0) out.push_back(b[i] / a[i]);
    }
    return out;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--baseline-runs" && i + 1 < argc) {
            options.baseline_runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--process-runs" && i + 1 < argc) {
            options.process_runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--no-baseline") {
            options.baseline = false;
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr,
                         "usage: murlox_bench [--runs N] [--baseline-runs N] [--process-runs N] [--no-baseline] "
                         "[FILE ...]\n       murlox_bench --write-inputs DIR\n");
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

// The spread of a over b where the two are measured in different rows: the
// medians' ratio, and the least and most that the runs' figures allow.
std::vector<double> across_rows(const Spread& a, const Spread& b) {
    if (b.median <= 0 || b.min <= 0 || b.max <= 0) return {};
    return {a.min / b.max, a.median / b.median, a.max / b.min};
}

using NamedInput = std::pair<std::string, Bytes>;

// The corpus' rows after the banks: the usual four (texture bank, random
// bytes, one value, text: kUsualInputs), then the hard inputs of an
// exhaustive match finder.
constexpr size_t kUsualInputs = 4;
std::vector<NamedInput> corpus_inputs() {
    return {{"texture bank 2 MiB", bench::texture_bank_corpus(2 * kMiB, 1)},
            {"random 1 MiB", bench::random_corpus(kMiB, 2)},
            {"one value 1 MiB", bench::one_value_corpus(kMiB)},
            {"text 1 MiB", bench::text_corpus(kMiB, 3)},
            {"broken runs 1 MiB", bench::broken_runs_corpus(kMiB, 10, 100, 500)},
            {"runs of 8-40 1 MiB", bench::broken_runs_corpus(kMiB, 17, 8, 40)},
            {"period 2 1 MiB", bench::short_period_corpus(kMiB, 11, 2, 2000)},
            {"period 3 1 MiB", bench::short_period_corpus(kMiB, 12, 3, 2000)},
            {"period 4 1 MiB", bench::short_period_corpus(kMiB, 13, 4, 2000)},
            {"period 2, dense 1 MiB", bench::short_period_corpus(kMiB, 18, 2, 64)},
            {"two values 1 MiB", bench::two_values_corpus(kMiB, 14)},
            {"12 values biased 1 MiB", bench::biased_corpus(kMiB, 19, 12)},
            {"records 1 MiB", bench::records_corpus(kMiB, 15)},
            {"block copies 1 MiB", bench::block_copies_corpus(kMiB, 16)},
            {"broken copies 1 MiB", bench::broken_copies_corpus(kMiB, 20)}};
}

// Writes every input of the table (the banks, then the corpus) into `dir`,
// in order, named after its row: "01-demo-CD-TR1.FSH" and so on.
int write_inputs(const fs::path& dir) {
    std::vector<NamedInput> inputs;
    for (auto& bank : bench::converted_banks({2, 3}))
        inputs.emplace_back(bank.name, std::move(bank.bytes));
    for (auto& input : corpus_inputs())
        inputs.push_back(std::move(input));
    fs::create_directories(dir);
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::string name = inputs[i].first;
        name.erase(std::remove(name.begin(), name.end(), ','), name.end());
        std::replace(name.begin(), name.end(), ' ', '-');
        const std::string number = (i < 9 ? "0" : "") + std::to_string(i + 1) + "-";
        write_file(dir / (number + name), inputs[i].second);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--peak-memory") == 0) {
        print_peak_memory();
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write-inputs") == 0) return write_inputs(argv[2]);
    const Options options = parse(argc, argv);

    std::printf(
        "machine: %s, %ld cores; compiler: %s; %d runs (baseline %d), median and spread (min-max) of the "
        "speeds and of MURLOX's speed over the others', round by round; processor time\n\n",
        bench::machine().c_str(), sysconf(_SC_NPROCESSORS_ONLN), bench::compiler().c_str(), options.runs,
        options.baseline_runs);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    print_table_head();

    // What users compress first: the banks DRAVOSK writes from the demo CD
    // and from two other generated CDs.
    const std::vector<bench::ConvertedBank> banks = bench::converted_banks({2, 3});
    std::vector<Result> bank_results;
    bool same = true;
    for (const auto& bank : banks) {
        bank_results.push_back(measure(bank.name, bank.bytes, options));
        same = bank_results.back().same_stream && same;
    }
    const std::vector<NamedInput> corpus = corpus_inputs();
    std::vector<Result> corpus_results;
    for (const auto& [name, bytes] : corpus) {
        corpus_results.push_back(measure(name, bytes, options));
        same = corpus_results.back().same_stream && same;
    }
    const Result& r_texture = corpus_results[0];
    const Result& r_random = corpus_results[1];
    const Result& r_one = corpus_results[2];
    const Result& r_text = corpus_results[3];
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

    // The whole programs, as a user runs them, on the converted banks and on
    // an empty input (what every run costs before its first byte).
    std::printf("\nwhole programs, fork-exec, wall-clock, %d runs in turns:\n", options.process_runs);
    std::printf("%-22s %8s | %-15s | %-15s | %-15s | %8s\n", "input", "bytes", "MURLOX ms", "gzip -6 ms", "zstd -3 ms",
                "MURLOX");
    std::printf("%-22s %8s | %-15s | %-15s | %-15s | %8s\n", "", "", "best  median", "best  median", "best  median",
                "MB/s");
    const fs::path dir = fs::temp_directory_path() / ("murlox_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<ProcessResult> bank_processes;
    for (const auto& bank : banks) {
        const fs::path in = dir / "bank.fsh";
        write_file(in, bank.bytes);
        bank_processes.push_back(measure_processes(bank.name, in, bank.bytes.size(), dir, options.process_runs));
    }
    if (!banks.empty()) {
        write_file(dir / "bank.fsh", banks.front().bytes);
        measure_processes(banks.front().name.substr(banks.front().name.rfind(' ') + 1) + ", replacing",
                          dir / "bank.fsh", banks.front().bytes.size(), dir, options.process_runs, true);
    }
    write_file(dir / "empty", {});
    const ProcessResult empty = measure_processes("empty input", dir / "empty", 0, dir, options.process_runs);
    fs::remove_all(dir);

    std::printf("\n");
    std::vector<const std::vector<double>*> banks_zlib6, banks_zstd3;
    for (const Result& r : bank_results) {
        banks_zlib6.push_back(&r.over_zlib6);
        banks_zstd3.push_back(&r.over_zstd3);
    }
    check_target("converted banks: MURLOX / zlib -6 speed", banks_zlib6, 5);
    check_target("converted banks: MURLOX / zstd -3 speed", banks_zstd3, 0.6);
    std::vector<std::vector<double>> process_ratios;
    for (const ProcessResult& p : bank_processes)
        process_ratios.push_back(time_ratios(p.murlox, p.zstd3));
    std::vector<const std::vector<double>*> process_rows;
    for (const auto& r : process_ratios)
        process_rows.push_back(&r);
    check_target("converted banks, programs: MURLOX / zstd -3 speed", process_rows, 1);
    check_target("empty input, programs: gzip -6 / MURLOX speed", time_ratios(empty.murlox, empty.gzip6), 1 / 1.5);
    check_target("texture bank: MURLOX / zlib -6 speed", r_texture.over_zlib6, 3.5);
    check_target("random: MURLOX / zlib -6 speed", r_random.over_zlib6, 2.5);
    check_target("text: MURLOX / zlib -6 speed", r_text.over_zlib6, 2.5);
    check_target("one value: MURLOX / zlib -6 speed", r_one.over_zlib6, 2.5);
    check_target("texture bank: MURLOX / zstd -3 speed", r_texture.over_zstd3, 0.5);
    for (size_t i = kUsualInputs; i < corpus.size(); ++i) {
        const std::string& name = corpus[i].first;
        const Result& r = corpus_results[i];
        check_target(name + ": MURLOX / zlib -6 speed", r.over_zlib6, 0.5);
        check_target(name + ": MURLOX / texture bank's", across_rows(r.murlox, r_texture.murlox), 0.05);
        if (options.baseline) check_target(name + ": MURLOX / baseline", across_rows(r.murlox, r.baseline), 1);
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
        const double t1 =
            spread_of(time_runs(options.runs, [&] { return compressor::compress_bytes(small); }).seconds).median;
        const double t8 =
            spread_of(
                time_runs(std::max(1, options.runs / 2), [&] { return compressor::compress_bytes(large); }).seconds)
                .median;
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

#include "compressor/driver.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>

#include "common/byte_sink.h"
#include "common/error.h"
#include "common/options.h"
#include "common/system.h"
#include "compressor/command_encoder.h"
#include "compressor/match_finder.h"
#include "formats/fsh_layout.h"

namespace compressor {

namespace {

constexpr uint32_t kFlushInterval = 1 << 16;  // input bytes between console flushes

std::string help_text() {
    return common::format(
        "Usage: MURLOX [-q] [--force] infile.FSH outfile.QFS\n"
        "       MURLOX [-q] [--force] --each FILE...\n"
        "       MURLOX --help | --version\n"
        "Compresses infile.FSH (any file of at most %u bytes) into the QFS stream outfile.QFS.\n"
        "  -q, --quiet  leaves out the progress numbers\n"
        "  --each       compresses every FILE into its name with .QFS for .FSH (.qfs for .fsh,\n"
        "               .QFS added to any other name); a file that fails does not stop the others\n"
        "  --force      writes over an output that holds an uncompressed texture bank\n"
        "  --           ends the options, so that a file name may start with '-'\n"
        "  -h, --help   shows this text\n"
        "  --version    shows the program's version\n",
        kMaxInputSize);
}

// `what` is the input's name, or "input" for bytes in memory.
[[noreturn]] void fail_too_large(const std::string& what) {
    common::fail(
        common::format("Error : %s is too large: a QFS stream holds at most %u bytes.\n", what.c_str(), kMaxInputSize));
}

struct QfsHeader {
    static constexpr uint32_t kSize = formats::kQfsHeaderSize;
    uint32_t data_size = 0;  // 24 bits, big-endian in the stream
};

void put(common::ByteWriter& out, const QfsHeader& header) {
    out.u8(formats::kQfsMagic0);
    out.u8(formats::kQfsMagic1);
    out.u8(static_cast<uint8_t>(header.data_size >> 16));
    out.u8(static_cast<uint8_t>(header.data_size >> 8));
    out.u8(static_cast<uint8_t>(header.data_size));
}

void write_header(CompressorState& state) {
    common::write_record(*state.out_file, QfsHeader{state.input_size});
}

void print_position(uint32_t position) {
    char text[16];
    char* end = std::to_chars(text, text + sizeof text - 1, position).ptr;
    *end++ = ' ';
    common::print(std::string_view(text, static_cast<size_t>(end - text)));
}

}  // namespace

void load_input(CompressorState& state, common::InputFile& file, const std::string& name) {
    const uint64_t size = file.size();
    if (size > kMaxInputSize) {
        fail_too_large(name);
    }
    state.resize_input(static_cast<uint32_t>(size));
    file.seek(0);
    const size_t got = file.read(state.input_buf.data(), state.input_size);
    if (got != state.input_size) {
        common::fail(common::format("BUG FILESIZE %d %d\n", static_cast<int>(state.input_size), static_cast<int>(got)));
    }
}

void compress(CompressorState& state, Progress progress) {
    write_header(state);
    state.encode_pos = 0;
    state.literal_start = 0;
    uint32_t flushed_at = 0;
    OutputBlock out(*state.out_file);
    // An empty input needs no tables.
    std::optional<MatchFinder> finder;
    if (state.input_size > 0) finder.emplace(state.input_size);
    while (state.encode_pos < state.input_size) {
        if ((state.encode_pos & 0xFF) == 0 && progress == Progress::kPrint) {
            print_position(state.encode_pos);
            if (state.encode_pos - flushed_at >= kFlushInterval) {
                common::flush_console();
                flushed_at = state.encode_pos;
            }
        }
        // The positions up to the next one whose progress number may be due
        // are encoded in one call.
        const uint32_t until =
            progress == Progress::kPrint ? std::min(state.input_size, (state.encode_pos | 0xFF) + 1) : state.input_size;
        finder->encode_until(state, out, until);
    }
    state.bestlen = 0;
    emit_command(state, out);
    out.flush();
}

std::vector<uint8_t> compress_bytes(std::span<const uint8_t> input) {
    if (input.size() > kMaxInputSize) {
        fail_too_large("input");
    }
    auto state = std::make_unique<CompressorState>();
    state->set_input(input);
    common::MemorySink sink;
    // Most streams take less than half the input; the others grow once. The
    // worst case measured slower: the allocator then gives fresh pages each run.
    sink.bytes.reserve(formats::kQfsHeaderSize + input.size() / 2);
    state->out_file = &sink;
    compress(*state, Progress::kSilent);
    return std::move(sink.bytes);
}

std::string each_output_name(const std::string& input_name) {
    const size_t dot = input_name.rfind('.');
    const size_t separator = input_name.find_last_of("/\\");
    const bool has_extension = dot != std::string::npos && (separator == std::string::npos || dot > separator);
    const std::string extension = has_extension ? input_name.substr(dot) : std::string();
    if (extension == ".FSH") return input_name.substr(0, dot) + ".QFS";
    if (extension == ".fsh") return input_name.substr(0, dot) + ".qfs";
    return input_name + ".QFS";
}

namespace {

const common::OptionRule kOptions[] = {
    {"--quiet", "-q"}, {"--force"}, {"--each"}, {"--help", "-h"}, {"--version"},
};

// An existing output that begins as an FSH bank does is most likely a bank the
// user would lose: a name typed the wrong way round, or a glob that expanded
// to more banks.
void refuse_bank_as_output(const std::string& output_name) {
    std::string ignored;
    auto existing = common::open_disk_file(output_name, &ignored);
    if (!existing) return;
    char start[formats::kFshMagic.size()];
    if (existing->read(start, sizeof start) != sizeof start) return;
    if (std::string_view(start, sizeof start) != formats::kFshMagic) return;
    common::fail(common::format("Error : %s holds an uncompressed texture bank; MURLOX --force writes over it.\n",
                                output_name.c_str()));
}

// With `end_line`, progress numbers printed end with a line break.
void compress_file(const std::string& input_name, const std::string& output_name, Progress progress, bool force,
                   bool end_line) {
    if (!force) refuse_bank_as_output(output_name);
    auto state = std::make_unique<CompressorState>();
    {
        // Read whole and closed before the output is created, so the same name
        // may be given for both.
        std::string reason;
        auto input = common::open_disk_file(input_name, &reason);
        if (!input) common::fail(common::format("Error : cannot open %s: %s.\n", input_name.c_str(), reason.c_str()));
        load_input(*state, *input, input_name);
    }
    // The stream goes to a file beside the output and replaces it only when
    // complete, so a failed or interrupted run leaves the output (which may be
    // the input) as it was.
    auto output = common::OutputFile::create(output_name, common::OutputMode::kReplace);
    state->out_file = output.get();
    try {
        compress(*state, progress);
        output->close();
        if (end_line && progress == Progress::kPrint && state->input_size > 0) common::print("\n");
    } catch (const common::FatalError& error) {
        // The progress numbers end without a line break; the message gets its own line.
        if (progress == Progress::kPrint && state->input_size > 0) common::fail(std::string("\n") + error.what());
        throw;
    }
}

// Each file as the two-name form compresses it, its progress numbers ended by
// a line break; a failure is reported and the next file still runs. A pattern
// (*.FSH) stands for the files it matches where no shell expanded it.
void compress_each(const std::vector<std::string>& arguments, Progress progress, bool force) {
    std::vector<std::string> names;
    for (const std::string& argument : arguments) {
        for (std::string& name : common::matching_files(argument))
            names.push_back(std::move(name));
    }
    size_t failed = 0;
    for (const std::string& name : names) {
        try {
            compress_file(name, each_output_name(name), progress, force, true);
        } catch (const common::FatalError& error) {
            common::print(error.what());
            ++failed;
        }
        common::flush_console();
    }
    if (failed > 0) {
        common::fail(common::format("Error : %zu of %zu files were not compressed.\n", failed, names.size()));
    }
}

}  // namespace

void run_murlox(const std::vector<std::string>& args) {
    const common::Usage usage{"MURLOX", help_text()};
    const common::ParsedArguments parsed = common::parse_arguments(args, kOptions, usage);
    if (parsed.has("--help")) return common::print(help_text());
    if (parsed.has("--version")) return common::print(common::version_text("MURLOX"));
    const Progress progress = parsed.has("--quiet") ? Progress::kSilent : Progress::kPrint;
    const bool force = parsed.has("--force");
    const std::vector<std::string>& names = parsed.operands;
    if (parsed.has("--each")) {
        if (names.empty()) common::fail_usage(usage, "option '--each' needs a file name");
        return compress_each(names, progress, force);
    }
    // A name beyond the two would otherwise be lost, or a bank written over.
    if (names.size() > 2) {
        common::fail_usage(usage, "unexpected argument '" + names[2] + "'; to compress several banks use --each");
    }
    if (names.size() < 2) common::fail("Usage: MURLOX infile.FSH outfile.QFS\n");
    compress_file(names[0], names[1], progress, force, false);
}

}  // namespace compressor

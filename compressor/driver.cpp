#include "compressor/driver.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>

#include "common/byte_sink.h"
#include "common/error.h"
#include "common/version.h"
#include "compressor/command_encoder.h"
#include "compressor/match_finder.h"

namespace compressor {

namespace {

constexpr uint32_t kFlushInterval = 1 << 16;  // input bytes between console flushes

std::string help_text() {
    return common::format(
        "Usage: MURLOX [-q] infile.FSH outfile.QFS\n"
        "       MURLOX --help | --version\n"
        "Compresses infile.FSH (any file of at most %u bytes) into the QFS stream outfile.QFS.\n"
        "  -q, --quiet  leaves out the progress numbers\n"
        "  --           ends the options, so that a file name may start with '-'\n"
        "  --help       shows this text\n"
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

void run_murlox(int argc, const char* const* argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (!args.empty() && args[0] == "--help") return common::print(help_text());
    if (!args.empty() && args[0] == "--version") return common::print(common::version_line("MURLOX"));
    // Options stand before the file names; "--" ends them. Once both names
    // are there, the rest is ignored.
    Progress progress = Progress::kPrint;
    std::vector<std::string> names;
    bool options_ended = false;
    for (const std::string& arg : args) {
        if (names.size() == 2) break;
        if (!options_ended && arg.size() > 0 && arg[0] == '-') {
            if (arg == "--") {
                options_ended = true;
            } else if (arg == "-q" || arg == "--quiet") {
                progress = Progress::kSilent;
            } else {
                common::fail_usage(help_text());
            }
            continue;
        }
        names.push_back(arg);
    }
    if (names.size() < 2) common::fail("Usage: MURLOX infile.FSH outfile.QFS\n");
    const std::string& input_name = names[0];
    const std::string& output_name = names[1];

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
    } catch (const common::FatalError& error) {
        // The progress numbers end without a line break; the message gets its own line.
        if (progress == Progress::kPrint && state->input_size > 0) common::fail(std::string("\n") + error.what());
        throw;
    }
}

}  // namespace compressor

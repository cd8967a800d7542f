#include "trackview/commands.h"

#include <cerrno>
#include <filesystem>
#include <optional>

#include "common/byte_sink.h"
#include "common/error.h"
#include "common/input_file.h"
#include "common/options.h"
#include "common/system.h"
#include "common/version.h"
#include "formats/qfs_format.h"
#include "trackview/byte_reader.h"
#include "trackview/col_file.h"
#include "trackview/file_summary.h"
#include "trackview/fsh_file.h"
#include "trackview/map_picture.h"
#include "trackview/png_image.h"
#include "trackview/qfs_file.h"
#include "trackview/scene.h"
#include "trackview/sheet_picture.h"
#include "trackview/trk_file.h"

namespace trackview {

using common::fail;
using common::format;

namespace {

constexpr const char* kUsage =
    "Usage : trackview info FILE...\n"
    "        trackview map NAME.TRK [--col NAME.COL] [--fsh NAME.FSH|NAME.QFS] [--size N] -o MAP.PNG\n"
    "        trackview scene NAME.TRK --fsh NAME.FSH|NAME.QFS [--col NAME.COL] [--lod high|medium|low] -o NAME.glb\n"
    "        trackview sheet NAME.FSH|NAME.QFS -o SHEET.PNG\n"
    "        trackview unpack NAME.QFS -o NAME.FSH\n"
    "        trackview --help | --version\n";

const common::Usage kCommandUsage{"trackview", kUsage};

// A wrong command line: what is wrong, then the usage on standard error, exit
// status 2.
[[noreturn]] void usage(const std::string& problem) {
    common::fail_usage(kCommandUsage, problem);
}

struct Arguments {
    std::string command;
    bool help = false;
    std::vector<std::string> inputs;
    std::optional<std::string> output;
    std::optional<std::string> col;
    std::optional<std::string> fsh;
    std::optional<std::string> size;
    std::optional<std::string> lod;
};

constexpr common::OptionRule kOutputOption{"-o", {}, true};
constexpr common::OptionRule kColOption{"--col", {}, true};
constexpr common::OptionRule kFshOption{"--fsh", {}, true};
const common::OptionRule kInfoOptions[] = {{"--help", "-h"}};
const common::OptionRule kOutputOptions[] = {kOutputOption, {"--help", "-h"}};
const common::OptionRule kMapOptions[] = {
    kOutputOption, kColOption, kFshOption, {"--size", {}, true}, {"--help", "-h"}};
const common::OptionRule kSceneOptions[] = {
    kOutputOption, kColOption, kFshOption, {"--lod", {}, true}, {"--help", "-h"}};

// Options may stand anywhere after the command; each at most once.
Arguments parse(const std::vector<std::string>& args, std::span<const common::OptionRule> rules) {
    const common::ParsedArguments parsed =
        common::parse_arguments(std::vector<std::string>(args.begin() + 1, args.end()), rules, kCommandUsage);
    Arguments arguments;
    arguments.command = args[0];
    arguments.help = parsed.has("--help");
    arguments.inputs = parsed.operands;
    arguments.output = parsed.value("-o");
    arguments.col = parsed.value("--col");
    arguments.fsh = parsed.value("--fsh");
    arguments.size = parsed.value("--size");
    arguments.lod = parsed.value("--lod");
    return arguments;
}

// The command's one input and its output: what is missing or extra is named.
void require_one_input(const Arguments& args, const char* what) {
    if (args.inputs.empty()) usage(args.command + " needs " + what);
    if (args.inputs.size() > 1) usage("unexpected argument '" + args.inputs[1] + "'");
}

void require_option(const Arguments& args, const std::optional<std::string>& option, const char* spelled) {
    if (!option) usage(args.command + " needs " + spelled);
}

// The largest file a command reads, known from the layouts: every size and
// offset in a TRK, COL or FSH file is an int32, and a QFS stream decodes to at
// most 2^24 - 1 bytes, each command adding at most a quarter to the bytes it
// stands for (a literal run of 4 bytes), the end command at most one byte.
struct FileLimit {
    uint64_t bytes;
    const char* kinds;
};
constexpr FileLimit kAnyFile = {0x7FFFFFFF, "TRK, COL, FSH or QFS file"};
constexpr FileLimit kQfsStream = {formats::kQfsHeaderSize + 5 * ((uint64_t{formats::kQfsMaxDataSize} + 3) / 4) + 1,
                                  "QFS stream"};

// A file read whole, once its size is known to fit what it may be.
std::vector<uint8_t> load(CommandFiles& files, const std::string& path, const FileLimit& limit = kAnyFile) {
    std::string reason;
    auto file = files.open(path, reason);
    if (!file) fail(format("Error : cannot open %s: %s.\n", path.c_str(), reason.c_str()));
    if (file->size() > limit.bytes) {
        fail(format("Error : %s is %llu bytes long, larger than any %s can be (%llu bytes).\n", path.c_str(),
                    static_cast<unsigned long long>(file->size()), limit.kinds,
                    static_cast<unsigned long long>(limit.bytes)));
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(file->size()));
    if (file->read(bytes.data(), bytes.size()) != bytes.size()) {
        fail(format("Error : cannot open %s: %s.\n", path.c_str(), common::reason_text(EIO).c_str()));
    }
    return bytes;
}

bool same_disk_file(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    const fs::path pa = common::path_from_text(a);
    const fs::path pb = common::path_from_text(b);
    std::error_code error;
    if (fs::equivalent(pa, pb, error)) return true;
    const fs::path ca = fs::weakly_canonical(pa, error);
    if (error) return a == b;
    const fs::path cb = fs::weakly_canonical(pb, error);
    if (error) return a == b;
    return ca == cb;
}

void refuse_overwriting_inputs(CommandFiles& files, const std::string& output, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        if (files.same_file(output, input)) {
            fail(
                format("Error : the output %s is the input %s; choose another name.\n", output.c_str(), input.c_str()));
        }
    }
}

// The program's files: inputs read as regular files, each output written
// beside its name and renamed into place.
class DiskFiles final : public CommandFiles {
  public:
    std::unique_ptr<common::InputFile> open(const std::string& path, std::string& reason) override {
        return common::open_disk_file(path, &reason);
    }
    void write(const std::string& path, std::span<const uint8_t> bytes) override {
        auto file = common::OutputFile::create(path, common::OutputMode::kReplace);
        file->write(bytes);
        file->close();
    }
    bool same_file(const std::string& a, const std::string& b) override { return same_disk_file(a, b); }
};

// A bank given as an FSH file or as the QFS stream made from one. The bytes
// read are the bank's bytes: they are moved, never copied.
FshFile load_bank(CommandFiles& files, const std::string& path) {
    std::vector<uint8_t> bytes = load(files, path);
    switch (file_kind(bytes)) {
        case FileKind::kFsh:
            return read_fsh(path, std::move(bytes));
        case FileKind::kQfs: {
            QfsFile qfs = read_qfs(path, bytes);
            bytes = std::vector<uint8_t>();
            const std::string inner = path + " (decoded)";
            if (file_kind(qfs.data) != FileKind::kFsh) {
                fail_at(
                    inner, 0,
                    "the stream does not hold an FSH bank: it begins with " +
                        quote_tag(std::span<const uint8_t>(qfs.data).subspan(0, std::min<size_t>(qfs.data.size(), 4))));
            }
            return read_fsh(inner, std::move(qfs.data));
        }
        default:
            fail_at(path, 0,
                    "neither an FSH bank nor a QFS stream: it begins with " +
                        quote_tag(std::span<const uint8_t>(bytes).subspan(0, std::min<size_t>(bytes.size(), 4))));
    }
}

void run_info(CommandFiles& files, const Arguments& args) {
    if (args.inputs.empty()) usage("info needs FILE");
    if (args.inputs.size() == 1) {
        common::print(summarise_file(args.inputs[0], load(files, args.inputs[0])));
        return;
    }
    // Every file is checked, and each fault gets its line; the run fails at the end.
    int failed = 0;
    for (const std::string& path : args.inputs) {
        try {
            common::print(summarise_file(path, load(files, path)));
        } catch (const common::FatalError& error) {
            common::print(error.what());
            ++failed;
        }
    }
    if (failed > 0) fail(format("%d of %zu files failed the checks.\n", failed, args.inputs.size()));
}

int parse_size(const std::optional<std::string>& text) {
    if (!text) return kDefaultMapSize;
    int value = 0;
    bool ok = !text->empty() && text->size() <= 5;
    for (char c : *text) {
        ok = ok && c >= '0' && c <= '9';
        if (ok) value = value * 10 + (c - '0');
    }
    if (!ok || value < kMinMapSize || value > kMaxMapSize) {
        fail(format("Error : --size takes a number of pixels from %d to %d.\n", kMinMapSize, kMaxMapSize));
    }
    return value;
}

// The track of a map or scene: checked whole, and with at least one block.
TrkFile load_track(CommandFiles& files, const std::string& path) {
    TrkFile trk = read_trk(path, load(files, path));
    if (trk.block_count == 0) fail(format("Error : %s has no blocks; there is no road to draw.\n", path.c_str()));
    return trk;
}

// A COL file that must be the track's: 8 road nodes per block.
ColFile load_col_of(CommandFiles& files, const TrkFile& trk, const std::string& trk_path, const std::string& path) {
    ColFile col = read_col(path, load(files, path));
    if (col.nodes.size() != 8 * static_cast<size_t>(trk.block_count)) {
        fail(format("Error : %s has %s, but %s has %s of 8 nodes; they are not one track.\n", path.c_str(),
                    counted(col.nodes.size(), "road node", "road nodes").c_str(), trk_path.c_str(),
                    counted(trk.block_count, "block", "blocks").c_str()));
    }
    return col;
}

// A bank that must hold every bitmap the track's polygons name.
FshFile load_bank_of(CommandFiles& files, const TrkFile& trk, const std::string& trk_path, const std::string& path) {
    FshFile fsh = load_bank(files, path);
    const int64_t needed = int64_t{trk.max_texture} + kFillerCount + 1;
    if (static_cast<int64_t>(fsh.bitmaps.size()) < needed) {
        fail(format("Error : %s uses texture number %d (bitmap %lld), but %s holds bitmaps up to %zu only.\n",
                    trk_path.c_str(), trk.max_texture, static_cast<long long>(needed - 1), path.c_str(),
                    fsh.bitmaps.size() - 1));
    }
    return fsh;
}

std::vector<std::string> track_inputs(const Arguments& args) {
    std::vector<std::string> inputs = {args.inputs[0]};
    if (args.col) inputs.push_back(*args.col);
    if (args.fsh) inputs.push_back(*args.fsh);
    return inputs;
}

void run_map(CommandFiles& files, const Arguments& args) {
    require_one_input(args, "NAME.TRK");
    require_option(args, args.output, "-o MAP.PNG");
    const int size = parse_size(args.size);
    const std::string& trk_path = args.inputs[0];
    refuse_overwriting_inputs(files, *args.output, track_inputs(args));

    const TrkFile trk = load_track(files, trk_path);
    std::optional<ColFile> col;
    if (args.col) col = load_col_of(files, trk, trk_path, *args.col);
    std::optional<FshFile> fsh;
    if (args.fsh) fsh = load_bank_of(files, trk, trk_path, *args.fsh);
    const MapPicture picture = render_map(trk, col ? &*col : nullptr, fsh ? &*fsh : nullptr, size);
    files.write(*args.output, encode_png(picture.image));
}

// ".gltf" in any case: the JSON form; any other name: the binary form.
bool names_json_gltf(const std::string& path) {
    const std::string extension = common::path_text(common::path_from_text(path).extension());
    std::string lower;
    for (char c : extension)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower == ".gltf";
}

void run_scene(CommandFiles& files, const Arguments& args) {
    require_one_input(args, "NAME.TRK");
    require_option(args, args.fsh, "--fsh NAME.FSH|NAME.QFS");
    require_option(args, args.output, "-o NAME.glb");
    const std::optional<Lod> lod = args.lod ? parse_lod(*args.lod) : Lod::kHigh;
    if (!lod) fail("Error : --lod takes high, medium or low.\n");
    const std::string& trk_path = args.inputs[0];
    refuse_overwriting_inputs(files, *args.output, track_inputs(args));

    const TrkFile trk = load_track(files, trk_path);
    std::optional<ColFile> col;
    if (args.col) col = load_col_of(files, trk, trk_path, *args.col);
    const FshFile fsh = load_bank_of(files, trk, trk_path, *args.fsh);
    const SceneInput input{&trk, &fsh, col ? &*col : nullptr, *lod};
    if (names_json_gltf(*args.output)) {
        const std::string json = encode_scene_gltf(input);
        files.write(*args.output, std::span(reinterpret_cast<const uint8_t*>(json.data()), json.size()));
    } else {
        files.write(*args.output, encode_scene_glb(input));
    }
}

void run_sheet(CommandFiles& files, const Arguments& args) {
    require_one_input(args, "NAME.FSH|NAME.QFS");
    require_option(args, args.output, "-o SHEET.PNG");
    refuse_overwriting_inputs(files, *args.output, args.inputs);
    const FshFile fsh = load_bank(files, args.inputs[0]);
    files.write(*args.output, encode_png(render_sheet(fsh).image));
}

void run_unpack(CommandFiles& files, const Arguments& args) {
    require_one_input(args, "NAME.QFS");
    require_option(args, args.output, "-o NAME.FSH");
    refuse_overwriting_inputs(files, *args.output, args.inputs);
    const std::vector<uint8_t> bytes = load(files, args.inputs[0], kQfsStream);
    const QfsFile qfs = read_qfs(args.inputs[0], bytes);
    files.write(*args.output, qfs.data);
}

}  // namespace

void run_trackview(const std::vector<std::string>& args) {
    DiskFiles files;
    run_trackview(args, files);
}

void run_trackview(const std::vector<std::string>& args, CommandFiles& files) {
    if (args.empty()) usage("missing command");
    const std::string& command = args[0];
    if (command == "--help" || command == "-h") return common::print(kUsage);
    if (command == "--version") return common::print(common::version_text("trackview"));
    using Runner = void (*)(CommandFiles&, const Arguments&);
    struct Command {
        const char* name;
        std::span<const common::OptionRule> options;
        Runner run;
    };
    const Command commands[] = {
        {"info", kInfoOptions, run_info},       {"map", kMapOptions, run_map},
        {"scene", kSceneOptions, run_scene},    {"sheet", kOutputOptions, run_sheet},
        {"unpack", kOutputOptions, run_unpack},
    };
    for (const Command& c : commands) {
        if (command != c.name) continue;
        const Arguments arguments = parse(args, c.options);
        if (arguments.help) return common::print(kUsage);
        return c.run(files, arguments);
    }
    if (command.size() > 1 && command[0] == '-') {
        // An option before any command: the shared parser names it.
        common::parse_arguments({command}, kInfoOptions, kCommandUsage);
    }
    usage("unknown command '" + command + "'");
}

}  // namespace trackview

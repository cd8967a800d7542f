// trackview's commands that read a track or a bank and write a file (map,
// sheet, scene as .glb and as .gltf, unpack), run in memory on files taken
// from the fuzzer's bytes. Whatever the files hold, the command writes its
// output or fails with one line.
//
// The input: byte 0 chooses the command (its low three bits, modulo 5: map,
// sheet, scene .glb, scene .gltf, unpack), --col (0x08), --fsh for map (0x10)
// and the level of detail (bits 5 and 6); bytes 1..3 and
// 4..6 are the lengths (24-bit little-endian, cut to what follows) of the TRK
// file and of the COL file; the rest is the FSH bank or QFS stream, which is
// also the input of sheet and unpack.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "trackview/commands.h"

namespace {

class MemoryFiles final : public trackview::CommandFiles {
  public:
    std::map<std::string, std::vector<uint8_t>> inputs;

    std::unique_ptr<common::InputFile> open(const std::string& path, std::string& reason) override {
        const auto it = inputs.find(path);
        if (it == inputs.end()) {
            reason = "No such file or directory";
            return nullptr;
        }
        return std::make_unique<common::MemoryInputFile>(it->second);
    }
    void write(const std::string&, std::span<const uint8_t> bytes) override { written += bytes.size(); }
    bool same_file(const std::string& a, const std::string& b) override { return a == b; }

    size_t written = 0;
};

size_t length_at(const uint8_t* p) {
    return size_t{p[0]} | size_t{p[1]} << 8 | size_t{p[2]} << 16;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) return 0;
    const uint8_t choice = data[0];
    size_t rest = size - 7;
    const uint8_t* at = data + 7;
    const size_t trk_size = std::min(length_at(data + 1), rest);
    rest -= trk_size;
    const size_t col_size = std::min(length_at(data + 4), rest);
    rest -= col_size;
    MemoryFiles files;
    files.inputs["T.TRK"] = std::vector<uint8_t>(at, at + trk_size);
    files.inputs["T.COL"] = std::vector<uint8_t>(at + trk_size, at + trk_size + col_size);
    // The bank's name decides nothing: its content says FSH or QFS.
    files.inputs["T.FSH"] = std::vector<uint8_t>(at + trk_size + col_size, data + size);

    const int command = (choice & 0x07) % 5;
    const bool with_col = (choice & 0x08) != 0;
    const bool with_fsh = (choice & 0x10) != 0;
    static const char* const kLods[] = {"high", "medium", "low", "high"};
    std::vector<std::string> args;
    switch (command) {
        case 0:
            args = {"map", "T.TRK", "--size", "64"};
            if (with_fsh) args.insert(args.end(), {"--fsh", "T.FSH"});
            break;
        case 1:
            args = {"sheet", "T.FSH"};
            break;
        case 2:
        case 3:
            args = {"scene", "T.TRK", "--fsh", "T.FSH", "--lod", kLods[(choice >> 5) & 3]};
            break;
        default:
            args = {"unpack", "T.FSH"};
            break;
    }
    if (with_col && (command == 0 || command == 2 || command == 3)) args.insert(args.end(), {"--col", "T.COL"});
    args.insert(args.end(), {"-o", command == 3 ? "OUT.gltf" : "OUT.glb"});
    try {
        trackview::run_trackview(args, files);
    } catch (const common::FatalError&) {
    }
    return 0;
}

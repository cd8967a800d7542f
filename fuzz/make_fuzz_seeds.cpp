// Writes the seed inputs of every fuzz target into DIR/<target>/: TRI and FAM
// files from the synthetic CD builder, the stream examples of the QFS format,
// small compressor inputs, and a short track converted in memory with its
// bank and stream for trackview's commands.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_sink.h"
#include "common/input_file.h"
#include "compressor/driver.h"
#include "converter/col/col_writer.h"
#include "converter/core/converter_state.h"
#include "converter/fsh/fam_reader.h"
#include "converter/fsh/fsh_writer.h"
#include "converter/trk/tri_reader.h"
#include "converter/trk/trk_writer.h"
#include "tools/cdbuilder/cd_builder.h"

namespace fs = std::filesystem;

namespace {

void write_seed(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> with_prefix(std::vector<uint8_t> prefix, const std::vector<uint8_t>& bytes) {
    prefix.insert(prefix.end(), bytes.begin(), bytes.end());
    return prefix;
}

void tri_seeds(const fs::path& dir) {
    const int blocks[] = {0, 1, 2, 9, 14};
    for (int b : blocks) {
        const auto tri = cdbuilder::build_tri(cdbuilder::loop_track(b, 7 + b, {0, 1, 5}));
        write_seed(dir, "loop_" + std::to_string(b), with_prefix({static_cast<uint8_t>(b == 14 ? 2 : 0)}, tri));
    }
}

void fam_seeds(const fs::path& dir) {
    const auto cd = cdbuilder::demo_cd();
    for (int t = 0; t < 4; ++t) {
        if (!cd.fam[t]) continue;
        // Track t + 1, ids 0..15 used on both sides.
        std::vector<uint8_t> config(34, 0);
        config[0] = static_cast<uint8_t>(t);
        config[1] = 15;
        for (int i = 0; i < 4; ++i)
            config[2 + i] = 0xFF;
        write_seed(dir, "demo_" + std::to_string(t + 1), with_prefix(config, cdbuilder::build_fam(*cd.fam[t])));
    }
}

void qfs_seeds(const fs::path& dir) {
    write_seed(dir, "empty", {0x10, 0xFB, 0, 0, 0, 0xFC});
    write_seed(dir, "one", {0x10, 0xFB, 0, 0, 1, 0xFD, 0x41});
    write_seed(dir, "short_copy", {0x10, 0xFB, 0, 0, 6, 0x03, 0x02, 0x41, 0x42, 0x43, 0xFC});
    write_seed(dir, "long_copies",
               {0x10, 0xFB, 0x00, 0x07, 0xD0, 0xCD, 0x00, 0x00, 0xFF, 0x41, 0xCC, 0x00, 0x00, 0xC6, 0xFC});
    std::vector<uint8_t> run = {0x10, 0xFB, 0, 0, 116, 0xFB};
    for (int i = 0; i < 112; ++i)
        run.push_back(static_cast<uint8_t>(i * 37));
    run.push_back(0xE0);
    for (int i = 0; i < 4; ++i)
        run.push_back(static_cast<uint8_t>(i));
    run.push_back(0xFC);
    write_seed(dir, "literal_runs", run);
}

// Small files of every kind trackview reads: a TRK, COL and FSH of a short
// track converted in memory would need the converter; the stream examples and
// a demo FAM's bank (laid out like an FSH file) are enough to start from.
void trackview_seeds(const fs::path& dir) {
    write_seed(dir, "qfs_empty", {0x10, 0xFB, 0, 0, 0, 0xFC});
    const auto cd = cdbuilder::demo_cd();
    const auto fam = cdbuilder::build_fam(*cd.fam[0]);
    write_seed(dir, "bank", std::vector<uint8_t>(fam.begin() + 36, fam.end()));
    std::vector<uint8_t> trk = {'T', 'R', 'A', 'C', 22, 0, 0, 0};
    trk.resize(32, 0);
    write_seed(dir, "trk_empty", trk);
    std::vector<uint8_t> col = {'C', 'O', 'L', 'L', 11, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 8,  0, 0, 0,
                                16,  0,   0,   0,   8,  0, 0, 0, 2,  0, 0, 0, 8, 0, 0, 0, 15, 0, 0, 0};
    write_seed(dir, "col_empty", col);
}

// The TRK, COL and FSH files of a loop track of three blocks on two
// textures, converted in memory, and the bank's QFS stream; each command of
// fuzz_trackview_commands on them (the choice byte, then the lengths of the
// TRK and COL files, then the bank or stream).
void trackview_command_seeds(const fs::path& dir) {
    const std::vector<int> ids = {0, 3};
    cdbuilder::FamDesc fam;
    for (int id : ids) {
        std::vector<uint8_t> pixels(16 * 8);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(i * 5 + id);
        cdbuilder::add_texture(fam, id, 16, 8, pixels);
    }
    cdbuilder::add_palette(fam, 40);
    auto state = std::make_unique<converter::ConverterState>();
    state->track_number = 1;
    common::MemoryInputFile tri(cdbuilder::build_tri(cdbuilder::loop_track(3, 11, ids)));
    converter::load_tri(*state, tri);
    common::MemorySink trk, col, fsh;
    converter::write_trk(*state, tri, trk);
    converter::write_col(*state, col);
    common::MemoryInputFile fam_file(cdbuilder::build_fam(fam));
    converter::read_fam_directory(*state, fam_file);
    converter::read_texture_sizes(*state, fam_file);
    converter::write_fsh(*state, fam_file, fsh, 1);
    const std::vector<uint8_t> qfs = compressor::compress_bytes(fsh.bytes);

    const struct {
        const char* name;
        uint8_t choice;
        bool stream;
    } commands[] = {
        {"map", 0, false},
        {"map_col_fsh", 0x18, false},
        {"map_col_qfs", 0x18, true},
        {"sheet", 1, false},
        {"sheet_qfs", 1, true},
        {"scene_glb", 2, false},
        {"scene_glb_col", 0x0A, true},
        {"scene_gltf_low", 0x4B, false},
        {"unpack", 4, true},
    };
    for (const auto& c : commands) {
        std::vector<uint8_t> seed = {c.choice};
        for (size_t size : {trk.bytes.size(), col.bytes.size()}) {
            for (int i = 0; i < 3; ++i)
                seed.push_back(static_cast<uint8_t>(size >> (8 * i)));
        }
        seed.insert(seed.end(), trk.bytes.begin(), trk.bytes.end());
        seed.insert(seed.end(), col.bytes.begin(), col.bytes.end());
        const std::vector<uint8_t>& bank = c.stream ? qfs : fsh.bytes;
        seed.insert(seed.end(), bank.begin(), bank.end());
        write_seed(dir, c.name, seed);
    }
}

void murlox_seeds(const fs::path& dir) {
    write_seed(dir, "empty", {});
    write_seed(dir, "repeat", std::vector<uint8_t>(2000, 0x41));
    std::vector<uint8_t> mixed;
    uint32_t x = 12345;
    for (int i = 0; i < 5000; ++i) {
        x = x * 1103515245u + 12345u;
        mixed.push_back(static_cast<uint8_t>(i % 700 < 350 ? (x >> 24) : (i % 13)));
    }
    write_seed(dir, "mixed", mixed);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::puts("Usage: make_fuzz_seeds DIR");
        return 1;
    }
    const fs::path root = argv[1];
    tri_seeds(root / "fuzz_tri");
    fam_seeds(root / "fuzz_fam");
    qfs_seeds(root / "fuzz_qfs_decoder");
    murlox_seeds(root / "fuzz_murlox");
    trackview_seeds(root / "fuzz_trackview");
    trackview_command_seeds(root / "fuzz_trackview_commands");
    return 0;
}

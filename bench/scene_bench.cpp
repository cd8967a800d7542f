// scene_bench: `trackview scene` on the largest track the converter takes,
// 187 blocks with every texture id 0..127 on both sides (256 texture groups),
// converted in memory from a synthetic CD track. Reports the file written at
// each level of detail, the best of several runs, wall-clock time: the scene
// built in this process from checked files, and the trackview program run
// whole (reading and checking its three inputs, writing the file).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/machine.h"
#include "bench/programs.h"
#include "common/byte_sink.h"
#include "common/input_file.h"
#include "converter/col/col_writer.h"
#include "converter/fsh/fam_reader.h"
#include "converter/fsh/fsh_writer.h"
#include "converter/trk/tri_reader.h"
#include "converter/trk/trk_writer.h"
#include "tools/cdbuilder/cd_builder.h"
#include "trackview/col_file.h"
#include "trackview/fsh_file.h"
#include "trackview/scene.h"
#include "trackview/trk_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBlocks = 187;
constexpr int kRuns = 7;

struct ConvertedTrack {
    std::vector<uint8_t> trk, col, fsh;
};

// Lane l of block b uses id (5b + l mod 5 + 64 r) mod 128 in record r, so
// every id meets both sides; textures of 96 or 128 by 72 or 128 pixels.
ConvertedTrack largest_track() {
    std::vector<int> ids(128);
    for (int i = 0; i < 128; ++i)
        ids[i] = i;
    cdbuilder::TriDesc tri = cdbuilder::loop_track(kBlocks, 41, ids);
    for (size_t b = 0; b < tri.blocks.size(); ++b) {
        for (int r = 0; r < 2; ++r) {
            for (int lane = 0; lane < 10; ++lane)
                tri.blocks[b].lane_textures[r][lane] = static_cast<int8_t>((5 * b + lane % 5 + 64 * r) % 128);
        }
    }
    cdbuilder::FamDesc fam;
    for (int id = 0; id < 128; ++id) {
        cdbuilder::FamRecord texture;
        texture.width = id % 2 ? 128 : 96;
        texture.height = id % 3 ? 128 : 72;
        for (size_t i = 0; i < size_t{texture.width} * texture.height; ++i)
            texture.pixels.push_back(static_cast<uint8_t>((i / 8 * 7 + id) % 120));
        fam.records.push_back(std::move(texture));
        fam.entries.push_back({cdbuilder::texture_name(id), fam.records.size() - 1, 0});
    }
    cdbuilder::FamRecord palette;
    palette.is_palette = true;
    for (int i = 0; i < 384; ++i)
        palette.pixels.push_back(static_cast<uint8_t>(i % 64));
    fam.records.push_back(std::move(palette));
    fam.entries.push_back({{'!', 'p', 'a', 'l'}, fam.records.size() - 1, 0});

    auto state = std::make_unique<converter::ConverterState>();
    state->track_number = 1;
    state->source_path = "D:\\SIMDATA\\MISC\\TR1.TRI";
    common::MemoryInputFile tri_file(cdbuilder::build_tri(tri));
    converter::load_tri(*state, tri_file);
    state->slots.max_texture_id = 0;
    common::MemorySink trk, col, fsh;
    converter::write_trk(*state, tri_file, trk);
    converter::write_col(*state, col);
    common::MemoryInputFile fam_file(cdbuilder::build_fam(fam));
    converter::read_fam_directory(*state, fam_file);
    converter::read_texture_sizes(*state, fam_file);
    converter::write_fsh(*state, fam_file, fsh, 1);
    return {trk.bytes, col.bytes, fsh.bytes};
}

double best_seconds(const std::function<void()>& body) {
    double best = 0;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (i == 0 || seconds < best) best = seconds;
    }
    return best;
}

}  // namespace

int main() {
    const ConvertedTrack track = largest_track();
    const auto trk = trackview::read_trk("BIG.TRK", track.trk);
    const auto col = trackview::read_col("BIG.COL", track.col);
    const auto fsh = trackview::read_fsh("BIG.FSH", track.fsh);
    std::printf("machine: %s; compiler: %s; best of %d runs, wall-clock\n", bench::machine().c_str(),
                bench::compiler().c_str(), kRuns);
    std::printf("track: %d blocks, %d texture groups (%zu bitmaps); TRK %zu, COL %zu, FSH %zu bytes\n\n",
                trk.block_count, fsh.group_count(), fsh.bitmaps.size(), track.trk.size(), track.col.size(),
                track.fsh.size());

    struct Level {
        const char* name;
        trackview::Lod lod;
    };
    for (const Level& level : {Level{"low", trackview::Lod::kLow}, Level{"medium", trackview::Lod::kMedium},
                               Level{"high", trackview::Lod::kHigh}}) {
        size_t size = 0;
        const double seconds = best_seconds([&] {
            size = trackview::encode_scene_glb({&trk, &fsh, &col, level.lod}).size();
        });
        std::printf("scene %-6s in memory    : %3d blocks -> %9zu bytes, %8.1f ms\n", level.name, trk.block_count, size,
                    1000 * seconds);
    }

    const fs::path dir = fs::temp_directory_path() / ("scene_bench." + std::to_string(getpid()));
    fs::create_directories(dir);
    bench::write_file(dir / "BIG.TRK", track.trk);
    bench::write_file(dir / "BIG.COL", track.col);
    bench::write_file(dir / "BIG.FSH", track.fsh);
    int status = 0;
    const double seconds = best_seconds([&] {
        status |= bench::run_program(
            BENCH_TRACKVIEW_PATH, {"scene", "BIG.TRK", "--fsh", "BIG.FSH", "--col", "BIG.COL", "-o", "BIG.glb"}, dir);
    });
    const auto written = fs::exists(dir / "BIG.glb") ? fs::file_size(dir / "BIG.glb") : 0;
    fs::remove_all(dir);
    if (status != 0) {
        std::printf("trackview scene failed (status %d)\n", status);
        return 1;
    }
    std::printf("trackview scene, whole run : %3d blocks -> %9llu bytes, %8.1f ms\n", trk.block_count,
                static_cast<unsigned long long>(written), 1000 * seconds);
    return 0;
}

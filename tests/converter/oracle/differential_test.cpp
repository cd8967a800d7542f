// The converter against the oracle on many generated tracks: the same TRI and
// FAM bytes through converter::load_tri .. write_fsh and through
// oracle::convert_track, and the three files compared byte for byte. Runs of
// several tracks share one ConverterState (and the oracle the same carried
// state), as the tracks of one converter run do.
// Keeps its own copies of the format tables on purpose: the independent check includes nothing from formats/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_sink.h"
#include "common/error.h"
#include "common/input_file.h"
#include "converter/col/col_writer.h"
#include "converter/core/converter_state.h"
#include "converter/fsh/fam_reader.h"
#include "converter/fsh/fsh_writer.h"
#include "converter/trk/tri_reader.h"
#include "converter/trk/trk_writer.h"
#include "tests/converter/oracle/oracle.h"
#include "tests/converter/oracle/test_rng.h"
#include "tools/cdbuilder/cd_builder.h"

namespace {

using converter::PointRow;
using converter::TriPoint;

const char* const kNames[5] = {"", "RUSTY", "AUTUMN", "VERTIGO", "VEGAS"};

using oracle_test::Rng;
using oracle_test::shuffled;
using oracle_test::wrap32;

// ---- Generated TRI -----------------------------------------------------------

// Block counts every run of the test meets, then random ones.
const int kScheduledBlockCounts[] = {0,  1,  2,  7,  8,  9,  15, 16, 17, 45, 46, 47,  48, 49, 50, 51, 52, 53,
                                     54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 187, 14, 13, 44, 40, 3};

// Vertex differences at the edges of division and saturation.
const std::vector<int64_t> kEdgeDiffs = {0,       255,      -255,    256,        -256,        -257,     -512,
                                         8388607, 8388608,  8388609, -8388608,   -8388609,    -8388864, -8388865,
                                         8388352, -8388352, 65536,   2147483647, -2147483647, 1,        -1};

int64_t offset_of_spread(Rng& rng, int spread) {
    switch (spread) {
        case 0:
            return rng.range(-(1 << 16), 1 << 16);
        case 1:
            return rng.range(-(1 << 23), 1 << 23);
        case 2:
            return rng.range(-(1ll << 26), 1ll << 26);
        default:
            return rng.any_i32();
    }
}

cdbuilder::TriDesc generate_tri(Rng& rng, int blocks) {
    cdbuilder::TriDesc desc;
    desc.junk_seed = uint32_t(rng.next());
    const int N = 8 * blocks;

    // Road nodes: a walk with steps of several kinds.
    const int node_style = int(rng.below(4));
    int64_t x = 0, y = 0, z = 0;
    if (rng.percent(20)) {
        // Near the corners of the int32 range, so the block corners wrap.
        x = rng.percent(50) ? INT32_MAX - rng.range(0, 1 << 24) : INT32_MIN + rng.range(0, 1 << 24);
        z = rng.percent(50) ? INT32_MAX - rng.range(0, 1 << 24) : INT32_MIN + rng.range(0, 1 << 24);
        y = rng.range(-(1 << 20), 1 << 20);
    } else {
        x = rng.range(-(1 << 28), 1 << 28);
        y = rng.range(-(1 << 20), 1 << 20);
        z = rng.range(-(1 << 28), 1 << 28);
    }
    for (int n = 0; n < N; ++n) {
        cdbuilder::NodeDesc node;
        node.position = {wrap32(x), wrap32(y), wrap32(z)};
        const uint32_t kind = rng.below(100);
        if (rng.percent(15)) {
            node.bank = int16_t(rng.pick(std::vector<int64_t>{0, 32767, -32768, 1, -1, 10000, -20000}));
        } else {
            node.bank = int16_t(rng.range(-32768, 32767));
        }
        desc.nodes.push_back(node);
        // The step to the next node.
        if (kind < 6) {
            // coincident with the next node
        } else if (kind < 12) {
            y += rng.range(-100000, 100000);  // vertical neighbour
        } else if (kind < 16 || node_style == 3) {
            x = rng.any_i32();  // far apart
            y = rng.any_i32();
            z = rng.any_i32();
        } else if (node_style == 2) {
            x += rng.range(-(1 << 24), 1 << 24);
            y += rng.range(-(1 << 22), 1 << 22);
            z += rng.range(-(1 << 24), 1 << 24);
        } else {
            x += rng.range(-5000, 5000);
            y += rng.range(-500, 500);
            z += rng.range(-5000, 5000);
        }
        x = wrap32(x);
        y = wrap32(y);
        z = wrap32(z);
    }

    // Lane textures: a small pool or the whole range, so slots are both shared
    // and many.
    std::vector<int> pool;
    const uint32_t pool_kind = rng.below(10);
    if (pool_kind < 2) {
        for (int t = 0; t < 128; ++t)
            pool.push_back(t);
    } else {
        const int size = int(rng.range(1, 12));
        for (int i = 0; i < size; ++i)
            pool.push_back(int(rng.percent(20) ? rng.range(0, 3) : rng.range(0, 127)));
    }

    const int row_spread = int(rng.below(4));
    for (int b = 0; b < blocks; ++b) {
        cdbuilder::BlockDesc block;
        for (auto& lanes : block.lane_textures)
            for (auto& t : lanes)
                t = int8_t(rng.pick(pool));
        if (rng.percent(10)) block.lane_textures[1] = block.lane_textures[0];

        const TriPoint ref = desc.nodes[8 * b + 4].position;
        const TriPoint next_ref = desc.nodes[(8 * (b + 1) + 4) % N].position;
        auto make_row = [&](int block_node, const TriPoint& row_ref) {
            PointRow row{};
            const TriPoint centre =
                block_node < 8 ? desc.nodes[8 * b + block_node].position : desc.nodes[(8 * (b + 1)) % N].position;
            const uint32_t kind = rng.below(100);
            for (int k = 0; k < 11; ++k) {
                TriPoint& p = row[k];
                if (kind < 4) {
                    p = centre;  // a collapsed row: degenerate polygons
                    continue;
                }
                const int spread = rng.percent(85) ? row_spread : int(rng.below(4));
                p.x = wrap32(int64_t(centre.x) + offset_of_spread(rng, spread));
                p.y = wrap32(int64_t(centre.y) + offset_of_spread(rng, spread) / 8);
                p.z = wrap32(int64_t(centre.z) + offset_of_spread(rng, spread));
                if (rng.percent(4)) {
                    // A difference at a rounding or saturation edge.
                    p.x = wrap32(int64_t(row_ref.x) + rng.pick(kEdgeDiffs));
                    p.y = wrap32(int64_t(row_ref.y) + rng.pick(kEdgeDiffs));
                    p.z = wrap32(int64_t(row_ref.z) + rng.pick(kEdgeDiffs));
                }
            }
            if (kind >= 4 && kind < 14) row[4].x = row[1].x;  // equal x: the track 3 patch must not fire
            if (kind >= 14 && kind < 20) row[1].x = wrap32(int64_t(row[4].x) + (rng.percent(50) ? 1 : -1));
            if (rng.percent(3)) row[4].y = INT32_MAX - int32_t(rng.below(70000));  // the raised point wraps
            return row;
        };
        for (int j = 0; j < 8; ++j)
            block.node_rows[j] = make_row(j, ref);
        block.end_row = make_row(8, next_ref);
        if (rng.percent(5)) block.node_rows[1] = block.node_rows[0];  // coincident rows
        desc.blocks.push_back(block);
    }

    if (rng.percent(15)) desc.block_records_size = 2728 * blocks + int32_t(rng.range(0, 2727));
    if (rng.percent(10)) desc.length = 110592 + 2728 * size_t(blocks) + rng.range(1, 5000);
    if (rng.percent(3)) {
        // Shorter than the fixed part: the position check stops the track.
        desc.length = size_t(rng.percent(50) ? rng.pick(std::vector<int64_t>{0, 36, 40, 4856, 100000, 110591})
                                             : rng.range(0, 110591));
    }
    return desc;
}

// ---- Generated FAM -----------------------------------------------------------

const std::vector<uint16_t> kSides = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 31, 32, 33, 64};

std::array<char, 4> name_of(const char* text) {
    return {text[0], text[1], text[2], text[3]};
}

cdbuilder::FamDesc generate_fam(Rng& rng) {
    cdbuilder::FamDesc desc;
    desc.junk_seed = uint32_t(rng.next());

    auto add_texture = [&](int id) {
        cdbuilder::FamRecord r;
        if (rng.percent(70)) {
            r.width = rng.pick(kSides);
            r.height = rng.pick(kSides);
        } else {
            r.width = uint16_t(rng.range(0, 70));
            r.height = uint16_t(rng.range(0, 70));
        }
        if (rng.percent(2)) {
            r.width = uint16_t(rng.range(100, 160));
            r.height = uint16_t(rng.range(100, 160));
        }
        r.pixels.resize(size_t(r.width) * r.height);
        const uint32_t style = rng.below(4);
        for (auto& p : r.pixels) {
            if (style == 0)
                p = uint8_t(rng.below(256));
            else if (style == 1)
                p = rng.percent(30) ? 0xFF : rng.percent(30) ? 0 : uint8_t(rng.below(256));
            else
                p = uint8_t(rng.below(8) == 0 ? 0xFF : rng.below(256));
        }
        desc.records.push_back(std::move(r));
        cdbuilder::FamDirEntry e;
        e.name = cdbuilder::texture_name(id);
        e.record = desc.records.size() - 1;
        desc.entries.push_back(e);
    };

    const int present_percent = int(rng.pick(std::vector<int64_t>{100, 90, 60, 20}));
    for (int id = 0; id < 128; ++id) {
        if (!rng.percent(present_percent)) continue;
        add_texture(id);
        if (rng.percent(5)) add_texture(id);  // a duplicate: the later entry wins
    }
    // Ids above every lane texture: never read, so their offsets may be nonsense.
    for (int i = int(rng.range(0, 4)); i > 0; --i) {
        cdbuilder::FamDirEntry e;
        e.name = cdbuilder::texture_name(int(rng.range(128, 299)));
        e.raw_offset = rng.any_i32();
        desc.entries.push_back(e);
    }
    // Skipped names.
    static const char* const kSkipped[] = {"12D0", "12b0", "1BA0", "12A1", " 1A0", "A1A0", "0:A0", "00@0"};
    for (int i = int(rng.range(0, 5)); i > 0; --i) {
        cdbuilder::FamDirEntry e;
        e.name = name_of(kSkipped[rng.below(8)]);
        if (rng.percent(20)) e.name[0] = char(0x80 + rng.below(0x80));
        e.raw_offset = rng.any_i32();
        desc.entries.push_back(e);
    }
    // One or two palettes.
    const int palettes = rng.percent(20) ? 2 : 1;
    for (int i = 0; i < palettes; ++i) {
        cdbuilder::FamRecord r;
        r.is_palette = true;
        r.pixels.resize(384);
        for (auto& p : r.pixels)
            p = uint8_t(rng.percent(10) ? rng.pick(std::vector<int64_t>{0, 63, 64, 255}) : rng.below(256));
        desc.records.push_back(std::move(r));
        cdbuilder::FamDirEntry e;
        e.name = name_of(rng.percent(50) ? "!pal" : "!xyz");
        e.record = desc.records.size() - 1;
        desc.entries.push_back(e);
    }
    // Directory order.
    for (size_t i = desc.entries.size(); i > 1; --i)
        std::swap(desc.entries[i - 1], desc.entries[rng.below(uint32_t(i))]);

    // Now and then a FAM the converter rejects, or reads only in part.
    const uint32_t fault = rng.below(100);
    if (fault < 2) {
        desc.tag = rng.percent(50) ? "SHPJ" : "shpi";
    } else if (fault < 4) {
        desc.count = rng.percent(50) ? 0 : -int32_t(rng.range(1, 1000));
    } else if (fault < 6) {
        desc.entries.erase(std::remove_if(desc.entries.begin(), desc.entries.end(),
                                          [](const cdbuilder::FamDirEntry& e) { return e.name[0] == '!'; }),
                           desc.entries.end());
    } else if (fault < 12 && !desc.entries.empty()) {
        desc.count = int32_t(rng.below(uint32_t(desc.entries.size())));
    }
    // Now and then an entry whose position (offset + 36, in 32 bits) is
    // negative: the texture counts as missing.
    if (rng.percent(10)) {
        for (auto& e : desc.entries) {
            if (!e.record || desc.records[*e.record].is_palette || !rng.percent(10)) continue;
            e.record.reset();
            e.raw_offset =
                rng.percent(70) ? int32_t(rng.range(INT32_MIN, -37)) : int32_t(rng.range(INT32_MAX - 35, INT32_MAX));
        }
    }
    // Now and then two texture entries share one record.
    if (rng.percent(10)) {
        for (auto& e : desc.entries) {
            if (!e.record || desc.records[*e.record].is_palette || !rng.percent(10)) continue;
            size_t other = rng.below(uint32_t(desc.records.size()));
            if (!desc.records[other].is_palette) e.record = other;
        }
    }
    if (fault >= 12 && fault < 14) {
        desc.length = size_t(rng.range(0, 39));  // too short to hold the tag
    } else if (rng.percent(10)) {
        desc.length = cdbuilder::build_fam(desc).size() + size_t(rng.range(1, 3000));  // junk after the records
    }
    return desc;
}

// ---- The real converter, the steps of one track in the driver's order --------

struct RealResult {
    std::vector<uint8_t> trk, col, fsh;
    std::string console;
    std::string fatal;
    bool ok = false;
};

RealResult run_real(converter::ConverterState& state, int track, const std::vector<uint8_t>& tri_bytes,
                    const std::vector<uint8_t>& fam_bytes) {
    RealResult r;
    const std::string name = kNames[track];
    state.track_number = track;
    common::MemorySink trk, col, fsh;
    bool capturing = false;
    // What the converter prints itself goes into the console text where it
    // falls between the driver's lines.
    auto phase = [&](const std::function<void()>& body) {
        testing::internal::CaptureStdout();
        capturing = true;
        body();
        common::flush_console();
        capturing = false;
        r.console += testing::internal::GetCapturedStdout();
    };
    try {
        auto tri = std::make_unique<common::MemoryInputFile>(tri_bytes);
        state.source_path = common::format("D:\\SIMDATA\\MISC\\TR%d.TRI", track);
        phase([&] { converter::load_tri(state, *tri); });
        r.console += "Creating " + name + ".TRK\n";
        state.slots.max_texture_id = 0;
        phase([&] { converter::write_trk(state, *tri, trk); });
        r.console += "Creating " + name + ".COL\n";
        phase([&] { converter::write_col(state, col); });
        common::MemoryInputFile fam(fam_bytes);
        state.source_path = common::format("D:\\SIMDATA\\TRACKFAM\\TR%d_001.FAM", track);
        r.console += "Creating " + name + ".FSH\n";
        r.console += "After conversion is finished, compress this file by running\n";
        r.console += "MURLOX " + name + ".FSH " + name + ".QFS\n";
        phase([&] {
            converter::read_fam_directory(state, fam);
            converter::read_texture_sizes(state, fam);
            converter::write_fsh(state, fam, fsh, track);
        });
        r.ok = true;
    } catch (const common::FatalError& error) {
        if (capturing) {
            common::flush_console();
            r.console += testing::internal::GetCapturedStdout();
        }
        r.fatal = error.what();
        r.console += r.fatal;
    }
    r.trk = std::move(trk.bytes);
    r.col = std::move(col.bytes);
    r.fsh = std::move(fsh.bytes);
    return r;
}

// ---- Comparing ---------------------------------------------------------------

std::string hex_around(const std::vector<uint8_t>& bytes, size_t at) {
    std::string s;
    const size_t from = at >= 4 ? at - 4 : 0;
    for (size_t i = from; i < std::min(bytes.size(), at + 8); ++i) {
        char b[8];
        std::snprintf(b, sizeof b, i == at ? "[%02X]" : "%02X ", bytes[i]);
        s += b;
        if (i == at) s += ' ';
    }
    return s;
}

// "" when equal; otherwise the first differing offset, what lies there, and the
// bytes around it on both sides.
std::string compare_file(const char* file, const std::vector<uint8_t>& real, const std::vector<uint8_t>& expected,
                         const std::function<std::string(uint64_t)>& describe) {
    if (real == expected) return "";
    size_t at = 0;
    while (at < real.size() && at < expected.size() && real[at] == expected[at])
        ++at;
    std::string text = common::format("%s differs at offset %zu (%s); sizes: converter %zu, oracle %zu\n", file, at,
                                      describe(at).c_str(), real.size(), expected.size());
    text += "  converter: " + hex_around(real, at) + "\n";
    text += "  oracle:    " + hex_around(expected, at) + "\n";
    return text;
}

struct TrackInput {
    int track = 1;
    std::vector<uint8_t> tri, fam;
    int blocks = 0;
};

TrackInput generate_track(Rng& rng, int track, int blocks) {
    TrackInput in;
    in.track = track;
    in.blocks = blocks;
    in.tri = cdbuilder::build_tri(generate_tri(rng, blocks));
    in.fam = cdbuilder::build_fam(generate_fam(rng));
    return in;
}

// Runs one track through both sides; "" when they agree.
std::string compare_track(converter::ConverterState& state, oracle::CarriedState& carried, const TrackInput& in) {
    const RealResult real = run_real(state, in.track, in.tri, in.fam);
    const oracle::TrackResult expected = oracle::convert_track(in.track, in.tri, in.fam, carried);
    if (!expected.unmodelled.empty()) return "oracle cannot model this input: " + expected.unmodelled + "\n";
    std::string text;
    if (real.console != expected.console)
        text += "console differs:\n--- converter:\n" + real.console + "--- oracle:\n" + expected.console;
    text += compare_file("TRK", real.trk, expected.trk,
                         [&](uint64_t o) { return oracle::describe_trk_offset(expected.block_count, o); });
    text += compare_file("COL", real.col, expected.col, [&](uint64_t o) {
        return oracle::describe_col_offset(expected.next_slot, expected.block_count, o);
    });
    text += compare_file("FSH", real.fsh, expected.fsh,
                         [&](uint64_t o) { return oracle::describe_fsh_offset(expected.fsh, o); });
    if (!text.empty()) {
        text = common::format("track %d, %d blocks, next_slot %d, max_texture_id %d:\n", in.track, in.blocks,
                              expected.next_slot, expected.max_texture_id) +
               text;
    }
    return text;
}

// ---- The tests ---------------------------------------------------------------

// ORACLE_RUNS=n in the environment runs n runs instead, for a longer soak.
int run_count() {
    const char* text = std::getenv("ORACLE_RUNS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : 90;
}

// Runs of one to four tracks on one state each; the first tracks of the runs
// take the scheduled block counts.
TEST(OracleDifferential, GeneratedRunsMatchTheOracle) {
    int tracks = 0;
    int failures = 0;
    int scheduled = 0;
    const int runs = run_count();
    for (int run = 0; run < runs && failures < 8; ++run) {
        Rng rng(uint64_t(run) + 1);
        auto state = std::make_unique<converter::ConverterState>();
        oracle::CarriedState carried;
        const int length = int(rng.range(1, 4));
        for (int i = 0; i < length && failures < 8; ++i) {
            const int track = rng.percent(60) ? i + 1 : int(rng.range(1, 4));
            int blocks;
            if (scheduled < int(std::size(kScheduledBlockCounts)) && (i == 0 || rng.percent(50))) {
                blocks = kScheduledBlockCounts[scheduled++];
            } else if (track == 3 && rng.percent(50)) {
                blocks = int(rng.range(40, 64));  // through the patched blocks 8..13 and 40..44
            } else if (rng.percent(3)) {
                blocks = 187;
            } else {
                blocks = int(rng.pick(std::vector<int64_t>{0, 1, 2, 3, 5, 7, 8, 9, 12, 15, 16, 17, 20, 25, 33}));
            }
            const TrackInput in = generate_track(rng, track, blocks);
            const std::string diff = compare_track(*state, carried, in);
            ++tracks;
            if (!diff.empty()) {
                ++failures;
                ADD_FAILURE() << "run " << run << " (seed " << run + 1 << "), track " << i << " of the run: " << diff;
            }
        }
    }
    EXPECT_GE(tracks, 200);
}

// Track 3 with blocks in and around both patched ranges, on both sides of the
// x comparison.
TEST(OracleDifferential, Track3PatchedBlocksMatchTheOracle) {
    for (int seed = 1; seed <= 12; ++seed) {
        Rng rng(uint64_t(seed) * 7919);
        auto state = std::make_unique<converter::ConverterState>();
        oracle::CarriedState carried;
        const int blocks = int(rng.range(45, 50));
        const TrackInput in = generate_track(rng, 3, blocks);
        const std::string diff = compare_track(*state, carried, in);
        EXPECT_TRUE(diff.empty()) << "seed " << seed << ": " << diff;
    }
}

// A full superblock, then a short one: the short one's header keeps the
// slots the earlier superblock set, on the next track of the run as well.
TEST(OracleDifferential, CarriedStateAcrossTracksMatchesTheOracle) {
    const int sequences[][4] = {{16, 9, 3, 1}, {8, 1, 17, 2}, {24, 0, 5, 7}, {1, 2, 3, 4}};
    int seed = 100;
    for (const auto& sequence : sequences) {
        auto state = std::make_unique<converter::ConverterState>();
        oracle::CarriedState carried;
        for (int i = 0; i < 4; ++i) {
            Rng rng(uint64_t(++seed));
            const TrackInput in = generate_track(rng, i + 1, sequence[i]);
            const std::string diff = compare_track(*state, carried, in);
            EXPECT_TRUE(diff.empty()) << "sequence starting " << sequence[0] << ", track " << i + 1 << ": " << diff;
        }
    }
}

// Every small texture size, the first group of the bank included: empty
// images, halves of height 0, strips of width 0.
TEST(OracleDifferential, SmallTextureSizesMatchTheOracle) {
    for (uint16_t w = 0; w <= 6; ++w) {
        for (uint16_t h = 0; h <= 6; ++h) {
            Rng rng(uint64_t(100 * w + h));
            cdbuilder::TriDesc tri = generate_tri(rng, 1);
            tri.block_records_size.reset();
            tri.length.reset();
            for (auto& record : tri.blocks[0].lane_textures)
                for (int lane = 0; lane < 10; ++lane)
                    record[lane] = int8_t(lane < 5 ? 1 : 2);
            cdbuilder::FamDesc fam;
            for (int id = 1; id <= 2; ++id) {
                cdbuilder::FamRecord r;
                r.width = w;
                r.height = h;
                for (int i = 0; i < w * h; ++i)
                    r.pixels.push_back(uint8_t(rng.percent(20) ? 0xFF : rng.below(256)));
                fam.records.push_back(r);
                fam.entries.push_back({cdbuilder::texture_name(id), fam.records.size() - 1, 0});
            }
            cdbuilder::FamRecord palette;
            palette.is_palette = true;
            palette.pixels.assign(384, 9);
            fam.records.push_back(palette);
            fam.entries.push_back({{'!', 'p', 'a', 'l'}, fam.records.size() - 1, 0});
            TrackInput in;
            in.track = 1;
            in.blocks = 1;
            in.tri = cdbuilder::build_tri(tri);
            in.fam = cdbuilder::build_fam(fam);
            auto state = std::make_unique<converter::ConverterState>();
            oracle::CarriedState carried;
            const std::string diff = compare_track(*state, carried, in);
            EXPECT_TRUE(diff.empty()) << w << " x " << h << ": " << diff;
        }
    }
}

// ---- Inputs where the order of the floating-point steps decides the result --

const std::vector<std::array<int, 3>>& quadruples(int d) {
    static std::array<std::vector<std::array<int, 3>>, 128> cache;
    if (cache[d].empty()) cache[d] = oracle_test::quadruples(d);
    return cache[d];
}

// A step between road nodes along a multiple of a quadruple of 127: the
// forward vector is then an exact integer in theory, and the rounding of the
// length decides its truncation.
std::array<int64_t, 3> sensitive_node_step(Rng& rng) {
    static const std::vector<std::array<int, 3>> q127 = quadruples(127);
    const std::array<int64_t, 3> v = shuffled(rng, rng.pick(q127));
    const int64_t k = rng.percent(30) ? rng.range(1, 4096) : rng.range(1, INT32_MAX / 127);
    return {v[0] * k, v[1] * k, v[2] * k};
}

struct EdgePair {
    std::array<int64_t, 3> u, w;
};

// 32760 = 2^3 * 3^2 * 5 * 7 * 13: vectors of these lengths scale to exact integers.
const int kLengthsDividing32760[] = {3, 7, 9, 13, 15, 21, 35, 39, 45, 63, 65, 91, 105};

// U a multiple of such a quadruple (an exact direction in theory), W random.
EdgePair exact_direction_pair(Rng& rng) {
    const int d = kLengthsDividing32760[rng.below(13)];
    const std::array<int64_t, 3> q = shuffled(rng, rng.pick(quadruples(d)));
    const int64_t k = rng.range(1, 32000 / d);
    EdgePair e;
    for (int i = 0; i < 3; ++i) {
        e.u[i] = q[i] * k;
        e.w[i] = rng.range(-32000, 32000);
    }
    return e;
}

// U and W both perpendicular to a quadruple n, so U x W is parallel to n, an
// exact normal in theory; kept only when the order of the three squares in
// the normal's length changes a truncated component.
bool exact_normal_pair(Rng& rng, EdgePair& e) {
    const int d = kLengthsDividing32760[rng.below(13)];
    const std::array<int64_t, 3> n = shuffled(rng, rng.pick(quadruples(d)));
    const int64_t lim = 32000 / (2 * d);
    std::array<int64_t, 3> r1, r2;
    for (int i = 0; i < 3; ++i) {
        r1[i] = rng.range(-lim, lim);
        r2[i] = rng.range(-lim, lim);
    }
    auto cross = [](const std::array<int64_t, 3>& a, const std::array<int64_t, 3>& b) {
        return std::array<int64_t, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    e.u = cross(n, r1);
    e.w = cross(n, r2);
    const std::array<int64_t, 3> m = cross(e.u, e.w);
    const double x = double(m[0]), y = double(m[1]), z = double(m[2]);
    const double orders[3] = {std::sqrt((z * z + x * x) + y * y), std::sqrt((x * x + y * y) + z * z),
                              std::sqrt((y * y + z * z) + x * x)};
    for (int o = 1; o < 3; ++o)
        for (double c : {x, y, z})
            if (orders[o] != 0 && int32_t(c * 32760 / orders[0]) != int32_t(c * 32760 / orders[o])) return true;
    return false;
}

// A track whose node steps and high-detail polygons (lanes 3 and 9 of the
// strips over block nodes 0-1, 2-3 and 6-7) carry such vectors.
TrackInput sensitive_track(Rng& rng, int track, int blocks, const std::vector<EdgePair>& normal_pairs) {
    cdbuilder::TriDesc desc;
    desc.junk_seed = uint32_t(rng.next());
    int64_t p[3] = {rng.range(-1000000, 1000000), rng.range(-1000000, 1000000), rng.range(-1000000, 1000000)};
    for (int n = 0; n < 8 * blocks; ++n) {
        cdbuilder::NodeDesc node;
        node.position = {wrap32(p[0]), wrap32(p[1]), wrap32(p[2])};
        node.bank = rng.percent(30) ? 0 : int16_t(rng.range(-32768, 32767));
        desc.nodes.push_back(node);
        const std::array<int64_t, 3> step = sensitive_node_step(rng);
        for (int i = 0; i < 3; ++i)
            p[i] = wrap32(p[i] + step[i]);
    }
    struct Injection {
        int start_node, end_node;
    };
    const Injection strips[3] = {{0, 1}, {2, 3}, {6, 7}};
    struct LanePoints {
        int first, second;
    };
    const LanePoints lanes[2] = {{3, 4}, {10, 9}};
    for (int b = 0; b < blocks; ++b) {
        cdbuilder::BlockDesc block;
        for (auto& record : block.lane_textures)
            for (auto& t : record)
                t = int8_t(rng.range(0, 5));
        const TriPoint ref = desc.nodes[8 * b + 4].position;
        auto at = [&](const std::array<int64_t, 3>& v) {
            return TriPoint{wrap32(ref.x + 256 * v[0]), wrap32(ref.y + 256 * v[1]), wrap32(ref.z + 256 * v[2])};
        };
        for (auto& row : block.node_rows)
            for (auto& point : row)
                point = at({rng.range(-20000, 20000), rng.range(-2000, 2000), rng.range(-20000, 20000)});
        for (auto& point : block.end_row)
            point = at({rng.range(-20000, 20000), 0, rng.range(-20000, 20000)});
        for (const Injection& strip : strips) {
            for (const LanePoints& lane : lanes) {
                const EdgePair e =
                    rng.percent(50) || normal_pairs.empty() ? exact_direction_pair(rng) : rng.pick(normal_pairs);
                // Vertices c - U, c and c + W, all inside the int16 range.
                std::array<int64_t, 3> start, end_first, end_second;
                for (int i = 0; i < 3; ++i) {
                    const int64_t c = (e.u[i] - e.w[i]) / 2;
                    start[i] = c - e.u[i];
                    end_first[i] = c;
                    end_second[i] = c + e.w[i];
                }
                block.node_rows[strip.start_node][lane.first] = at(start);
                block.node_rows[strip.end_node][lane.first] = at(end_first);
                block.node_rows[strip.end_node][lane.second] = at(end_second);
            }
        }
        desc.blocks.push_back(block);
    }
    TrackInput in;
    in.track = track;
    in.blocks = blocks;
    in.tri = cdbuilder::build_tri(desc);
    cdbuilder::FamDesc fam = generate_fam(rng);
    fam.tag = "SHPI";
    fam.count.reset();
    fam.length.reset();
    in.fam = cdbuilder::build_fam(fam);
    return in;
}

TEST(OracleDifferential, RoundingSensitiveVectorsMatchTheOracle) {
    Rng hunt(4242);
    std::vector<EdgePair> normal_pairs;
    for (int tries = 0; tries < 300000 && normal_pairs.size() < 64; ++tries) {
        EdgePair e;
        if (exact_normal_pair(hunt, e)) normal_pairs.push_back(e);
    }
    EXPECT_GE(normal_pairs.size(), 8u);
    for (int seed = 1; seed <= 8; ++seed) {
        Rng rng(uint64_t(seed) * 104729);
        auto state = std::make_unique<converter::ConverterState>();
        oracle::CarriedState carried;
        const TrackInput in = sensitive_track(rng, (seed - 1) % 4 + 1, int(rng.range(16, 40)), normal_pairs);
        const std::string diff = compare_track(*state, carried, in);
        EXPECT_TRUE(diff.empty()) << "seed " << seed << ": " << diff;
    }
}

}  // namespace

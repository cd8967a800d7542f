#include "bench/demo_tracks.h"

#include <memory>

#include "common/byte_sink.h"
#include "common/error.h"
#include "common/input_file.h"
#include "converter/col/col_writer.h"
#include "converter/driver/driver.h"
#include "converter/fsh/fam_reader.h"
#include "converter/fsh/fsh_writer.h"
#include "converter/trk/tri_reader.h"
#include "converter/trk/trk_writer.h"
#include "tools/cdbuilder/cd_builder.h"

namespace bench {

std::vector<DemoTrack> convert_demo_cd() {
    const cdbuilder::CdDesc cd = cdbuilder::demo_cd();
    auto state = std::make_unique<converter::ConverterState>();
    std::vector<DemoTrack> tracks;
    for (const converter::Track& track : converter::kTracks) {
        const size_t t = static_cast<size_t>(track.number - 1);
        if (!cd.tri[t] || !cd.fam[t]) continue;
        state->track_number = track.number;
        state->source_path = common::format("D:\\SIMDATA\\MISC\\TR%d.TRI", track.number);
        common::MemoryInputFile tri(cdbuilder::build_tri(*cd.tri[t]));
        converter::load_tri(*state, tri);
        state->slots.max_texture_id = 0;
        common::MemorySink trk, col, fsh;
        converter::write_trk(*state, tri, trk);
        converter::write_col(*state, col);
        state->source_path = common::format("D:\\SIMDATA\\TRACKFAM\\TR%d_001.FAM", track.number);
        common::MemoryInputFile fam(cdbuilder::build_fam(*cd.fam[t]));
        converter::read_fam_directory(*state, fam);
        converter::read_texture_sizes(*state, fam);
        converter::write_fsh(*state, fam, fsh, track.number);
        tracks.push_back({track.name, std::move(trk.bytes), std::move(col.bytes), std::move(fsh.bytes)});
    }
    return tracks;
}

}  // namespace bench

#include "bench/converted_banks.h"

#include <memory>

#include "common/byte_sink.h"
#include "common/error.h"
#include "common/input_file.h"
#include "converter/col/col_writer.h"
#include "converter/fsh/fam_reader.h"
#include "converter/fsh/fsh_writer.h"
#include "converter/trk/tri_reader.h"
#include "converter/trk/trk_writer.h"
#include "tools/cdbuilder/cd_builder.h"

namespace bench {

namespace {

// Track n's FSH as DRAVOSK writes it: the TRK first (which sets the texture
// slots the bank is built from), then the bank from the FAM.
std::vector<uint8_t> convert_bank(const cdbuilder::CdDesc& cd, int track) {
    auto state = std::make_unique<converter::ConverterState>();
    state->track_number = track;
    state->source_path = common::format("D:\\SIMDATA\\MISC\\TR%d.TRI", track);
    common::MemoryInputFile tri(cdbuilder::build_tri(*cd.tri[track - 1]));
    converter::load_tri(*state, tri);
    state->slots.max_texture_id = 0;
    common::MemorySink trk, col, fsh;
    converter::write_trk(*state, tri, trk);
    converter::write_col(*state, col);
    common::MemoryInputFile fam(cdbuilder::build_fam(*cd.fam[track - 1]));
    converter::read_fam_directory(*state, fam);
    converter::read_texture_sizes(*state, fam);
    converter::write_fsh(*state, fam, fsh, track);
    return std::move(fsh.bytes);
}

}  // namespace

std::vector<ConvertedBank> converted_banks(const std::vector<uint32_t>& seeds) {
    std::vector<ConvertedBank> banks;
    std::vector<uint32_t> cds = {0};
    cds.insert(cds.end(), seeds.begin(), seeds.end());
    for (const uint32_t seed : cds) {
        const cdbuilder::CdDesc cd = cdbuilder::demo_cd(seed);
        const std::string cd_name = seed == 0 ? "demo CD" : common::format("CD %u", seed);
        for (int track = 1; track <= 4; ++track)
            banks.push_back({common::format("%s TR%d.FSH", cd_name.c_str(), track), convert_bank(cd, track)});
    }
    return banks;
}

}  // namespace bench

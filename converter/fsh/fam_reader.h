// The FAM texture family file: its directory, the sizes of the textures a
// track uses, and the length of the FSH bank they make.
#pragma once

#include "common/input_file.h"
#include "converter/core/converter_state.h"

namespace converter {

// Checks the tag, reads the directory into fam_offsets and palette_offset.
void read_fam_directory(ConverterState& state, common::InputFile& fam);

// Reads the sizes of ids 0..max_texture_id, computes fsh_size, and checks that
// every byte write_fsh will read lies inside the file.
void read_texture_sizes(ConverterState& state, common::InputFile& fam);

}  // namespace converter

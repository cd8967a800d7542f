// The FAM texture family file: its directory, the sizes of the textures a
// track uses, and the length of the FSH bank they make.
#pragma once

#include <array>
#include <cstdint>

#include "common/input_file.h"
#include "converter/core/converter_state.h"
#include "formats/fam_layout.h"

namespace converter {

using formats::kFamBankStart;
using formats::kFamCountPosition;
using formats::kFamDirectoryPosition;
using formats::kFamDirEntrySize;
using formats::kFamRecordDataOffset;
using formats::kFamRecordSizeOffset;
using formats::kPaletteByteCount;

// "Error : FAM file has wrong format.": a FAM the bank cannot be made from.
[[noreturn]] void fail_wrong_fam_format();

// The source texture id a directory entry name stands for: two decimal digits,
// A, B or C, then '0'. -1 for any other name.
int32_t texture_id_of_name(const std::array<uint8_t, 4>& name);

// Pixel bytes of the seven bitmaps of one texture group made from a W x H texture.
uint64_t texture_group_size(uint32_t width, uint32_t height);

// Checks the tag, reads the directory into fam_offsets and palette_offset.
void read_fam_directory(ConverterState& state, common::InputFile& fam);

// Reads the sizes of ids 0..max_texture_id, computes fsh_size, and checks that
// every byte write_fsh will read lies inside the file.
void read_texture_sizes(ConverterState& state, common::InputFile& fam);

}  // namespace converter

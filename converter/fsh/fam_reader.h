// The FAM texture family file: its directory, the sizes of the textures a
// track uses, and the length of the FSH bank they make.
#pragma once

#include <array>
#include <cstdint>

#include "common/input_file.h"
#include "converter/core/converter_state.h"

namespace converter {

// The FAM's texture bank starts at the tag; every record offset of its
// directory counts from there.
inline constexpr int32_t kFamBankStart = 36;
inline constexpr int32_t kFamCountPosition = 44;
inline constexpr int32_t kFamDirectoryPosition = 52;
inline constexpr int32_t kFamDirEntrySize = 8;

// Inside a record found at file position P.
inline constexpr int32_t kFamRecordSizeOffset = 4;  // uint16 width, uint16 height
inline constexpr int32_t kFamRecordDataOffset = 16;
inline constexpr int32_t kPaletteByteCount = 384;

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

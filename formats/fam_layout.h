// The FAM texture family file: an "SHPI" texture bank at byte 36 whose
// directory names every texture and the palette.
#pragma once

#include <cstdint>
#include <string_view>

namespace formats {

// The bank starts at the tag; every record offset of its directory counts from there.
inline constexpr int32_t kFamBankStart = 36;
inline constexpr std::string_view kFamTag = "SHPI";
inline constexpr int32_t kFamCountPosition = 44;  // int32, then an int32 nothing reads
inline constexpr int32_t kFamDirectoryPosition = 52;
inline constexpr int32_t kFamDirEntrySize = 8;  // 4-byte name, int32 offset

// Inside a record found at file position P.
inline constexpr int32_t kFamRecordSizeOffset = 4;  // uint16 width, uint16 height
inline constexpr int32_t kFamRecordDataOffset = 16;
inline constexpr int32_t kPaletteByteCount = 384;
inline constexpr uint8_t kPaletteMark = '!';  // the first byte of the palette's entry name

// A texture the directory does not name counts as 8 x 8.
inline constexpr uint16_t kMissingTextureSide = 8;

// Texture ids the names "00A0" .. "99C0" stand for: 30 per leading digit.
inline constexpr int32_t kLastNamedTextureId = 299;

}  // namespace formats

// CD images of every kind that copies of a CD come in, made from an ISO 9660
// image's 2048-byte sectors: raw sectors of each size and mode, a pregap
// behind a cue sheet, Nero images with either footer, CloneCD and Alcohol
// image sets, cue sheets written on other systems. The tests, the fuzz seeds
// and tools/windows-e2e.sh read them with the converter and compare with the
// CD's folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cdimages {

// How each 2048-byte sector is stored.
enum class SectorForm { mode1_2352, mode2_2352, mode2_2336, mode1_2448, mode2_2448 };

// The ISO's sectors in `form`, `pregap` sectors of zero user data first; the
// addresses count from 00:02:00 at the first sector written. Bytes where
// error codes and subchannel stand are filled with bytes that differ from
// sector to sector.
std::vector<uint8_t> sectors(const std::vector<uint8_t>& iso, SectorForm form, uint64_t pregap = 0);

// The kinds write_image_kind knows, in order.
const std::vector<std::string>& image_kinds();

// Writes the image kind `kind` of `iso` into `dir` (beside the other kinds;
// each uses its own names) and returns the file that the converter is given.
std::filesystem::path write_image_kind(const std::filesystem::path& dir, const std::string& kind,
                                       const std::vector<uint8_t>& iso);

}  // namespace cdimages

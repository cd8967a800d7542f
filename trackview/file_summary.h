// `trackview info`: recognise a file by its magic, check it whole and describe
// it in a few lines.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace trackview {

enum class FileKind { kTrk, kCol, kFsh, kQfs, kUnknown };

FileKind file_kind(std::span<const uint8_t> bytes);

// Checks the file and returns its summary, one or more lines; a FormatError
// names the first fault and its offset. A QFS stream is decoded, and a bank
// inside it checked and described as well.
std::string summarise_file(const std::string& name, std::span<const uint8_t> bytes);

}  // namespace trackview

// The QFS compressed stream: a 5-byte header (10 FB, then the size of the data
// as 24-bit big-endian) and commands, the last one the end command.
#pragma once

#include <cstdint>

namespace formats {

inline constexpr uint8_t kQfsMagic0 = 0x10;
inline constexpr uint8_t kQfsMagic1 = 0xFB;
inline constexpr uint32_t kQfsHeaderSize = 5;
// The largest data size the 24-bit field holds.
inline constexpr uint32_t kQfsMaxDataSize = 0xFFFFFF;

// First bytes of the commands.
inline constexpr uint8_t kMediumCopy = 0x80;
inline constexpr uint8_t kLongCopy = 0xC0;
inline constexpr uint8_t kLiteralRun = 0xE0;  // + n: 4 (n + 1) literal bytes
inline constexpr uint8_t kEndCommand = 0xFC;  // + k: k literal bytes, 0..3
inline constexpr uint32_t kLongestLiteralRun = 4 * (kEndCommand - kLiteralRun);
static_assert(kLongestLiteralRun == 112);

// The reach of each copy form: longest length, farthest distance.
inline constexpr uint32_t kShortCopyMaxLength = 10;
inline constexpr uint32_t kShortCopyMaxDistance = 1024;
inline constexpr uint32_t kMediumCopyMaxLength = 67;
inline constexpr uint32_t kMediumCopyMaxDistance = 16384;
inline constexpr uint32_t kLongCopyMaxLength = 1028;

}  // namespace formats

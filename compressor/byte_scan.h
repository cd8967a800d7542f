// Backward scans for an earlier position with the same three bytes, reading
// the input itself: one candidate at a time, or 16 or 32 at once with SSE2 or
// AVX2.
#pragma once

#include <cstdint>

namespace compressor {

enum class ScanKind;

// The nearest cand in [low, end) whose three bytes equal those at cur (end <=
// cur), given as cur - cand, or -1 when there is none. Reads at most up to
// cur + 2.
int32_t scan_portable(const uint8_t* buf, uint32_t cur, uint32_t end, uint32_t low);
// The same with the vectors of `kind`. pairs_first carries from one scan to
// the next how the vector scans test their blocks; it changes their speed
// only, never what they find.
int32_t scan_bytes(ScanKind kind, const uint8_t* buf, uint32_t cur, uint32_t end, uint32_t low, bool& pairs_first);

}  // namespace compressor

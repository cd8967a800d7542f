// The converter's dialogue and the four tracks of a run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "converter/core/converter_state.h"

namespace converter {

struct Track {
    int32_t number;
    const char* name;
};

inline constexpr Track kTracks[] = {{1, "RUSTY"}, {2, "AUTUMN"}, {3, "VERTIGO"}, {4, "VEGAS"}};

// Banner, prompt, the drive letter from `input`, then the four tracks. With
// `answer` (--cd, --drive), the prompt is left out and its first character is
// the drive letter.
void run_converter(ConverterState& state, std::FILE* input, const std::optional<std::string>& answer = std::nullopt);

void convert_track(ConverterState& state, const std::string& name, int32_t track_number);

}  // namespace converter

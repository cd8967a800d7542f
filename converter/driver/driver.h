// The converter's dialogue and the four tracks of a run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "converter/core/converter_state.h"

namespace converter {

struct Track {
    int32_t number;
    const char* name;
};

inline constexpr Track kTracks[] = {{1, "RUSTY"}, {2, "AUTUMN"}, {3, "VERTIGO"}, {4, "VEGAS"}};

// Banner, prompt, the drive letter from `input`, then the four tracks.
void run_converter(ConverterState& state, std::FILE* input);

void convert_track(ConverterState& state, const std::string& name, int32_t track_number);

}  // namespace converter

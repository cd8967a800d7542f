// The four tracks of the project's demo CD, converted in memory exactly as
// DRAVOSK converts them (one converter state for the run, tracks 1 to 4 in
// turn): what users of trackview and MURLOX really have.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct DemoTrack {
    std::string name;  // RUSTY, AUTUMN, ...
    std::vector<uint8_t> trk, col, fsh;
};

std::vector<DemoTrack> convert_demo_cd();

}  // namespace bench

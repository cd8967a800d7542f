// The texture banks DRAVOSK writes from generated CDs: what users compress.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct ConvertedBank {
    std::string name;  // for example "demo CD TR1.FSH" or "CD 2 TR3.FSH"
    std::vector<uint8_t> bytes;
};

// The four banks of the demo CD, then those of the CDs of each of `seeds`,
// converted in memory as DRAVOSK converts a CD.
std::vector<ConvertedBank> converted_banks(const std::vector<uint32_t>& seeds);

}  // namespace bench

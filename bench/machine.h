// The machine and compiler a benchmark names once at the top of its report.
#pragma once

#include <fstream>
#include <string>

namespace bench {

inline std::string machine() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    }
    return "unknown processor";
}

inline std::string compiler() {
#if defined(__clang__)
    return std::string("clang ") + __VERSION__;
#else
    return std::string("g++ ") + __VERSION__;
#endif
}

}  // namespace bench

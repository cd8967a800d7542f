// Reading and checking a QFS stream: the header, then the whole stream decoded
// and its size compared with the header's.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace trackview {

struct QfsFile {
    uint64_t stream_size = 0;
    uint32_t header_size = 0;   // the uncompressed size the header gives
    std::vector<uint8_t> data;  // the decoded bytes
};

bool is_qfs(std::span<const uint8_t> bytes);

QfsFile read_qfs(const std::string& name, std::span<const uint8_t> bytes);

}  // namespace trackview

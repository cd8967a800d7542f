// A second, deliberately plain conversion of one track: the TRI and FAM bytes
// in, the TRK, COL and FSH bytes out. It shares no code with the converter
// (not even the little-endian helpers) and is written as a literal walk
// through the steps, so the differential test can hold the two against each
// other. Slow and direct on purpose.
// Keeps its own copies of the format tables on purpose: the independent check includes nothing from formats/.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

// What one track leaves behind that a later track of the same run can see.
struct CarriedState {
    // The two block records as raw bytes: a short read keeps the earlier
    // bytes, and the track 3 patch writes into them.
    std::array<uint8_t, 2728> block_record_buffer{};
    // The superblock header's block offsets: a short last superblock only
    // assigns its own slots.
    std::array<int32_t, 8> superblock_block_offsets{};
    // Texture sizes are only rewritten up to the track's max_texture_id.
    std::array<uint16_t, 308> texture_width{};
    std::array<uint16_t, 308> texture_height{};
};

struct TrackResult {
    std::vector<uint8_t> trk;
    std::vector<uint8_t> col;
    std::vector<uint8_t> fsh;
    // Every line convert_track prints from "Creating NAME.TRK" on, the fatal
    // message last when there is one.
    std::string console;
    bool ok = false;
    // The fatal message alone (empty when ok).
    std::string fatal;
    // For diagnosis.
    int32_t block_count = 0;
    int32_t next_slot = 0;
    int32_t max_texture_id = 0;
    std::array<int32_t, 308> slots_lanes_0_4{};
    std::array<int32_t, 308> slots_lanes_5_9{};
    // Set when the input leaves the oracle outside what it models (a block
    // count beyond 0..187, a negative lane texture, reads past the end of
    // the FAM); the outputs are then not meant for comparison.
    std::string unmodelled;
};

TrackResult convert_track(int track_number, const std::vector<uint8_t>& tri_bytes,
                          const std::vector<uint8_t>& fam_bytes, CarriedState& carried);

// A track converted as the first of a run.
TrackResult convert_track(int track_number, const std::vector<uint8_t>& tri_bytes,
                          const std::vector<uint8_t>& fam_bytes);

// The floating-point steps on their own, for comparisons below the file level.
struct Vec3 {
    int32_t x, y, z;
};
// Normal x, y, z and direction x, y, z of a polygon with vertices v0, v1, v2;
// last_strip adds the step between the two reference points to the edge.
std::array<int16_t, 6> polygon_vectors(std::array<int16_t, 3> v0, std::array<int16_t, 3> v1, std::array<int16_t, 3> v2,
                                       bool last_strip, Vec3 ref, Vec3 next_ref);
int16_t point_distance(Vec3 a, Vec3 b);
// up_vector, forward_vector, lateral_vector of a node at P whose successor is at Q.
std::array<int8_t, 9> node_orientation(Vec3 P, Vec3 Q, int16_t bank);

// What lies at a byte offset of an output file, in words, for mismatch reports.
std::string describe_trk_offset(int32_t block_count, uint64_t offset);
std::string describe_col_offset(int32_t next_slot, int32_t block_count, uint64_t offset);
// Uses the directory of the given (oracle-written) FSH bytes.
std::string describe_fsh_offset(const std::vector<uint8_t>& fsh, uint64_t offset);

}  // namespace oracle

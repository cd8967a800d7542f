// The compressor's one state record, shared by the driver, the match finder and
// the command encoder for the life of a run.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/byte_sink.h"
#include "formats/qfs_format.h"

namespace compressor {

constexpr uint32_t kMatchWindow = 8192;  // largest distance back of a match
constexpr uint32_t kMaxMatch = 1028;     // longest match
constexpr uint32_t kTableSize = 16384;   // entries of the index's rings: two windows
constexpr uint32_t kSpareBytes = 12;     // after the data in input_buf
constexpr uint32_t kMaxInputSize = formats::kQfsMaxDataSize;
constexpr uint32_t kHash3Bits = 16;  // buckets of the three-byte chains: 1 << kHash3Bits
// Buckets of the three-byte chains (1 << kNearHash3Bits) where the four-byte
// chains are walked first and the three-byte ones looked at only within
// kShortCopyMaxDistance.
constexpr uint32_t kNearHash3Bits = 14;
constexpr uint32_t kHash4Bits = 16;  // buckets of the four-byte chains
constexpr uint32_t kHash8Bits = 14;  // buckets of the eight-byte chains, which are walked less
// A head that lies farther back than any window reaches, for every position of
// an input (position - kNoPosition wraps to position + 2^24).
constexpr uint32_t kNoPosition = 0xFF000000;

// A chain's link: the distance back to the position before in the same
// bucket, as it comes; every reader takes one beyond kMatchWindow for none in
// the window. Where entering starts again over positions entered before, a
// bucket may still hold a later position, and the distance wraps past 2^31.
// Held in 32 bits and not capped, which spares the loop that enters the
// positions about a sixth of its time.
using Link = uint32_t;

// Hash chains of the positions that share their first few bytes. Positions
// are entered in order, from `first` up to `next`; the rings are indexed by
// the position's low 14 bits and hold what a walk within the window needs.
struct Chain {
    explicit Chain(uint32_t table_bits)
        : bits(table_bits), head(1u << table_bits, kNoPosition), link(kTableSize, 0), run(kTableSize, 0) {}

    // Makes the next entering start afresh, with 1 << bucket_bits buckets.
    void restart(uint32_t bucket_bits) {
        bits = bucket_bits;
        first = next = UINT32_MAX;
    }

    uint32_t first = 0;          // where entering last started
    uint32_t next = 0;           // first position not entered yet
    uint32_t bits;               // buckets in use: the first 1 << bits entries of `head`
    std::vector<uint32_t> head;  // by hash: the last position entered
    std::vector<Link> link;      // distance to the nearest earlier position of the same hash
    // Distance back to the first position of the run of one byte value the
    // position lies in (counted from `first` on), at most kMatchWindow + 1:
    // a run that starts farther back reaches below every window it is met in.
    // Held only at the positions p whose nine bytes from p - 1 on are one
    // value, which are entered a stretch at a time, linked to the one before;
    // the run of any other position is read from its bytes, up to 16 back,
    // and the run held 8 before it. The three-byte chains leave it out where
    // the four-byte ones are walked first: their walks there only look for
    // the nearest run of three.
    std::vector<uint16_t> run;
};

// The index of earlier positions that find_match keeps up to the queried
// position: chains over the first three, four and eight bytes. Each is entered
// only where the walks need it, from the farthest position they reach on.
struct MatchIndex {
    MatchIndex()
        : three(kHash3Bits), four(kHash4Bits), head8(1u << kHash8Bits, kNoPosition), hash8_link(kTableSize, 0) {}

    Chain three;
    Chain four;
    uint32_t next8 = 0;            // first position not entered into the eight-byte chains yet
    std::vector<uint32_t> head8;   // by hash of eight bytes: the last position entered
    std::vector<Link> hash8_link;  // as Chain::link, for the hash of eight bytes

    // The driver's queries go by blocks of positions entered ahead; each
    // block is searched along the three-byte chains alone or, where those are
    // crowded, along the four-byte chains first. What the last block met:
    bool crowded = false;
    uint32_t block_end = 0;  // first position after the block entered
    // Blocks in a row that looked the other way than they were searched:
    // crowded along the three-byte chains alone, or sparse along the four-byte ones.
    uint32_t contrary_blocks = 0;
    uint32_t queries = 0;           // queries in the block
    uint32_t short_candidates = 0;  // positions tried along the three-byte chains that repeat fewer than 8 bytes
    uint32_t found = 0;             // queries along the four-byte chains that found a run
    uint32_t three_queries = 0;     // queries for the nearest run of three
};

struct CompressorState {
    // Makes input_buf hold `size` bytes (zeroed) followed by the spare bytes.
    void resize_input(uint32_t size) {
        input_buf.assign(static_cast<size_t>(size) + kSpareBytes, 0);
        input_size = size;
    }
    // Makes input_buf hold a copy of `bytes` followed by the spare bytes.
    void set_input(std::span<const uint8_t> bytes) {
        input_buf.clear();
        input_buf.reserve(bytes.size() + kSpareBytes);
        input_buf.insert(input_buf.end(), bytes.begin(), bytes.end());
        input_buf.resize(bytes.size() + kSpareBytes);
        input_size = static_cast<uint32_t>(bytes.size());
    }
    std::span<uint8_t> input() { return {input_buf.data(), input_size}; }

    std::vector<uint8_t> input_buf;  // input_size bytes, then kSpareBytes spare bytes
    uint32_t input_size = 0;
    uint32_t encode_pos = 0;     // next input byte to encode
    uint32_t literal_start = 0;  // first input byte not yet written; <= encode_pos
    uint32_t bestlen = 0;        // match found at encode_pos; 0 asks emit_command for the end
    uint32_t bestoffs = 0;       // its distance back
    // Earlier positions by their first bytes; it takes the place of a table of
    // the nearest earlier position with the same three bytes.
    MatchIndex index;
    common::ByteSink* out_file = nullptr;
};

}  // namespace compressor

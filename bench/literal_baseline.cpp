#include "bench/literal_baseline.h"

#include <memory>

namespace bench {

namespace {

struct LiteralState {
    std::vector<uint8_t> input_buf;
    uint32_t input_size = 0;
    uint32_t encode_pos = 0;
    uint32_t literal_start = 0;
    uint32_t bestlen = 0;
    uint32_t bestoffs = 0;
    int32_t prev_distance[16384] = {};
    std::vector<uint8_t> out_file;
};

uint32_t find_match(LiteralState& s, uint32_t index) {
    // 1.
    s.prev_distance[index & 0x3FFF] = 0;
    s.bestlen = 0;
    s.bestoffs = 0;
    // 2.
    uint32_t maxlen = s.input_size - index;
    if (maxlen > 1028) maxlen = 1028;
    // 3.
    uint32_t cur = index;
    for (;;) {
        // 4.
        int32_t& entry = s.prev_distance[cur & 0x3FFF];
        if (entry == 0) {
            entry = -1;
            for (uint32_t cand = cur - 1; cand != UINT32_MAX && index - cand <= 8192; --cand) {
                if (s.input_buf[cand] == s.input_buf[cur] && s.input_buf[cand + 1] == s.input_buf[cur + 1] &&
                    s.input_buf[cand + 2] == s.input_buf[cur + 2]) {
                    entry = static_cast<int32_t>(cur - cand);
                    break;
                }
            }
        }
        // 5.
        if (entry == -1) break;
        // 6.
        cur = cur - static_cast<uint32_t>(entry);
        // 7.
        if (cur + 8192 < index) break;
        // 8.
        uint32_t length = 0;
        while (length < maxlen && s.input_buf[cur + length] == s.input_buf[index + length])
            ++length;
        // 9.
        if (length > s.bestlen) {
            s.bestlen = length;
            s.bestoffs = index - cur;
        }
    }
    // 10.
    if (s.bestoffs == 0) return 0;
    // 11.
    for (uint32_t p = index + 1; p < index + s.bestlen; ++p)
        s.prev_distance[p & 0x3FFF] = 0;
    // 12.
    return s.bestlen;
}

void put(LiteralState& s, uint8_t byte) {
    s.out_file.push_back(byte);
}

void emit_command(LiteralState& s) {
    // 1.
    while (s.encode_pos - s.literal_start >= 4) {
        uint32_t n = (s.encode_pos - s.literal_start) / 4 - 1;
        if (n > 27) n = 27;
        put(s, static_cast<uint8_t>(0xE0 + n));
        for (uint32_t i = 0; i < 4 * (n + 1); ++i)
            put(s, s.input_buf[s.literal_start + i]);
        s.literal_start += 4 * (n + 1);
    }
    // 2.
    const uint32_t k = s.encode_pos - s.literal_start;
    // 3.
    if (s.bestlen == 0) {
        put(s, static_cast<uint8_t>(0xFC + k));
        for (uint32_t i = 0; i < k; ++i)
            put(s, s.input_buf[s.literal_start + i]);
        s.literal_start = s.encode_pos;
        return;
    }
    // 4. and 5.
    const uint32_t L = s.bestlen;
    const uint32_t D = s.bestoffs;
    if (L <= 10 && D <= 1024) {
        put(s, static_cast<uint8_t>((((D - 1) >> 8) << 5) + ((L - 3) << 2) + k));
        put(s, static_cast<uint8_t>(D - 1));
    } else if (L <= 67 && D <= 16384) {
        put(s, static_cast<uint8_t>(0x80 + (L - 4)));
        put(s, static_cast<uint8_t>((k << 6) + ((D - 1) >> 8)));
        put(s, static_cast<uint8_t>(D - 1));
    } else if (L <= 1028 && D <= 8192) {
        put(s, static_cast<uint8_t>(0xC0 + (((D - 1) >> 16) << 4) + (((L - 5) >> 8) << 2) + k));
        put(s, static_cast<uint8_t>((D - 1) >> 8));
        put(s, static_cast<uint8_t>(D - 1));
        put(s, static_cast<uint8_t>(L - 5));
    } else {
        return;  // the guard; never with this finder
    }
    for (uint32_t i = 0; i < k; ++i)
        put(s, s.input_buf[s.literal_start + i]);
    // 6.
    s.encode_pos += L;
    s.literal_start = s.encode_pos;
}

}  // namespace

std::vector<uint8_t> literal_compress(std::span<const uint8_t> input) {
    auto s = std::make_unique<LiteralState>();
    s->input_size = static_cast<uint32_t>(input.size());
    s->input_buf.assign(input.begin(), input.end());
    s->input_buf.resize(input.size() + 3, 0);
    // Driver steps 6 to 8.
    for (uint8_t b : {uint8_t{0x10}, uint8_t{0xFB}, static_cast<uint8_t>(s->input_size >> 16),
                      static_cast<uint8_t>(s->input_size >> 8), static_cast<uint8_t>(s->input_size)}) {
        put(*s, b);
    }
    s->encode_pos = 0;
    s->literal_start = 0;
    while (s->encode_pos < s->input_size) {
        find_match(*s, s->encode_pos);
        const bool accept =
            s->bestlen >= 5 || (s->bestlen == 4 && s->bestoffs <= 16384) || (s->bestlen == 3 && s->bestoffs <= 1024);
        if (accept) {
            emit_command(*s);
        } else {
            s->encode_pos += 1;
        }
    }
    s->bestlen = 0;
    emit_command(*s);
    return std::move(s->out_file);
}

}  // namespace bench

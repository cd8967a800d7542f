// A slow, plainly written compressor that follows the definitions directly:
// for every position the stop at, every earlier position in the window with the
// same three bytes is tried and the longest run kept (the nearest of equal
// ones); the accept rule; the command layouts. The tests hold MURLOX to it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace compressor_test {

struct Match {
    uint32_t length = 0;
    uint32_t distance = 0;
    bool operator==(const Match&) const = default;
};

class ReferenceFinder {
  public:
    // `input` is followed by three zero bytes, as the compressor's buffer is.
    explicit ReferenceFinder(const std::vector<uint8_t>& input) : size_(static_cast<uint32_t>(input.size())) {
        buf_ = input;
        buf_.insert(buf_.end(), 3, 0);
        for (uint32_t p = 0; p < size_; ++p)
            positions_[three(p)].push_back(p);
    }

    Match find(uint32_t index) const {
        const uint32_t maxlen = std::min<uint32_t>(size_ - index, 1028);
        const uint32_t lowest = index >= 8192 ? index - 8192 : 0;
        Match best;
        const std::vector<uint32_t>& same = positions_.at(three(index));
        // Positions with the same three bytes in [lowest, index), nearest first.
        auto first = std::lower_bound(same.begin(), same.end(), lowest);
        auto last = std::lower_bound(same.begin(), same.end(), index);
        const uint8_t* const buf = buf_.data();
        for (auto it = last; it != first;) {
            const uint32_t q = *--it;
            uint32_t length = 0;
            while (length < maxlen && buf[q + length] == buf[index + length])
                ++length;
            if (length > best.length) best = {length, index - q};
            if (best.length == maxlen) break;  // nothing farther is longer
        }
        return best;
    }

  private:
    uint32_t three(uint32_t p) const { return (buf_[p] << 16) | (buf_[p + 1] << 8) | buf_[p + 2]; }

    uint32_t size_;
    std::vector<uint8_t> buf_;
    std::unordered_map<uint32_t, std::vector<uint32_t>> positions_;
};

inline bool accepted(const Match& m) {
    return m.length >= 5 || (m.length == 4 && m.distance <= 16384) || (m.length == 3 && m.distance <= 1024);
}

// The command bytes of a copy of `m` carrying k literals.
inline std::vector<uint8_t> copy_command(const Match& m, uint32_t k) {
    const uint32_t d = m.distance - 1;
    if (m.length <= 10 && m.distance <= 1024) {
        return {static_cast<uint8_t>(((d >> 8) & 3) << 5 | (m.length - 3) << 2 | k), static_cast<uint8_t>(d & 0xFF)};
    }
    if (m.length <= 67 && m.distance <= 16384) {
        return {static_cast<uint8_t>(0x80 | (m.length - 4)), static_cast<uint8_t>(k << 6 | ((d >> 8) & 0x3F)),
                static_cast<uint8_t>(d & 0xFF)};
    }
    const uint32_t l = m.length - 5;
    return {static_cast<uint8_t>(0xC0 | ((d >> 16) & 1) << 4 | ((l >> 8) & 3) << 2 | k),
            static_cast<uint8_t>((d >> 8) & 0xFF), static_cast<uint8_t>(d & 0xFF), static_cast<uint8_t>(l & 0xFF)};
}

// Builds a stream command by command: literals pile up and go out as runs of
// up to 112 bytes; a copy or the end carries the last 0 to 3.
class StreamBuilder {
  public:
    explicit StreamBuilder(uint32_t size)
        : bytes_{0x10, 0xFB, static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
                 static_cast<uint8_t>(size)} {}

    void literal(uint8_t b) { pending_.push_back(b); }
    void literals(const std::vector<uint8_t>& data, size_t from, size_t count) {
        pending_.insert(pending_.end(), data.begin() + from, data.begin() + from + count);
    }
    void copy(const Match& m) {
        runs();
        const auto command = copy_command(m, static_cast<uint32_t>(pending_.size()));
        bytes_.insert(bytes_.end(), command.begin(), command.end());
        carry();
    }
    std::vector<uint8_t> finish() {
        runs();
        bytes_.push_back(static_cast<uint8_t>(0xFC + pending_.size()));
        carry();
        return bytes_;
    }

  private:
    void runs() {
        while (pending_.size() >= 4) {
            const size_t n = std::min<size_t>(pending_.size() / 4, 28) * 4;
            bytes_.push_back(static_cast<uint8_t>(0xE0 + n / 4 - 1));
            bytes_.insert(bytes_.end(), pending_.begin(), pending_.begin() + n);
            pending_.erase(pending_.begin(), pending_.begin() + n);
        }
    }
    void carry() {
        bytes_.insert(bytes_.end(), pending_.begin(), pending_.end());
        pending_.clear();
    }

    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> pending_;
};

// A stream of `size` literals only: the runs its literal run commands carry,
// then what the end command carries.
struct LiteralRunCase {
    uint32_t size;
    std::vector<uint32_t> runs;
    uint32_t carried;
};
// Runs of up to 112 bytes in steps of four; the end carries the last 0 to 3.
inline const LiteralRunCase kLiteralRunCases[] = {
    {0, {}, 0},
    {1, {}, 1},
    {3, {}, 3},
    {4, {4}, 0},
    {7, {4}, 3},
    {112, {112}, 0},
    {115, {112}, 3},
    {116, {112, 4}, 0},
    {117, {112, 4}, 1},
    {227, {112, 112}, 3},
    {300, {112, 112, 76}, 0},
};

// The stream StreamBuilder makes of `data` as literals only.
inline std::vector<uint8_t> literal_stream(const std::vector<uint8_t>& data) {
    StreamBuilder stream(static_cast<uint32_t>(data.size()));
    stream.literals(data, 0, data.size());
    return stream.finish();
}

// The run lengths of the literal run commands after the 5-byte header of a
// literals-only stream, then the count the end command carries (a last
// element of -1 when the commands are not literal runs and an end).
inline std::vector<int> literal_runs_of(const std::vector<uint8_t>& stream) {
    std::vector<int> runs;
    size_t at = 5;
    while (at < stream.size() && stream[at] >= 0xE0 && stream[at] < 0xFC) {
        const int run = 4 * (stream[at] - 0xE0 + 1);
        runs.push_back(run);
        at += 1 + static_cast<size_t>(run);
    }
    const bool ends = at < stream.size() && stream[at] >= 0xFC && at + 1 + (stream[at] - 0xFC) == stream.size();
    runs.push_back(ends ? stream[at] - 0xFC : -1);
    return runs;
}

inline std::vector<int> expected_runs(const LiteralRunCase& c) {
    std::vector<int> runs(c.runs.begin(), c.runs.end());
    runs.push_back(static_cast<int>(c.carried));
    return runs;
}

inline std::vector<uint8_t> reference_stream(const std::vector<uint8_t>& input) {
    const ReferenceFinder finder(input);
    StreamBuilder stream(static_cast<uint32_t>(input.size()));
    uint32_t pos = 0;
    while (pos < input.size()) {
        const Match m = finder.find(pos);
        if (accepted(m)) {
            stream.copy(m);
            pos += m.length;
        } else {
            stream.literal(input[pos]);
            ++pos;
        }
    }
    return stream.finish();
}

}  // namespace compressor_test

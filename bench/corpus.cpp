#include "bench/corpus.h"

#include <random>
#include <string>

namespace bench {

std::vector<uint8_t> random_corpus(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(rng());
    return bytes;
}

std::vector<uint8_t> one_value_corpus(size_t size) {
    return std::vector<uint8_t>(size, 0x41);
}

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put_bitmap_header(std::vector<uint8_t>& out, uint32_t width, uint32_t height) {
    const uint32_t block = 16 + width * height;
    out.push_back(0x7B);  // 8-bit palettised
    out.push_back(static_cast<uint8_t>(block));
    out.push_back(static_cast<uint8_t>(block >> 8));
    out.push_back(static_cast<uint8_t>(block >> 16));
    put16(out, width);
    put16(out, height);
    put16(out, width / 2);
    put16(out, height / 2);
    put16(out, 0);
    put16(out, 0);
}

}  // namespace

std::vector<uint8_t> texture_bank_corpus(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(size + 128 * 128 + 16);
    uint32_t picture = 0;
    while (out.size() < size) {
        const uint32_t side = 16u << (rng() % 4);
        put_bitmap_header(out, side, side);
        const uint8_t base = static_cast<uint8_t>(rng());
        const uint32_t kind = picture++ % 4;
        const bool diagonal = (picture / 4) % 2 == 1;
        uint8_t tile[16 * 16];
        const uint32_t tile_side = 4u << (rng() % 3);
        for (auto& t : tile)
            t = static_cast<uint8_t>(base + rng() % 24);
        const uint32_t stripe = 2 + rng() % 7;
        for (uint32_t y = 0; y < side; ++y) {
            for (uint32_t x = 0; x < side; ++x) {
                uint32_t v = base;
                switch (kind) {
                    case 0:  // gradient, across or diagonal
                        v = diagonal ? base + (x + y) * 32 / side : base + x * 64 / side;
                        break;
                    case 1:  // noise: grain around a base colour
                        v = base + rng() % 16;
                        break;
                    case 2:  // stripes
                        v = base + ((y / stripe) % 2) * 17;
                        break;
                    default:  // a small tile repeated
                        v = tile[(y % tile_side) * 16 + x % tile_side];
                        break;
                }
                out.push_back(static_cast<uint8_t>(v));
            }
        }
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> text_corpus(size_t size, uint32_t seed) {
    static const char* const kWords[] = {
        "the",     "of",      "and",     "to",      "in",     "a",          "is",       "that",    "for",     "it",
        "as",      "was",     "with",    "be",      "by",     "on",         "not",      "he",      "this",    "are",
        "or",      "his",     "from",    "at",      "which",  "but",        "have",     "an",      "had",     "they",
        "you",     "were",    "their",   "one",     "all",    "we",         "can",      "her",     "has",     "there",
        "been",    "if",      "more",    "when",    "will",   "would",      "who",      "so",      "no",      "track",
        "road",    "corner",  "texture", "driver",  "lap",    "engine",     "mountain", "tunnel",  "bridge",  "city",
        "night",   "autumn",  "rusty",   "vertigo", "speed",  "brake",      "gear",     "wheel",   "tyre",    "asphalt",
        "gravel",  "barrier", "finish",  "start",   "line",   "checkpoint", "record",   "time",    "second",  "minute",
        "through", "between", "under",   "over",    "before", "after",      "during",   "without", "against", "around",
        "quickly", "slowly",  "sharp",   "long",    "short",  "narrow",     "wide",     "steep",   "smooth",  "rough"};
    std::mt19937 rng(seed);
    std::string text;
    text.reserve(size + 64);
    bool sentence_start = true;
    size_t line = 0;
    while (text.size() < size) {
        std::string word = kWords[rng() % std::size(kWords)];
        if (sentence_start) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        text += word;
        line += word.size();
        sentence_start = false;
        const uint32_t r = rng() % 20;
        if (r == 0) {
            text += ".";
            sentence_start = true;
        } else if (r == 1) {
            text += ",";
        }
        if (line > 64 + rng() % 12) {
            text += "\n";
            line = 0;
        } else {
            text += " ";
            ++line;
        }
    }
    text.resize(size);
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> broken_runs_corpus(size_t size, uint32_t seed, uint32_t shortest, uint32_t longest) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    while (out.size() < size) {
        out.insert(out.end(), shortest + rng() % (longest - shortest + 1), 0x00);
        out.push_back(static_cast<uint8_t>(1 + rng() % 255));
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> short_period_corpus(size_t size, uint32_t seed, uint32_t period, uint32_t change_every) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> pattern(period);
    for (uint32_t i = 0; i < period; ++i)
        pattern[i] = static_cast<uint8_t>(0x30 + i);
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = rng() % change_every == 0 ? static_cast<uint8_t>(rng()) : pattern[i % period];
    return out;
}

std::vector<uint8_t> two_values_corpus(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(size);
    for (auto& b : out)
        b = rng() % 2 == 0 ? 0x00 : 0xFF;
    return out;
}

std::vector<uint8_t> records_corpus(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    out.reserve(size + 16);
    while (out.size() < size) {
        const uint32_t field = rng();
        const uint8_t record[16] = {0x01,
                                    0x00,
                                    0x10,
                                    0x00,
                                    static_cast<uint8_t>(field),
                                    static_cast<uint8_t>(field >> 8),
                                    0x00,
                                    0x00,
                                    0x40,
                                    0x00,
                                    0x40,
                                    0x00,
                                    0xFF,
                                    0xFF,
                                    0x00,
                                    0x00};
        out.insert(out.end(), record, record + 16);
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> block_copies_corpus(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> block = random_corpus(4096, seed);
    std::vector<uint8_t> out;
    out.reserve(size + block.size());
    while (out.size() < size) {
        for (int i = 0; i < 4; ++i)
            block[rng() % block.size()] = static_cast<uint8_t>(rng());
        out.insert(out.end(), block.begin(), block.end());
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> biased_corpus(size_t size, uint32_t seed, uint32_t values) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(size);
    for (auto& b : out) {
        // Value k with about half the chance of value k - 1.
        uint32_t k = 0;
        while (k + 1 < values && rng() % 2 == 0)
            ++k;
        b = static_cast<uint8_t>(0x20 + 7 * k);
    }
    return out;
}

std::vector<uint8_t> broken_copies_corpus(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out = random_corpus(4096, seed);
    out.reserve(size + 64);
    while (out.size() < size) {
        const size_t from = out.size() - 1 - rng() % 4000;
        const size_t length = 8 + rng() % 57;
        for (size_t i = 0; i < length; ++i)
            out.push_back(out[from + i]);
        out.push_back(static_cast<uint8_t>(rng()));
    }
    out.resize(size);
    return out;
}

}  // namespace bench

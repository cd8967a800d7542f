#include "converter/source/cue_sheet.h"

#include <algorithm>
#include <array>
#include <vector>

#include "formats/cd_image_layout.h"

namespace converter {

namespace {

struct TrackType {
    std::string_view name;
    uint64_t sector_size;
    int mode;  // 0: audio
};

constexpr std::array<TrackType, 9> kTrackTypes = {{
    {"AUDIO", 2352, 0},
    {"CDG", 2448, 0},
    {"MODE1/2048", 2048, 1},
    {"MODE1/2352", 2352, 1},
    {"MODE2/2048", 2048, 2},
    {"MODE2/2336", 2336, 2},
    {"MODE2/2352", 2352, 2},
    {"CDI/2336", 2336, 2},
    {"CDI/2352", 2352, 2},
}};

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The words of a line, a quoted name as one word without its quotes; nullopt
// when a quote is not closed.
std::optional<std::vector<std::string>> words(std::string_view line) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < line.size()) {
        if (is_blank(line[at])) {
            ++at;
            continue;
        }
        if (line[at] == '"') {
            const size_t close = line.find('"', at + 1);
            if (close == std::string_view::npos) return std::nullopt;
            out.emplace_back(line.substr(at + 1, close - at - 1));
            at = close + 1;
            continue;
        }
        size_t end = at;
        while (end < line.size() && !is_blank(line[end]))
            ++end;
        out.emplace_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

// A number of at most `digits` decimal digits.
std::optional<uint64_t> number(std::string_view text, size_t digits) {
    if (text.empty() || text.size() > digits) return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

// mm:ss:ff in frames.
std::optional<uint64_t> frames(std::string_view time) {
    const size_t first = time.find(':');
    const size_t second = first == std::string_view::npos ? first : time.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const auto minutes = number(time.substr(0, first), 4);
    const auto seconds = number(time.substr(first + 1, second - first - 1), 2);
    const auto frame = number(time.substr(second + 1), 2);
    if (!minutes || !seconds || !frame || *seconds >= 60 || *frame >= formats::kCdFramesPerSecond) return std::nullopt;
    return (*minutes * 60 + *seconds) * formats::kCdFramesPerSecond + *frame;
}

// Splits at LF, CR LF or CR.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        out.push_back(text.substr(start, end - start));
        start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
    }
    return out;
}

CueSheet failed(std::string problem) {
    CueSheet sheet;
    sheet.problem = std::move(problem);
    return sheet;
}

// A data track that ends without INDEX 01: a sheet written by hand may leave
// it out for the only track of a FILE, which then starts at the FILE's start.
CueSheet without_index(const std::string& file, const TrackType* track, int number, uint64_t file_sector_size) {
    if (file_sector_size != 0) return failed("track " + std::to_string(number) + " has no INDEX 01");
    CueSheet sheet;
    sheet.data_track = CueDataTrack{file, 0, track->sector_size, track->mode, number};
    return sheet;
}

}  // namespace

CueSheet read_cue_sheet(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::optional<std::string> first_file;
    // The FILE being read: its name, and the byte and frame where the last
    // track that began in it had its first INDEX, in that track's sector size.
    std::optional<std::string> file;
    uint64_t file_byte = 0;
    uint64_t file_frame = 0;
    uint64_t file_sector_size = 0;
    bool any_track = false;
    // The track being read.
    int track_number = 0;
    const TrackType* track = nullptr;
    bool track_indexed_in_file = false;

    for (const std::string_view line : lines(text)) {
        const auto parts = words(line);
        if (!parts) return failed("a quote is not closed in the line \"" + std::string(line) + "\"");
        if (parts->empty()) continue;
        const std::string keyword = upper((*parts)[0]);
        if (keyword == "FILE") {
            // A track's INDEX 00 may stand in one FILE and its INDEX 01 in the next.
            if (parts->size() < 2 || (*parts)[1].empty()) return failed("a FILE line names no file");
            file = (*parts)[1];
            if (!first_file) first_file = file;
            file_byte = 0;
            file_frame = 0;
            file_sector_size = 0;
            track_indexed_in_file = false;
        } else if (keyword == "TRACK") {
            if (track != nullptr && track->mode != 0)
                return without_index(*file, track, track_number, file_sector_size);
            if (!file) return failed("a TRACK line comes before any FILE line");
            const auto n = parts->size() >= 2 ? number((*parts)[1], 2) : std::nullopt;
            if (!n || parts->size() < 3) return failed("the line \"" + std::string(line) + "\" is no TRACK nn TYPE");
            const std::string type = upper((*parts)[2]);
            const auto found = std::find_if(kTrackTypes.begin(), kTrackTypes.end(),
                                            [&](const TrackType& t) { return t.name == type; });
            if (found == kTrackTypes.end())
                return failed("track " + std::to_string(*n) + " has the unknown type " + (*parts)[2]);
            any_track = true;
            track_number = static_cast<int>(*n);
            track = &*found;
            track_indexed_in_file = false;
        } else if (keyword == "INDEX" && track != nullptr) {
            std::optional<uint64_t> index;
            std::optional<uint64_t> time;
            if (parts->size() >= 3) {
                index = number((*parts)[1], 2);
                time = frames((*parts)[2]);
            }
            const std::string where = "track " + std::to_string(track_number) + ": ";
            if (!index || !time)
                return failed(where + "the line \"" + std::string(line) + "\" is no INDEX nn mm:ss:ff");
            const uint64_t at = time.value_or(0);
            if (at < file_frame) return failed(where + "INDEX " + (*parts)[1] + " lies before the track before it");
            if (!track_indexed_in_file) {
                // The frames since the last track's first INDEX are in that
                // track's sector size; a FILE's first track counts from 0.
                const uint64_t size = file_sector_size != 0 ? file_sector_size : track->sector_size;
                file_byte += (at - file_frame) * size;
                file_frame = at;
                file_sector_size = track->sector_size;
                track_indexed_in_file = true;
            }
            if (*index == 1 && track->mode != 0) {
                CueSheet sheet;
                sheet.data_track = CueDataTrack{*file, file_byte + (at - file_frame) * track->sector_size,
                                                track->sector_size, track->mode, track_number};
                return sheet;
            }
        }
        // PREGAP and POSTGAP stand for sectors the file does not hold; REM,
        // CATALOG, TITLE, FLAGS and the like say nothing about where data lies.
    }
    if (track != nullptr && track->mode != 0) return without_index(*file, track, track_number, file_sector_size);
    if (any_track) return failed("no MODE1 or MODE2 track: an audio CD");
    if (first_file) {
        CueSheet sheet;
        sheet.data_track = CueDataTrack{*first_file, 0, 0, 0, 0};
        return sheet;
    }
    return failed("no FILE line");
}

std::string cue_file_path(const std::string& file_name) {
    std::string path = file_name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace converter

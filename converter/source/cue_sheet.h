// The data track of a cue sheet: which FILE holds it, where in that file its
// INDEX 01 lies, and the sector size its track type gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace converter {

struct CueDataTrack {
    std::string file_name;  // as written in the sheet
    uint64_t start = 0;     // byte offset of INDEX 01 in the file
    // From the track type: MODE1/2048, MODE1/2352, MODE2/2336, MODE2/2352;
    // 0 when the sheet has no TRACK line, and the layout is left to the probe.
    uint64_t sector_size = 0;
    int mode = 0;  // 1 or 2; 0 when unknown
    int track_number = 0;
};

struct CueSheet {
    std::optional<CueDataTrack> data_track;
    std::string problem;  // when there is no data track: why
};

// The data track is the first MODE1, MODE2 or CDI track, wherever its FILE
// line stands; its INDEX 01 time (minutes:seconds:frames, 75 frames a second)
// is its start in that FILE, counted in the sector sizes of the tracks before
// it in the same FILE. PREGAP and POSTGAP are not stored in the file; INDEX 00
// starts a track's stored pregap. A sheet with FILE lines and no TRACK line
// names its first FILE. Lines end with LF, CR LF or CR; a UTF-8 byte order
// mark may lead; keywords are read in any case; names quoted or single words.
// The work is one pass over the text.
CueSheet read_cue_sheet(std::string_view text);

// A FILE name as the system names it: backslashes, written by Windows tools,
// and forward slashes both separate folders.
std::string cue_file_path(const std::string& file_name);

}  // namespace converter

#include "converter/source/cue_sheet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using converter::read_cue_sheet;

struct SheetCase {
    const char* name;
    std::string text;
    const char* file;  // nullptr: no data track, and `problem` is in the reason
    uint64_t start;
    uint64_t sector_size;
    int mode;
    const char* problem;
};

const SheetCase kSheets[] = {
    {"one track at the start", "FILE \"cd.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n", "cd.bin", 0,
     2352, 1, nullptr},
    {"two-second pregap in the file",
     "FILE \"cd.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n", "cd.bin",
     150 * 2352, 2352, 1, nullptr},
    {"pregap of cooked sectors", "FILE cd.iso BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:02:00\n", "cd.iso", 150 * 2048,
     2048, 1, nullptr},
    {"minutes, seconds and frames", "FILE cd.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 01:02:03\n", "cd.bin",
     (62 * 75 + 3) * 2352, 2352, 2, nullptr},
    {"mode 2 of 2336 bytes", "FILE cd.bin BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n", "cd.bin", 0, 2336, 2,
     nullptr},
    // The frames before the data track's first INDEX are the audio track's,
    // of 2352 bytes; its own pregap is of 2048-byte sectors.
    {"audio first in the same file",
     "FILE mixed.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 MODE1/2048\nINDEX 00 00:10:00\n"
     "INDEX 01 00:12:00\n",
     "mixed.bin", 750 * 2352 + 150 * 2048, 2048, 1, nullptr},
    {"audio first in its own file",
     "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE d.bin BINARY\nTRACK 02 MODE1/2352\n"
     "INDEX 01 00:02:00\n",
     "d.bin", 150 * 2352, 2352, 1, nullptr},
    {"PREGAP is not in the file", "FILE cd.bin BINARY\nTRACK 01 MODE1/2352\nPREGAP 00:02:00\nINDEX 01 00:00:00\n",
     "cd.bin", 0, 2352, 1, nullptr},
    {"INDEX 00 in one file, INDEX 01 in the next",
     "FILE p.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 00 00:00:00\nFILE d.bin BINARY\nINDEX 01 00:00:00\n", "d.bin", 0,
     2352, 1, nullptr},
    {"the first data track counts",
     "FILE cd.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 MODE1/2352\nINDEX 01 00:30:00\n", "cd.bin",
     0, 2352, 1, nullptr},
    {"CR line ends", "FILE cd.bin BINARY\rTRACK 01 MODE1/2352\rINDEX 01 00:02:00\r", "cd.bin", 150 * 2352, 2352, 1,
     nullptr},
    {"CR LF line ends, a byte order mark, lower case, tabs",
     "\xEF\xBB\xBFrem by hand\r\n\tfile\t\"My Game.bin\"\tbinary\r\n\ttrack 01 mode1/2352\r\n\tindex 01 00:02:00\r\n",
     "My Game.bin", 150 * 2352, 2352, 1, nullptr},
    {"backslashes kept as written", "FILE \"discs\\cd.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
     "discs\\cd.bin", 0, 2352, 1, nullptr},
    {"no TRACK line: the first FILE", "FILE a.bin BINARY\nFILE b.bin BINARY\n", "a.bin", 0, 0, 0, nullptr},
    {"a lone data track without INDEX", "FILE cd.bin BINARY\nTRACK 01 MODE1/2352\n", "cd.bin", 0, 2352, 1, nullptr},

    {"empty", "", nullptr, 0, 0, 0, "no FILE line"},
    {"TRACK before FILE", "TRACK 01 MODE1/2352\nFILE cd.bin BINARY\n", nullptr, 0, 0, 0, "before any FILE"},
    {"unknown type", "FILE cd.bin BINARY\nTRACK 01 MODE3/2352\n", nullptr, 0, 0, 0, "unknown type MODE3/2352"},
    {"audio only", "FILE cd.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", nullptr, 0, 0, 0, "audio CD"},
    {"INDEX backwards",
     "FILE cd.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:10:00\nTRACK 02 MODE1/2352\nINDEX 01 00:05:00\n", nullptr, 0, 0,
     0, "before the track before it"},
    {"seconds past 59", "FILE cd.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:60:00\n", nullptr, 0, 0, 0,
     "no INDEX nn mm:ss:ff"},
    {"frames past 74", "FILE cd.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:75\n", nullptr, 0, 0, 0,
     "no INDEX nn mm:ss:ff"},
    {"INDEX 00 without INDEX 01", "FILE cd.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 00 00:00:00\n", nullptr, 0, 0, 0,
     "track 1 has no INDEX 01"},
    {"quote not closed", "FILE \"cd.bin BINARY\n", nullptr, 0, 0, 0, "quote is not closed"},
    {"FILE without a name", "FILE \"\" BINARY\n", nullptr, 0, 0, 0, "names no file"},
};

TEST(CueSheet, DataTrackAndWhereItStarts) {
    for (const SheetCase& c : kSheets) {
        const converter::CueSheet sheet = read_cue_sheet(c.text);
        if (c.file == nullptr) {
            EXPECT_FALSE(sheet.data_track.has_value()) << c.name;
            EXPECT_NE(sheet.problem.find(c.problem), std::string::npos) << c.name << ": " << sheet.problem;
            continue;
        }
        ASSERT_TRUE(sheet.data_track.has_value()) << c.name << ": " << sheet.problem;
        EXPECT_EQ(sheet.data_track->file_name, c.file) << c.name;
        EXPECT_EQ(sheet.data_track->start, c.start) << c.name;
        EXPECT_EQ(sheet.data_track->sector_size, c.sector_size) << c.name;
        EXPECT_EQ(sheet.data_track->mode, c.mode) << c.name;
    }
}

TEST(CueSheet, FilePathsWithEitherSlash) {
    EXPECT_EQ(converter::cue_file_path("discs\\first edition\\cd.bin"), "discs/first edition/cd.bin");
    EXPECT_EQ(converter::cue_file_path("discs/cd.bin"), "discs/cd.bin");
}

}  // namespace

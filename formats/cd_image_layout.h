// The ways CD images store a data track's sectors, and the signatures of the
// image containers around them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace formats {

inline constexpr uint64_t kCdUserDataSize = 2048;
// Frames of 1/75 s are sectors.
inline constexpr uint64_t kCdFramesPerSecond = 75;
// The ISO 9660 volume descriptors begin at this sector of the data track.
inline constexpr uint64_t kIsoFirstDescriptorSector = 16;

// One way of storing a sector: its size in the image and where its 2048 bytes
// of user data start inside it.
struct SectorLayout {
    uint64_t sector_size;
    uint64_t data_offset;
};

// 2048: the user data alone (ISO). 2352: the whole sector, sync pattern (12
// bytes), address and mode (4), then in mode 2 the subheader (8). 2336: a
// mode 2 sector without sync pattern and address. 2448: a 2352-byte sector
// followed by 96 bytes of subchannel.
inline constexpr std::array<SectorLayout, 6> kSectorLayouts = {{
    {2048, 0},
    {2352, 16},
    {2352, 24},
    {2336, 8},
    {2448, 16},
    {2448, 24},
}};

// Signatures at the start of a file.
inline constexpr std::string_view kChdSignature = "MComprHD";
inline constexpr std::string_view kEcmSignature{"ECM\0", 4};
inline constexpr std::string_view kMdsSignature = "MEDIA DESCRIPTOR";
inline constexpr std::string_view kCcdSignature = "[CloneCD]";

// Nero images end with a footer that gives the offset of a chain of chunks
// (a four-letter name, a 32-bit big-endian length, the data), ended by END!.
// Every integer is big-endian.
inline constexpr std::string_view kNrgFooter2 = "NER5";  // then a 64-bit offset: the last 12 bytes
inline constexpr std::string_view kNrgFooter1 = "NERO";  // then a 32-bit offset: the last 8 bytes
inline constexpr uint64_t kNrgFooter2Size = 12;
inline constexpr uint64_t kNrgFooter1Size = 8;
inline constexpr uint64_t kNrgChunkHeaderSize = 8;
// DAOX and DAOI: a 22-byte head (length again, catalogue number, TOC type,
// first and last track), then one record per track: ISRC (12), sector size
// (2), mode (1), 3 bytes, then the file offsets of INDEX 00, INDEX 01 and the
// track's end, 64-bit in DAOX and 32-bit in DAOI.
inline constexpr uint64_t kNrgDaoHeadSize = 22;
inline constexpr uint64_t kNrgDaoFirstTrackAt = 20;
inline constexpr uint64_t kNrgDaoxTrackSize = 42;
inline constexpr uint64_t kNrgDaoiTrackSize = 30;
inline constexpr uint64_t kNrgDaoSectorSizeAt = 12;
inline constexpr uint64_t kNrgDaoModeAt = 14;
inline constexpr uint64_t kNrgDaoOffsetsAt = 18;
// ETN2 and ETNF (discs written track at once): one record per track: file
// offset and length (64-bit in ETN2, 32-bit in ETNF), mode (32-bit), start
// address, and 8 or 4 bytes more.
inline constexpr uint64_t kNrgEtn2TrackSize = 32;
inline constexpr uint64_t kNrgEtnfTrackSize = 20;
// Track modes of the DAO and ETN records that hold audio rather than data.
inline constexpr uint8_t kNrgModeAudio = 0x07;
inline constexpr uint8_t kNrgModeAudioWithSubchannel = 0x10;
// CUEX and CUES: 8-byte entries: control and address (0x40 set for a data
// track), track number (BCD), index number (BCD), a byte, then the position.
inline constexpr uint64_t kNrgCueEntrySize = 8;
inline constexpr uint8_t kNrgCueDataTrack = 0x40;

}  // namespace formats

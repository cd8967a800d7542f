#include "tools/cdimages/cd_images.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>

namespace cdimages {

namespace fs = std::filesystem;

namespace {

constexpr size_t kUserData = 2048;

uint8_t bcd(uint64_t value) {
    return static_cast<uint8_t>((value / 10) * 16 + value % 10);
}

// Bytes that differ from sector to sector and from place to place, where
// error codes and subchannel stand: a reader that took them for user data
// would see the difference.
void fill(uint8_t* at, size_t count, uint64_t sector, uint8_t salt) {
    uint32_t x = static_cast<uint32_t>(sector) * 2654435761u + salt;
    for (size_t i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        at[i] = static_cast<uint8_t>(x >> 16);
    }
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

void write_text(const fs::path& path, const std::string& text) {
    write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Big-endian fields, as Nero images store every integer.
void put_be(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void put_le(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void put_text(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

uint64_t sector_count(const std::vector<uint8_t>& iso) {
    return (iso.size() + kUserData - 1) / kUserData;
}

// Lines joined with `end`: LF, CR LF or CR.
std::string lines(const std::vector<std::string>& text, const std::string& end) {
    std::string out;
    for (const std::string& line : text)
        out += line + end;
    return out;
}

// A Nero image: the track's sectors after a 150-sector pregap, then the chunk
// list (a cue chunk, a DAO chunk, the session and medium chunks, END!), then
// the footer that points at it. `wide`: NER5 with 64-bit fields (CUEX, DAOX),
// else NERO with 32-bit ones (CUES, DAOI).
// `image` holds the pregap and the track, in sectors of `sector_size`.
std::vector<uint8_t> nero_image(std::vector<uint8_t> image, uint64_t sector_size, uint8_t mode, uint64_t track_sectors,
                                bool wide) {
    const uint64_t pregap = 150;
    const uint64_t index1 = pregap * sector_size;
    const uint64_t end = image.size();
    const uint64_t chunks_at = image.size();

    std::vector<uint8_t> cue;
    const auto cue_entry = [&](uint8_t track, uint8_t index, int64_t lba) {
        cue.push_back(0x41);  // data track, ADR 1
        cue.push_back(track);
        cue.push_back(index);
        cue.push_back(0);
        if (wide) {
            put_be(cue, static_cast<uint32_t>(static_cast<int32_t>(lba)), 4);
        } else {
            const uint64_t address = static_cast<uint64_t>(lba + 150);
            cue.push_back(0);
            cue.push_back(bcd(address / (60 * 75)));
            cue.push_back(bcd(address / 75 % 60));
            cue.push_back(bcd(address % 75));
        }
    };
    cue_entry(0x00, 0x00, -150);
    cue_entry(0x01, 0x00, -150);
    cue_entry(0x01, 0x01, 0);
    cue_entry(0xAA, 0x01, static_cast<int64_t>(track_sectors));

    std::vector<uint8_t> dao;
    const int width = wide ? 8 : 4;
    const uint64_t dao_size = 22 + (wide ? 42 : 30);
    put_be(dao, dao_size, 4);
    dao.insert(dao.end(), 14, 0);  // catalogue number
    put_be(dao, 0x0001, 2);        // TOC type: data
    dao.push_back(1);              // first track
    dao.push_back(1);              // last track
    dao.insert(dao.end(), 12, 0);  // ISRC
    put_be(dao, sector_size, 2);
    dao.push_back(mode);
    dao.push_back(0);
    put_be(dao, 0x0001, 2);
    put_be(dao, 0, width);  // INDEX 00
    put_be(dao, index1, width);
    put_be(dao, end, width);

    const auto chunk = [&](const std::string& name, const std::vector<uint8_t>& body) {
        put_text(image, name);
        put_be(image, body.size(), 4);
        image.insert(image.end(), body.begin(), body.end());
    };
    chunk(wide ? "CUEX" : "CUES", cue);
    chunk(wide ? "DAOX" : "DAOI", dao);
    chunk("SINF", {0, 0, 0, 1});
    chunk("MTYP", {0, 0, 0, 1});
    chunk("END!", {});
    put_text(image, wide ? "NER5" : "NERO");
    put_be(image, chunks_at, width);
    return image;
}

// A Nero image written track at once: the track's 2048-byte sectors after 150
// sectors of zeros, and an ETN2 chunk (64-bit offset and length, the mode, the
// start address) in place of the cue and DAO chunks.
std::vector<uint8_t> nero_track_at_once(const std::vector<uint8_t>& iso) {
    std::vector<uint8_t> image(150 * kUserData, 0);
    image.insert(image.end(), iso.begin(), iso.end());
    image.resize((150 + sector_count(iso)) * kUserData, 0);
    const uint64_t chunks_at = image.size();
    std::vector<uint8_t> etn;
    put_be(etn, 150 * kUserData, 8);
    put_be(etn, sector_count(iso) * kUserData, 8);
    put_be(etn, 0, 4);  // mode 1, 2048-byte sectors
    put_be(etn, 0, 4);  // start address
    put_be(etn, 0, 8);
    const auto chunk = [&](const std::string& name, const std::vector<uint8_t>& body) {
        put_text(image, name);
        put_be(image, body.size(), 4);
        image.insert(image.end(), body.begin(), body.end());
    };
    chunk("ETN2", etn);
    chunk("SINF", {0, 0, 0, 1});
    chunk("END!", {});
    put_text(image, "NER5");
    put_be(image, chunks_at, 8);
    return image;
}

std::string clonecd_descriptor(uint64_t track_sectors) {
    const auto entry = [](int n, const char* point, int control, uint64_t p_lba) {
        const uint64_t address = p_lba + 150;
        return std::vector<std::string>{"[Entry " + std::to_string(n) + "]",
                                        "Session=1",
                                        std::string("Point=") + point,
                                        "ADR=0x01",
                                        "Control=" + std::to_string(control),
                                        "TrackNo=0",
                                        "AMin=0",
                                        "ASec=0",
                                        "AFrame=0",
                                        "ALBA=-150",
                                        "Zero=0",
                                        "PMin=" + std::to_string(address / 4500),
                                        "PSec=" + std::to_string(address / 75 % 60),
                                        "PFrame=" + std::to_string(address % 75),
                                        "PLBA=" + std::to_string(p_lba)};
    };
    std::vector<std::string> text = {
        "[CloneCD]",      "Version=3",   "[Disc]",       "TocEntries=4", "Sessions=1", "DataTracksScrambled=0",
        "CDTextLength=0", "[Session 1]", "PreGapMode=1", "PreGapSubC=0"};
    for (auto& part : {entry(0, "0xa0", 4, 4350), entry(1, "0xa1", 4, 4350), entry(2, "0xa2", 4, track_sectors),
                       entry(3, "0x01", 4, 0)})
        text.insert(text.end(), part.begin(), part.end());
    text.insert(text.end(), {"[TRACK 1]", "MODE=1", "INDEX 1=0"});
    return lines(text, "\r\n");
}

// An Alcohol descriptor for one session of one mode 1 track of 2448-byte
// sectors (2352 and 96 of subchannel) at the start of the .mdf.
std::vector<uint8_t> alcohol_descriptor(uint64_t track_sectors) {
    std::vector<uint8_t> mds;
    put_text(mds, "MEDIA DESCRIPTOR");
    mds.push_back(1);  // version 1.3
    mds.push_back(3);
    put_le(mds, 0, 2);  // a CD
    put_le(mds, 1, 2);  // sessions
    mds.resize(0x50, 0);
    put_le(mds, 0x58, 4);  // the session block
    mds.resize(0x58, 0);
    // Session: start, end, number, blocks, lead-in blocks, first and last
    // track, the track blocks.
    put_le(mds, static_cast<uint32_t>(-150), 4);
    put_le(mds, track_sectors, 4);
    put_le(mds, 1, 2);
    mds.push_back(4);
    mds.push_back(3);
    put_le(mds, 1, 2);
    put_le(mds, 1, 2);
    put_le(mds, 0, 4);
    const size_t blocks_at = mds.size() + 4;
    put_le(mds, blocks_at, 4);
    const size_t names_at = blocks_at + 4 * 80 + 8;
    for (const uint8_t point : {uint8_t{0xA0}, uint8_t{0xA1}, uint8_t{0xA2}, uint8_t{0x01}}) {
        const size_t start = mds.size();
        const bool track = point == 0x01;
        mds.push_back(track ? 0xAA : 0x00);  // mode 1
        mds.push_back(track ? 0x08 : 0x00);  // 96 bytes of subchannel
        mds.push_back(0x14);                 // ADR 1, data
        mds.push_back(0);
        mds.push_back(point);
        mds.insert(mds.end(), {0, 0, 0, 0});
        mds.insert(mds.end(), {static_cast<uint8_t>(track ? 0 : 1), static_cast<uint8_t>(track ? 2 : 0), 0});
        put_le(mds, 0, 4);                 // extra block
        put_le(mds, track ? 2448 : 0, 2);  // sector size
        mds.insert(mds.end(), 18, 0);
        put_le(mds, 0, 4);  // start sector
        put_le(mds, 0, 8);  // start offset in the .mdf
        put_le(mds, track ? 1 : 0, 4);
        put_le(mds, track ? names_at : 0, 4);
        mds.resize(start + 80, 0);
    }
    put_le(mds, 0, 8);
    // The file name block: "*.mdf", the image beside the descriptor.
    put_le(mds, names_at + 16, 4);
    mds.push_back(1);  // a one-byte-per-letter name
    mds.resize(names_at + 16, 0);
    put_text(mds, "*.mdf");
    mds.push_back(0);
    return mds;
}

using Writer = std::function<fs::path(const fs::path&, const std::vector<uint8_t>&)>;

fs::path plain(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    write_bytes(dir / name, bytes);
    return dir / name;
}

const std::vector<std::pair<std::string, Writer>>& writers() {
    static const std::vector<std::pair<std::string, Writer>> table = {
        {"raw-mode1-2352",
         [](const fs::path& d, const auto& iso) {
             return plain(d, "raw-mode1.bin", sectors(iso, SectorForm::mode1_2352));
         }},
        {"raw-mode2-2352",
         [](const fs::path& d, const auto& iso) {
             return plain(d, "raw-mode2.bin", sectors(iso, SectorForm::mode2_2352));
         }},
        {"raw-mode2-2336",
         [](const fs::path& d, const auto& iso) {
             return plain(d, "raw-2336.bin", sectors(iso, SectorForm::mode2_2336));
         }},
        {"raw-mode1-2448",
         [](const fs::path& d, const auto& iso) {
             return plain(d, "raw-sub-mode1.img", sectors(iso, SectorForm::mode1_2448));
         }},
        {"raw-mode2-2448",
         [](const fs::path& d, const auto& iso) {
             return plain(d, "raw-sub-mode2.bin", sectors(iso, SectorForm::mode2_2448));
         }},
        {"cue-pregap",
         [](const fs::path& d, const auto& iso) {
             write_bytes(d / "pregap.bin", sectors(iso, SectorForm::mode1_2352, 150));
             write_text(d / "pregap.cue", lines({"FILE \"pregap.bin\" BINARY", "  TRACK 01 MODE1/2352",
                                                 "    INDEX 00 00:00:00", "    INDEX 01 00:02:00"},
                                                "\n"));
             return d / "pregap.cue";
         }},
        {"cue-audio-first-one-file",
         // 10 s of audio, then the data track with its 2-second pregap.
         [](const fs::path& d, const auto& iso) {
             std::vector<uint8_t> bin(750 * 2352);
             fill(bin.data(), bin.size(), 0, 7);
             const std::vector<uint8_t> data = sectors(iso, SectorForm::mode2_2352, 150);
             bin.insert(bin.end(), data.begin(), data.end());
             write_bytes(d / "mixed.bin", bin);
             write_text(d / "mixed.cue",
                        lines({"FILE \"mixed.bin\" BINARY", "  TRACK 01 AUDIO", "    INDEX 01 00:00:00",
                               "  TRACK 02 MODE2/2352", "    INDEX 00 00:10:00", "    INDEX 01 00:12:00"},
                              "\r\n"));
             return d / "mixed.cue";
         }},
        {"cue-audio-first-two-files",
         [](const fs::path& d, const auto& iso) {
             std::vector<uint8_t> music(300 * 2352);
             fill(music.data(), music.size(), 0, 9);
             write_bytes(d / "split-track1.bin", music);
             write_bytes(d / "split-track2.bin", sectors(iso, SectorForm::mode1_2352));
             write_text(d / "split.cue",
                        lines({"FILE \"split-track1.bin\" BINARY", "  TRACK 01 AUDIO", "    INDEX 01 00:00:00",
                               "FILE \"split-track2.bin\" BINARY", "  TRACK 02 MODE1/2352", "    PREGAP 00:02:00",
                               "    INDEX 01 00:00:00"},
                              "\n"));
             return d / "split.cue";
         }},
        {"nrg-ner5",
         [](const fs::path& d, const auto& iso) {
             return plain(d, "nero5.nrg",
                          nero_image(sectors(iso, SectorForm::mode1_2352, 150), 2352, 0x05, sector_count(iso), true));
         }},
        {"nrg-nero",
         [](const fs::path& d, const auto& iso) {
             return plain(d, "nero1.nrg",
                          nero_image(sectors(iso, SectorForm::mode2_2352, 150), 2352, 0x06, sector_count(iso), false));
         }},
        {"nrg-ner5-2048",
         [](const fs::path& d, const auto& iso) {
             std::vector<uint8_t> track(150 * kUserData, 0);
             track.insert(track.end(), iso.begin(), iso.end());
             track.resize((150 + sector_count(iso)) * kUserData, 0);
             return plain(d, "nero5-2048.nrg", nero_image(std::move(track), 2048, 0x00, sector_count(iso), true));
         }},
        {"nrg-ner5-track-at-once",
         [](const fs::path& d, const auto& iso) { return plain(d, "nero5-tao.nrg", nero_track_at_once(iso)); }},
        {"clonecd",
         [](const fs::path& d, const auto& iso) {
             write_bytes(d / "clonecd.IMG", sectors(iso, SectorForm::mode1_2352));
             std::vector<uint8_t> sub(sector_count(iso) * 96);
             fill(sub.data(), sub.size(), 1, 3);
             write_bytes(d / "clonecd.sub", sub);
             write_text(d / "clonecd.ccd", clonecd_descriptor(sector_count(iso)));
             return d / "clonecd.ccd";
         }},
        {"alcohol",
         [](const fs::path& d, const auto& iso) {
             write_bytes(d / "alcohol.mdf", sectors(iso, SectorForm::mode1_2448));
             write_bytes(d / "alcohol.mds", alcohol_descriptor(sector_count(iso)));
             return d / "alcohol.mds";
         }},
        {"cue-backslash",
         [](const fs::path& d, const auto& iso) {
             write_bytes(d / "discs" / "first edition.bin", sectors(iso, SectorForm::mode1_2352));
             write_text(d / "backslash.cue", lines({"FILE \"discs\\first edition.bin\" BINARY", "  TRACK 01 MODE1/2352",
                                                    "    INDEX 01 00:00:00"},
                                                   "\r\n"));
             return d / "backslash.cue";
         }},
        {"cue-cr-only",
         [](const fs::path& d, const auto& iso) {
             write_bytes(d / "cr-only.bin", sectors(iso, SectorForm::mode2_2352));
             write_text(d / "cr-only.cue",
                        "\xEF\xBB\xBF" + lines({"REM written on an old Mac", "FILE cr-only.bin BINARY",
                                                "  TRACK 01 MODE2/2352", "    INDEX 01 00:00:00"},
                                               "\r"));
             return d / "cr-only.cue";
         }},
    };
    return table;
}

}  // namespace

std::vector<uint8_t> sectors(const std::vector<uint8_t>& iso, SectorForm form, uint64_t pregap) {
    const bool mode2 =
        form == SectorForm::mode2_2352 || form == SectorForm::mode2_2448 || form == SectorForm::mode2_2336;
    const bool headed = form != SectorForm::mode2_2336;
    const bool subchannel = form == SectorForm::mode1_2448 || form == SectorForm::mode2_2448;
    const size_t size = form == SectorForm::mode2_2336 ? 2336 : subchannel ? 2448 : 2352;
    const uint64_t count = pregap + sector_count(iso);
    std::vector<uint8_t> out(count * size);
    for (uint64_t s = 0; s < count; ++s) {
        uint8_t* sector = out.data() + s * size;
        fill(sector, size, s, 1);
        size_t at = 0;
        if (headed) {
            sector[0] = 0x00;
            std::fill(sector + 1, sector + 11, uint8_t{0xFF});
            sector[11] = 0x00;
            const uint64_t address = s + 150;
            sector[12] = bcd(address / (60 * 75));
            sector[13] = bcd(address / 75 % 60);
            sector[14] = bcd(address % 75);
            sector[15] = mode2 ? 2 : 1;
            at = 16;
        }
        if (mode2) {
            // Subheader, twice: file, channel, submode (data, form 1), coding.
            const uint8_t subheader[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};
            std::copy(subheader, subheader + 8, sector + at);
            at += 8;
        }
        std::fill(sector + at, sector + at + kUserData, uint8_t{0});
        if (s >= pregap) {
            const size_t begin = static_cast<size_t>(s - pregap) * kUserData;
            const size_t n = std::min(kUserData, iso.size() - begin);
            std::copy(iso.begin() + static_cast<std::ptrdiff_t>(begin),
                      iso.begin() + static_cast<std::ptrdiff_t>(begin + n), sector + at);
        }
    }
    return out;
}

const std::vector<std::string>& image_kinds() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& [name, writer] : writers())
            out.push_back(name);
        return out;
    }();
    return names;
}

fs::path write_image_kind(const fs::path& dir, const std::string& kind, const std::vector<uint8_t>& iso) {
    for (const auto& [name, writer] : writers()) {
        if (name == kind) return writer(dir, iso);
    }
    throw std::invalid_argument("no image kind " + kind);
}

}  // namespace cdimages

#include "converter/source/cd_image.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <system_error>

#include "common/system.h"
#include "converter/source/cue_sheet.h"
#include "converter/source/iso9660.h"
#include "converter/source/source_path.h"
#include "formats/cd_image_layout.h"

namespace converter {

namespace fs = std::filesystem;
using formats::kCdUserDataSize;
using formats::SectorLayout;

namespace {

// A cue sheet or a .ccd is a short text; anything longer is taken for an image.
constexpr uint64_t kMaxDescriptorTextSize = 64 * 1024;
// A Nero image's chunk list is a handful of chunks; the track chunks of a CD
// of 99 tracks are a few KiB.
constexpr int kMaxNrgChunks = 64;
constexpr uint64_t kMaxNrgTrackChunkSize = 64 * 1024;

constexpr std::string_view kNoLayout =
    "no CD layout found: no ISO 9660 volume at sector 16 for 2048-, 2336-, 2352- or 2448-byte sectors";

// Where a data track lies in a file and how its sectors are stored.
struct TrackLayout {
    uint64_t start = 0;  // byte offset of the track's sector 0
    uint64_t end = 0;    // byte offset where the track's sectors end
    SectorLayout layout;
};

// The 2048-byte user data of a track's sectors, one after another: the ISO
// 9660 file system as the reader sees it. A track cut inside a sector keeps
// the user data it has. Reads go sector by sector (a 2048-byte layout in one
// piece), with no cap but the track's size.
class SectorView final : public common::InputFile {
  public:
    SectorView(std::unique_ptr<common::InputFile> file, const TrackLayout& track)
        : file_(std::move(file)), track_(track) {
        const uint64_t bytes = track_.end - track_.start;
        const uint64_t sector_size = track_.layout.sector_size;
        const uint64_t rest = bytes % sector_size;
        size_ = bytes / sector_size * kCdUserDataSize;
        if (rest > track_.layout.data_offset) size_ += std::min(rest - track_.layout.data_offset, kCdUserDataSize);
    }

    size_t read(void* buffer, size_t count) override {
        auto* out = static_cast<uint8_t*>(buffer);
        const uint64_t sector_size = track_.layout.sector_size;
        size_t done = 0;
        while (done < count && position_ < size_) {
            const uint64_t sector = position_ / kCdUserDataSize;
            const uint64_t within = position_ % kCdUserDataSize;
            const uint64_t in_piece = sector_size == kCdUserDataSize ? size_ - position_ : kCdUserDataSize - within;
            const uint64_t wanted = std::min({static_cast<uint64_t>(count - done), in_piece, size_ - position_});
            if (!file_->seek(track_.start + sector * sector_size + track_.layout.data_offset + within)) break;
            const size_t n = file_->read(out + done, static_cast<size_t>(wanted));
            done += n;
            position_ += n;
            if (n < wanted) break;
        }
        return done;
    }
    bool seek(uint64_t position) override {
        position_ = position;
        return true;
    }
    uint64_t position() const override { return position_; }
    uint64_t size() const override { return size_; }

  private:
    std::unique_ptr<common::InputFile> file_;
    TrackLayout track_;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
};

bool read_at(common::InputFile& file, uint64_t position, void* buffer, size_t count) {
    return file.seek(position) && file.read(buffer, count) == count;
}

uint64_t big_endian(const uint8_t* bytes, size_t count) {
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

bool starts_with(const std::vector<uint8_t>& bytes, std::string_view signature) {
    return bytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
}

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// ---------------------------------------------------------------------------
// The probe.

// The layouts in the order they are tried: those the container or the name
// suggests first (a sector size, and a mode where it is known), then the rest.
std::vector<SectorLayout> layouts_in_order(uint64_t sector_size, int mode) {
    std::vector<SectorLayout> first;
    std::vector<SectorLayout> rest;
    for (const SectorLayout& layout : formats::kSectorLayouts) {
        const bool mode_fits = mode == 0 || layout.sector_size == kCdUserDataSize || layout.sector_size == 2336 ||
                               layout.data_offset == (mode == 1 ? 16u : 24u);
        (layout.sector_size == sector_size && mode_fits ? first : rest).push_back(layout);
    }
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

// The sector size a file's extension suggests, 0 for none.
uint64_t sector_size_for_name(const fs::path& path) {
    const std::string extension = lower(common::path_text(path.extension()));
    if (extension == ".iso") return 2048;
    if (extension == ".bin" || extension == ".img" || extension == ".raw") return 2352;
    if (extension == ".mdf") return 2448;
    return 0;
}

constexpr std::array<uint8_t, 12> kSyncPattern = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Whether a sector's bytes, from its start to 7 bytes into its user data, fit
// the layout: a raw sector's sync pattern and mode, a mode 2 subheader of form
// 1 (2048 bytes of user data), and an ISO 9660 volume descriptor ("CD001",
// version 1) in the user data.
bool holds_volume_descriptor(const uint8_t* sector, const SectorLayout& layout) {
    const uint64_t data = layout.data_offset;
    if (data >= 16) {
        if (!std::equal(kSyncPattern.begin(), kSyncPattern.end(), sector)) return false;
        if (sector[15] != (data == 16 ? 1 : 2)) return false;
    }
    // The subheader's submode byte: bit 5 set is form 2.
    if (data == 24 && (sector[18] & 0x20) != 0) return false;
    if (data == 8 && (sector[2] & 0x20) != 0) return false;
    return std::string_view(reinterpret_cast<const char*>(sector) + data + 1, 5) == "CD001" && sector[data + 6] == 1;
}

// The first layout and start whose sector 16 holds an ISO 9660 volume
// descriptor: one read of at most 31 bytes per layout and start.
std::optional<TrackLayout> probe(common::InputFile& file, const std::vector<uint64_t>& starts, uint64_t end,
                                 uint64_t sector_size, int mode) {
    const std::vector<SectorLayout> layouts = layouts_in_order(sector_size, mode);
    for (const uint64_t start : starts) {
        if (start >= end) continue;
        for (const SectorLayout& layout : layouts) {
            const uint64_t at = start + formats::kIsoFirstDescriptorSector * layout.sector_size;
            std::array<uint8_t, 32> head{};
            const size_t count = static_cast<size_t>(layout.data_offset) + 7;
            if (at > end || end - at < count || !read_at(file, at, head.data(), count)) continue;
            if (holds_volume_descriptor(head.data(), layout)) return TrackLayout{start, end, layout};
        }
    }
    return std::nullopt;
}

std::unique_ptr<common::InputFile> probed_view(std::unique_ptr<common::InputFile> file, std::vector<uint64_t> starts,
                                               uint64_t end, uint64_t sector_size, int mode, std::string& problem) {
    if (std::find(starts.begin(), starts.end(), 0) == starts.end()) starts.push_back(0);
    const auto track = probe(*file, starts, end, sector_size, mode);
    if (!track) {
        problem = kNoLayout;
        return nullptr;
    }
    return std::make_unique<SectorView>(std::move(file), *track);
}

// ---------------------------------------------------------------------------
// Files beside or named by a descriptor.

// The file `target` names, else one beside it whose name differs only in case.
// nullopt when there is none, and then `why` is ": REASON" or " is not a
// regular file", to follow the file's name in a message.
std::optional<fs::path> find_named_file(const fs::path& target, std::string& why) {
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    if (fs::is_regular_file(status)) return target;
    if (fs::exists(status)) {
        why = " is not a regular file";
        return std::nullopt;
    }
    const fs::path directory = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const std::string wanted = common::path_text(target.filename());
    std::vector<fs::path> matches;
    fs::directory_iterator it(directory, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        if (component_matches(common::path_text(it->path().filename()), wanted, false)) matches.push_back(it->path());
    }
    std::sort(matches.begin(), matches.end());
    bool something_else = false;  // a folder, a pipe, a device; a link to nothing is nothing
    for (const fs::path& match : matches) {
        const fs::file_status found = fs::status(match, error);
        if (fs::is_regular_file(found)) return match;
        something_else = something_else || fs::exists(found);
    }
    why = something_else ? " is not a regular file"
                         : ": " + std::make_error_code(std::errc::no_such_file_or_directory).message();
    return std::nullopt;
}

std::string quoted_if_blank(const std::string& text) {
    return text.find(' ') == std::string::npos ? text : "\"" + text + "\"";
}

std::string path_with_extension(const fs::path& path, const char* extension) {
    fs::path changed = path;
    changed.replace_extension(extension);
    return quoted_if_blank(common::path_text(changed));
}

std::unique_ptr<common::InputFile> open_sectors(const fs::path& path, bool follow, std::string& problem);

// The image a descriptor stands beside or names: its sectors, or why not,
// as "THE_IMAGE_PART: what was wrong".
std::unique_ptr<common::InputFile> open_named_image(const fs::path& target, const std::string& part,
                                                    std::string& problem) {
    std::string why;
    const auto found = find_named_file(target, why);
    if (!found) {
        problem = part + why;
        return nullptr;
    }
    std::string inner;
    auto sectors = open_sectors(*found, false, inner);
    if (!sectors) problem = part + ": " + inner;
    return sectors;
}

// ---------------------------------------------------------------------------
// Cue sheets.

std::unique_ptr<common::InputFile> open_cue_sheet(const fs::path& cue, std::string_view text, std::string& problem) {
    const CueSheet sheet = read_cue_sheet(text);
    if (!sheet.data_track) {
        problem = "a cue sheet: " + sheet.problem;
        if (sheet.problem.starts_with("no FILE line")) problem = "a text file with no FILE line: no cue sheet";
        return nullptr;
    }
    const CueDataTrack& track = *sheet.data_track;
    const std::string part = "the file " + track.file_name + " that it names";
    // A FILE beside the cue sheet unless its path is absolute; a path written
    // on another system (C:\cds\game.bin read on Linux) that leads nowhere is
    // looked for beside the cue sheet by its name alone.
    const fs::path named = common::path_from_text(cue_file_path(track.file_name));
    fs::path target = named.is_absolute() ? named : cue.parent_path() / named;
    std::string why;
    auto found = find_named_file(target, why);
    if (!found && named.has_parent_path()) {
        std::string ignored;
        found = find_named_file(cue.parent_path() / named.filename(), ignored);
    }
    if (!found) {
        problem = part + why;
        return nullptr;
    }
    std::string reason;
    auto file = common::open_disk_file(common::path_text(*found), &reason);
    if (!file) {
        problem = part + ": " + reason;
        return nullptr;
    }
    const uint64_t size = file->size();
    if (track.start >= size) {
        problem = part + ": the INDEX 01 of track " + std::to_string(track.track_number) + " lies at byte " +
                  std::to_string(track.start) + ", past its end (" + std::to_string(size) + " bytes)";
        return nullptr;
    }
    std::string inner;
    const uint64_t sector_size = track.sector_size != 0 ? track.sector_size : sector_size_for_name(*found);
    auto view = probed_view(std::move(file), {track.start}, size, sector_size, track.mode, inner);
    if (!view) problem = part + ": " + inner;
    return view;
}

// ---------------------------------------------------------------------------
// Nero images.

struct NrgTrack {
    int number = 0;
    uint64_t sector_size = 0;
    uint8_t mode = 0;
    uint64_t start = 0;  // INDEX 01
    uint64_t end = 0;
};

std::string chunk_name(const uint8_t* id) {
    std::string name;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(id[i]);
        name += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return name;
}

int from_bcd(uint8_t value) {
    return (value >> 4) * 10 + (value & 0x0F);
}

// The tracks of a DAOX (64-bit offsets) or DAOI (32-bit) chunk.
std::vector<NrgTrack> dao_tracks(const std::vector<uint8_t>& chunk, bool wide) {
    const uint64_t record = wide ? formats::kNrgDaoxTrackSize : formats::kNrgDaoiTrackSize;
    const size_t width = wide ? 8 : 4;
    std::vector<NrgTrack> tracks;
    if (chunk.size() < formats::kNrgDaoHeadSize) return tracks;
    const int first = chunk[formats::kNrgDaoFirstTrackAt];
    for (uint64_t at = formats::kNrgDaoHeadSize; chunk.size() - at >= record; at += record) {
        const uint8_t* r = chunk.data() + at;
        NrgTrack track;
        track.number = first + static_cast<int>(tracks.size());
        track.sector_size = big_endian(r + formats::kNrgDaoSectorSizeAt, 2);
        track.mode = r[formats::kNrgDaoModeAt];
        track.start = big_endian(r + formats::kNrgDaoOffsetsAt + width, width);
        track.end = big_endian(r + formats::kNrgDaoOffsetsAt + 2 * width, width);
        tracks.push_back(track);
    }
    return tracks;
}

// The tracks of an ETN2 (64-bit) or ETNF (32-bit) chunk, as written for
// track-at-once discs: offset, length, mode.
std::vector<NrgTrack> etn_tracks(const std::vector<uint8_t>& chunk, bool wide) {
    const uint64_t record = wide ? formats::kNrgEtn2TrackSize : formats::kNrgEtnfTrackSize;
    const size_t width = wide ? 8 : 4;
    std::vector<NrgTrack> tracks;
    for (uint64_t at = 0; chunk.size() - at >= record; at += record) {
        const uint8_t* r = chunk.data() + at;
        NrgTrack track;
        track.number = static_cast<int>(tracks.size()) + 1;
        track.start = big_endian(r, width);
        const uint64_t length = big_endian(r + width, width);
        track.end = length > UINT64_MAX - track.start ? UINT64_MAX : track.start + length;
        track.mode = static_cast<uint8_t>(big_endian(r + 2 * width, 4));
        tracks.push_back(track);
    }
    return tracks;
}

enum class NrgResult { not_nero, read, damaged };

// The data track of a Nero image: the first track that the cue chunk marks as
// data (or, without one, whose mode is not audio), from the DAO chunk, else
// from the track-at-once chunk.
NrgResult read_nrg(common::InputFile& file, NrgTrack& data_track, uint64_t& chunks_at, std::string& problem) {
    const uint64_t size = file.size();
    std::array<uint8_t, formats::kNrgFooter2Size> tail{};
    uint64_t footer_at = 0;
    std::string footer;
    if (size >= tail.size() && read_at(file, size - tail.size(), tail.data(), tail.size()) &&
        std::equal(formats::kNrgFooter2.begin(), formats::kNrgFooter2.end(), tail.begin())) {
        footer_at = size - formats::kNrgFooter2Size;
        chunks_at = big_endian(tail.data() + 4, 8);
        footer = "NER5";
    } else if (size >= formats::kNrgFooter1Size &&
               std::equal(formats::kNrgFooter1.begin(), formats::kNrgFooter1.end(), tail.begin() + 4)) {
        footer_at = size - formats::kNrgFooter1Size;
        chunks_at = big_endian(tail.data() + 8, 4);
        footer = "NERO";
    } else {
        return NrgResult::not_nero;
    }
    const std::string what = "a Nero image (" + footer + " footer): ";
    if (chunks_at >= footer_at) {
        problem = what + "its chunk list at byte " + std::to_string(chunks_at) + " lies past the end of the file";
        return NrgResult::damaged;
    }
    std::vector<NrgTrack> dao;
    std::vector<NrgTrack> etn;
    std::vector<int> data_numbers;
    bool have_cue = false;
    uint64_t at = chunks_at;
    bool ended = false;
    for (int chunk = 0; chunk < kMaxNrgChunks && !ended && at < footer_at; ++chunk) {
        std::array<uint8_t, formats::kNrgChunkHeaderSize> head{};
        if (footer_at - at < head.size() || !read_at(file, at, head.data(), head.size())) {
            problem = what + "the chunk at byte " + std::to_string(at) + " runs past the end of the file";
            return NrgResult::damaged;
        }
        const std::string name = chunk_name(head.data());
        const uint64_t length = big_endian(head.data() + 4, 4);
        if (name == "END!") {
            ended = true;
            break;
        }
        const uint64_t body = at + head.size();
        if (length > footer_at - body) {
            problem = what + "its " + name + " chunk at byte " + std::to_string(at) + " is " + std::to_string(length) +
                      " bytes long and runs past the end of the file";
            return NrgResult::damaged;
        }
        const bool track_chunk =
            name == "DAOX" || name == "DAOI" || name == "CUEX" || name == "CUES" || name == "ETN2" || name == "ETNF";
        if (track_chunk) {
            if (length > kMaxNrgTrackChunkSize) {
                problem = what + "its " + name + " chunk is " + std::to_string(length) +
                          " bytes long, more than any CD's tracks need";
                return NrgResult::damaged;
            }
            std::vector<uint8_t> bytes(static_cast<size_t>(length));
            if (!read_at(file, body, bytes.data(), bytes.size())) {
                problem = what + "its " + name + " chunk cannot be read";
                return NrgResult::damaged;
            }
            if (name == "DAOX" || name == "DAOI") {
                if (dao.empty()) dao = dao_tracks(bytes, name == "DAOX");
            } else if (name == "ETN2" || name == "ETNF") {
                if (etn.empty()) etn = etn_tracks(bytes, name == "ETN2");
            } else {
                have_cue = true;
                for (size_t e = 0; bytes.size() - e >= formats::kNrgCueEntrySize; e += formats::kNrgCueEntrySize) {
                    if ((bytes[e] & formats::kNrgCueDataTrack) != 0) data_numbers.push_back(from_bcd(bytes[e + 1]));
                }
            }
        }
        at = body + length;
    }
    if (!ended && at < footer_at) {
        problem = what + "more than " + std::to_string(kMaxNrgChunks) + " chunks before END!";
        return NrgResult::damaged;
    }
    const std::vector<NrgTrack>& tracks = dao.empty() ? etn : dao;
    if (tracks.empty()) {
        problem = what + "no DAOX, DAOI, ETN2 or ETNF chunk gives its tracks";
        return NrgResult::damaged;
    }
    const auto data = std::find_if(tracks.begin(), tracks.end(), [&](const NrgTrack& t) {
        if (have_cue) return std::find(data_numbers.begin(), data_numbers.end(), t.number) != data_numbers.end();
        return t.mode != formats::kNrgModeAudio && t.mode != formats::kNrgModeAudioWithSubchannel;
    });
    if (data == tracks.end()) {
        problem = what + "no data track: an audio CD";
        return NrgResult::damaged;
    }
    data_track = *data;
    if (data_track.start >= chunks_at) {
        problem = what + "its data track starts at byte " + std::to_string(data_track.start) +
                  ", past the image data (" + std::to_string(chunks_at) + " bytes)";
        return NrgResult::damaged;
    }
    // A track's end past the image data is taken for the end of that data.
    if (data_track.end <= data_track.start || data_track.end > chunks_at) data_track.end = chunks_at;
    return NrgResult::read;
}

// ---------------------------------------------------------------------------
// Any file.

bool is_text(const std::vector<uint8_t>& bytes) {
    return std::find(bytes.begin(), bytes.end(), uint8_t{0}) == bytes.end();
}

// A file's sectors by what it holds. A descriptor (cue sheet, .ccd, .mds) is
// followed to its image once.
std::unique_ptr<common::InputFile> open_sectors(const fs::path& path, bool follow, std::string& problem) {
    std::string reason;
    auto file = common::open_disk_file(common::path_text(path), &reason);
    if (!file) {
        problem = reason;
        return nullptr;
    }
    const uint64_t size = file->size();
    if (size == 0) {
        problem = "an empty file";
        return nullptr;
    }
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, 32)));
    if (!read_at(*file, 0, head.data(), head.size())) {
        problem = "cannot be read";
        return nullptr;
    }
    const std::string name = quoted_if_blank(common::path_text(path));
    if (starts_with(head, formats::kChdSignature)) {
        problem = "a compressed CHD image; convert it to BIN/CUE first, for example with chdman extractcd -i " + name +
                  " -o " + path_with_extension(path, ".cue") + " -ob " + path_with_extension(path, ".bin");
        return nullptr;
    }
    if (starts_with(head, formats::kEcmSignature)) {
        // unecm writes NAME.bin for NAME.bin.ecm.
        fs::path decoded = path;
        if (lower(common::path_text(decoded.extension())) == ".ecm") decoded.replace_extension();
        if (decoded.extension().empty()) decoded.replace_extension(".bin");
        problem = "a compressed ECM image; convert it to BIN first, for example with unecm " + name + " " +
                  quoted_if_blank(common::path_text(decoded));
        return nullptr;
    }
    if (starts_with(head, formats::kMdsSignature)) {
        if (!follow) {
            problem = "an Alcohol .mds descriptor, not its image";
            return nullptr;
        }
        fs::path mdf = path;
        mdf.replace_extension(".mdf");
        auto sectors = open_named_image(mdf, "its image " + common::path_text(mdf.filename()), problem);
        if (!sectors) problem = "an Alcohol .mds descriptor: " + problem;
        return sectors;
    }
    if (size <= kMaxDescriptorTextSize) {
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        if (!read_at(*file, 0, bytes.data(), bytes.size())) {
            problem = "cannot be read";
            return nullptr;
        }
        if (is_text(bytes)) {
            std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
            text.remove_prefix(std::min(text.find_first_not_of(" \t\r\n"), text.size()));
            const bool ccd = lower(std::string(text.substr(0, formats::kCcdSignature.size()))) ==
                             lower(std::string(formats::kCcdSignature));
            if (!follow) {
                problem = ccd ? "a CloneCD .ccd descriptor, not its image" : "a text file, not an image";
                return nullptr;
            }
            if (ccd) {
                fs::path img = path;
                img.replace_extension(".img");
                auto sectors = open_named_image(img, "its image " + common::path_text(img.filename()), problem);
                if (!sectors) problem = "a CloneCD .ccd descriptor: " + problem;
                return sectors;
            }
            return open_cue_sheet(path, text, problem);
        }
    }
    NrgTrack track;
    uint64_t chunks_at = 0;
    switch (read_nrg(*file, track, chunks_at, problem)) {
        case NrgResult::damaged:
            return nullptr;
        case NrgResult::read: {
            std::string inner;
            auto view = probed_view(std::move(file), {track.start}, track.end, track.sector_size, 0, inner);
            if (!view) problem = "a Nero image: its data track at byte " + std::to_string(track.start) + ": " + inner;
            return view;
        }
        case NrgResult::not_nero:
            break;
    }
    return probed_view(std::move(file), {0}, size, sector_size_for_name(path), 0, problem);
}

// A file served out of an image: its extent of the image's sectors, read
// where it lies.
class ImageFile final : public common::InputFile {
  public:
    ImageFile(std::unique_ptr<common::InputFile> sectors, const IsoExtent& extent)
        : sectors_(std::move(sectors)), extent_(extent) {}

    size_t read(void* buffer, size_t count) override {
        if (position_ >= extent_.size) return 0;
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(count, extent_.size - position_));
        if (!sectors_->seek(extent_.offset + position_)) return 0;
        const size_t n = sectors_->read(buffer, wanted);
        position_ += n;
        return n;
    }
    bool seek(uint64_t position) override {
        position_ = position;
        return true;
    }
    uint64_t position() const override { return position_; }
    uint64_t size() const override { return extent_.size; }

  private:
    std::unique_ptr<common::InputFile> sectors_;
    IsoExtent extent_;
    uint64_t position_ = 0;
};

}  // namespace

std::unique_ptr<common::InputFile> open_image_sectors(const fs::path& image, std::string* problem) {
    std::string why;
    auto sectors = open_sectors(image, true, why);
    if (!sectors && problem != nullptr) *problem = why;
    return sectors;
}

std::unique_ptr<common::InputFile> open_image_file(const fs::path& image, const std::vector<std::string>& components,
                                                   std::string* problem) {
    std::string why;
    auto sectors = open_sectors(image, true, why);
    if (!sectors) {
        if (problem != nullptr) *problem = why;
        return nullptr;
    }
    const IsoLookup lookup = find_iso_file(*sectors, components);
    if (!lookup.file) {
        if (problem != nullptr) *problem = lookup.problem;
        return nullptr;
    }
    return std::make_unique<ImageFile>(std::move(sectors), *lookup.file);
}

}  // namespace converter

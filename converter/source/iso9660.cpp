#include "converter/source/iso9660.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "converter/source/source_path.h"

namespace converter {

namespace {

constexpr uint64_t kFirstDescriptorSector = 16;
// Far more descriptors than any image has; the list ends at its terminator.
constexpr uint64_t kMaxDescriptors = 64;
constexpr size_t kRecordHeaderSize = 33;
constexpr size_t kRootRecordOffset = 156;
// Continuation areas of one record's Rock Ridge entries, followed at most
// this often, and the longest Rock Ridge name taken.
constexpr int kMaxContinuations = 16;
constexpr size_t kMaxNameSize = 1024;
// The sectors one lookup may read beyond the image's: the root directory's
// first sector, read once for its SP entry and once with the directory.
constexpr uint64_t kExtraSectors = 1;
constexpr const char* kOverlapping = "the directories or Rock Ridge areas overlap";

constexpr uint8_t kFlagDirectory = 0x02;
constexpr uint8_t kFlagAssociated = 0x04;
constexpr uint8_t kFlagMultiExtent = 0x80;

using Sector = std::array<uint8_t, kIsoSectorSize>;

uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The failure of a lookup: the image cannot be read as far as the file.
struct Damaged {
    std::string problem;
};

// Positioned reads inside the image, with the budget of one lookup (see the
// header): the sectors read from the image, and the bytes of Rock Ridge
// continuation areas examined. Continuation areas are read through a cache of
// the sectors read for the last one, as a directory's areas often share one.
class Image {
  public:
    explicit Image(common::InputFile& sectors)
        : sectors_(sectors),
          size_(sectors.size()),
          sectors_left_(sectors_touched(0, size_) + kExtraSectors),
          area_bytes_left_(size_) {}

    bool holds(uint64_t offset, uint64_t count) const { return offset <= size_ && count <= size_ - offset; }

    // Whether the sectors of a range inside the image may still be read.
    bool affords(uint64_t offset, uint64_t count) const { return sectors_touched(offset, count) <= sectors_left_; }

    // A volume descriptor or a directory's sector.
    void read(uint64_t offset, uint8_t* out, size_t count, const char* what) {
        if (!holds(offset, count)) throw Damaged{std::string(what) + " lies past the end of the image"};
        take_sectors(offset, count);
        load(offset, out, count, what);
    }

    // A continuation area of at most one sector; valid until the next call.
    const uint8_t* read_area(uint64_t offset, size_t count, const char* what) {
        if (!holds(offset, count)) throw Damaged{std::string(what) + " lies past the end of the image"};
        if (count > area_bytes_left_) throw Damaged{kOverlapping};
        area_bytes_left_ -= count;
        if (offset < cache_offset_ || offset + count > cache_offset_ + cache_size_) {
            const uint64_t first = offset / kIsoSectorSize * kIsoSectorSize;
            const uint64_t end =
                std::min(size_, (offset + count + kIsoSectorSize - 1) / kIsoSectorSize * kIsoSectorSize);
            take_sectors(first, end - first);
            load(first, cache_.data(), static_cast<size_t>(end - first), what);
            cache_offset_ = first;
            cache_size_ = end - first;
        }
        return cache_.data() + (offset - cache_offset_);
    }

  private:
    static uint64_t sectors_touched(uint64_t offset, uint64_t count) {
        if (count == 0) return 0;
        return (offset + count - 1) / kIsoSectorSize - offset / kIsoSectorSize + 1;
    }

    void take_sectors(uint64_t offset, uint64_t count) {
        const uint64_t n = sectors_touched(offset, count);
        if (n > sectors_left_) throw Damaged{kOverlapping};
        sectors_left_ -= n;
    }

    void load(uint64_t offset, uint8_t* out, size_t count, const char* what) {
        if (!sectors_.seek(offset) || sectors_.read(out, count) != count) {
            throw Damaged{std::string(what) + " cannot be read"};
        }
    }

    common::InputFile& sectors_;
    uint64_t size_;
    uint64_t sectors_left_;
    uint64_t area_bytes_left_;
    std::array<uint8_t, 2 * kIsoSectorSize> cache_{};
    uint64_t cache_offset_ = 0;
    uint64_t cache_size_ = 0;
};

enum class Names { kIso, kRockRidge, kJoliet };

// One directory record, as the lookup needs it.
struct Entry {
    std::string name;
    bool directory = false;
    uint8_t flags = 0;
    uint8_t unit_size = 0;
    IsoExtent extent;
};

// A directory record's fields, checked against the record's own length.
struct RawRecord {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    size_t name_length = 0;
    size_t system_use = 0;  // offset of the system use area in the record
};

RawRecord parse_record(const uint8_t* bytes, size_t room) {
    RawRecord r;
    r.bytes = bytes;
    r.length = bytes[0];
    if (r.length < kRecordHeaderSize + 1 || r.length > room) throw Damaged{"a directory record has a wrong length"};
    r.name_length = bytes[32];
    if (r.name_length == 0 || kRecordHeaderSize + r.name_length > r.length) {
        throw Damaged{"a directory record's name runs past the record"};
    }
    r.system_use = kRecordHeaderSize + r.name_length + (r.name_length % 2 == 0 ? 1 : 0);
    if (r.system_use > r.length) r.system_use = r.length;
    return r;
}

bool is_self_or_parent(const RawRecord& r) {
    return r.name_length == 1 && (r.bytes[33] == 0 || r.bytes[33] == 1);
}

// A record's data: extended attribute blocks first, then the data length.
IsoExtent record_extent(const RawRecord& r) {
    const uint64_t start = (uint64_t{le32(r.bytes + 2)} + r.bytes[1]) * kIsoSectorSize;
    return {start, le32(r.bytes + 10)};
}

void append_utf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code >> 6));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | code >> 18));
        out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// A Joliet name: UCS-2 (with surrogate pairs) in big-endian order.
std::string joliet_name(const uint8_t* p, size_t length) {
    std::string name;
    for (size_t i = 0; i + 1 < length; i += 2) {
        uint32_t code = uint32_t{p[i]} << 8 | p[i + 1];
        if (code >= 0xD800 && code < 0xDC00 && i + 3 < length) {
            const uint32_t low = uint32_t{p[i + 2]} << 8 | p[i + 3];
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        append_utf8(name, code);
    }
    return name;
}

// The ISO 9660 and Joliet names carry a version, "TR1.TRI;1", and a name
// without extension keeps its dot, "README.;1": neither is part of the name a
// mounted CD shows.
std::string without_version_and_dot(std::string name) {
    const size_t semicolon = name.rfind(';');
    if (semicolon != std::string::npos) name.resize(semicolon);
    if (name.size() > 1 && name.back() == '.') name.pop_back();
    return name;
}

class Reader {
  public:
    Reader(common::InputFile& sectors, const std::vector<std::string>& components)
        : image_(sectors), components_(components) {}

    std::optional<IsoExtent> find() {
        read_descriptors();
        IsoExtent directory = names_ == Names::kJoliet ? joliet_root_ : root_;
        check_directory(directory, "the root directory");
        visited_.push_back(directory);
        for (size_t level = 0;; ++level) {
            const bool last = level + 1 == components_.size();
            const std::optional<Entry> entry = best_match(directory, components_[level], last);
            if (!entry) return std::nullopt;
            if (last) return served(*entry);
            check_directory(entry->extent, "directory " + entry->name);
            // The directories of a path are apart in a sound image; one that
            // overlaps a directory above it (or is one of them) would be read
            // again.
            for (const IsoExtent& above : visited_) {
                if (overlap(above, entry->extent)) throw Damaged{kOverlapping};
            }
            if (!image_.affords(entry->extent.offset, entry->extent.size)) throw Damaged{kOverlapping};
            visited_.push_back(entry->extent);
            directory = entry->extent;
        }
    }

  private:
    void read_descriptors() {
        bool primary = false;
        std::optional<IsoExtent> joliet;
        Sector sector{};
        for (uint64_t i = 0; i < kMaxDescriptors; ++i) {
            const uint64_t offset = (kFirstDescriptorSector + i) * kIsoSectorSize;
            if (!image_.holds(offset, kIsoSectorSize)) break;
            image_.read(offset, sector.data(), sector.size(), "a volume descriptor");
            if (std::string_view(reinterpret_cast<const char*>(sector.data() + 1), 5) != "CD001") break;
            const uint8_t type = sector[0];
            if (type == 255) break;
            if (type != 1 && type != 2) continue;
            if (le16(sector.data() + 128) != kIsoSectorSize) continue;
            const RawRecord root = parse_record(sector.data() + kRootRecordOffset, 34);
            if ((root.bytes[25] & kFlagDirectory) == 0) continue;
            if (type == 1 && !primary) {
                primary = true;
                root_ = record_extent(root);
            } else if (type == 2 && !joliet && sector[88] == '%' && sector[89] == '/' &&
                       (sector[90] == '@' || sector[90] == 'C' || sector[90] == 'E')) {
                joliet = record_extent(root);
            }
        }
        if (!primary) throw Damaged{"no ISO 9660 primary volume descriptor"};
        names_ = Names::kIso;
        if (has_rock_ridge()) {
            names_ = Names::kRockRidge;
        } else if (joliet) {
            names_ = Names::kJoliet;
            joliet_root_ = *joliet;
        }
    }

    // The first record of the root directory, ".", begins its system use area
    // with an SP entry when the tree carries Rock Ridge records; its last byte
    // is how many bytes to skip at the start of every other system use area.
    bool has_rock_ridge() {
        check_directory(root_, "the root directory");
        if (root_.size == 0) return false;
        Sector sector{};
        const size_t room = static_cast<size_t>(std::min<uint64_t>(kIsoSectorSize, root_.size));
        image_.read(root_.offset, sector.data(), room, "the root directory");
        const RawRecord self = parse_record(sector.data(), room);
        const uint8_t* area = self.bytes + self.system_use;
        const size_t area_size = self.length - self.system_use;
        if (area_size < 7 || area[0] != 'S' || area[1] != 'P' || area[2] < 7 || area[4] != 0xBE || area[5] != 0xEF) {
            return false;
        }
        susp_skip_ = area[6];
        return true;
    }

    void check_directory(const IsoExtent& extent, const std::string& what) {
        if (!image_.holds(extent.offset, extent.size)) throw Damaged{what + " lies past the end of the image"};
    }

    IsoExtent served(const Entry& entry) {
        if ((entry.flags & kFlagMultiExtent) != 0) throw Damaged{entry.name + " is spread over several extents"};
        if (entry.unit_size != 0) throw Damaged{entry.name + " is interleaved"};
        if (!image_.holds(entry.extent.offset, entry.extent.size)) {
            throw Damaged{entry.name + " lies past the end of the image"};
        }
        return entry.extent;
    }

    static bool overlap(const IsoExtent& a, const IsoExtent& b) {
        return a.size > 0 && b.size > 0 && a.offset < b.offset + b.size && b.offset < a.offset + a.size;
    }

    // Whether `candidate` goes before `best` for `component`: an exact name
    // first, else the first in name order; records of one name keep their
    // order in the directory.
    static bool better(const Entry& candidate, const Entry& best, const std::string& component) {
        const bool candidate_exact = candidate.name == component;
        const bool best_exact = best.name == component;
        if (candidate_exact != best_exact) return candidate_exact;
        return !candidate_exact && candidate.name < best.name;
    }

    // The record of `directory` that `component` names: a directory, or for
    // the last component a file. One pass over the directory keeps the best
    // record so far only. Records do not cross a sector; a zero length byte
    // ends the records of a sector.
    std::optional<Entry> best_match(const IsoExtent& directory, const std::string& component, bool last) {
        std::optional<Entry> best;
        Entry entry;
        Sector sector{};
        for (uint64_t done = 0; done < directory.size; done += kIsoSectorSize) {
            const size_t room = static_cast<size_t>(std::min<uint64_t>(kIsoSectorSize, directory.size - done));
            image_.read(directory.offset + done, sector.data(), room, "a directory");
            for (size_t at = 0; at < room && sector[at] != 0;) {
                const RawRecord record = parse_record(sector.data() + at, room - at);
                at += record.length;
                if (is_self_or_parent(record)) continue;
                entry.flags = record.bytes[25];
                if ((entry.flags & kFlagAssociated) != 0) continue;
                entry.directory = (entry.flags & kFlagDirectory) != 0;
                if (entry.directory == last) continue;
                if (!name_of(record, entry.name)) continue;
                if (entry.name != component && !component_matches(entry.name, component, last)) continue;
                if (best && !better(entry, *best, component)) continue;
                entry.unit_size = record.bytes[26];
                entry.extent = record_extent(record);
                best = entry;
            }
        }
        return best;
    }

    // False for a record that stands for "." or ".." after all (Rock Ridge
    // may say so).
    bool name_of(const RawRecord& record, std::string& name) {
        const uint8_t* id = record.bytes + kRecordHeaderSize;
        if (names_ == Names::kJoliet) {
            name = without_version_and_dot(joliet_name(id, record.name_length));
            return true;
        }
        if (names_ == Names::kRockRidge) {
            bool special = false;
            if (rock_ridge_name(record, name, special)) return !special;
        }
        name = without_version_and_dot(std::string(reinterpret_cast<const char*>(id), record.name_length));
        return true;
    }

    // The NM entries of a record's system use area and of its continuation
    // areas (CE), joined; false when there is none.
    bool rock_ridge_name(const RawRecord& record, std::string& name, bool& special) {
        name.clear();
        bool found = false;
        const uint8_t* area = record.bytes + record.system_use;
        size_t area_size = record.length - record.system_use;
        if (area_size < susp_skip_) return false;
        area += susp_skip_;
        area_size -= susp_skip_;
        // The continuation areas this record's chain has read: one met again
        // ends the chain.
        std::array<uint64_t, kMaxContinuations> seen{};
        for (int hops = 0;; ++hops) {
            std::optional<std::pair<uint64_t, uint32_t>> next;
            for (size_t at = 0; at + 4 <= area_size;) {
                const uint8_t* e = area + at;
                const size_t length = e[2];
                if (length < 4 || length > area_size - at) break;
                at += length;
                if (e[0] == 'S' && e[1] == 'T') break;
                if (e[0] == 'N' && e[1] == 'M' && length >= 5) {
                    found = true;
                    if ((e[4] & 0x06) != 0) special = true;
                    if (name.size() + (length - 5) > kMaxNameSize) throw Damaged{"a Rock Ridge name is too long"};
                    name.append(reinterpret_cast<const char*>(e + 5), length - 5);
                } else if (e[0] == 'C' && e[1] == 'E' && length >= 28) {
                    next = {{uint64_t{le32(e + 4)} * kIsoSectorSize + le32(e + 12), le32(e + 20)}};
                }
            }
            if (!next || next->second == 0 || hops == kMaxContinuations) break;
            if (std::find(seen.begin(), seen.begin() + hops, next->first) != seen.begin() + hops) break;
            seen[static_cast<size_t>(hops)] = next->first;
            if (next->second > kIsoSectorSize) throw Damaged{"a Rock Ridge continuation area is too long"};
            area = image_.read_area(next->first, next->second, "a Rock Ridge continuation area");
            area_size = next->second;
        }
        return found;
    }

    Image image_;
    const std::vector<std::string>& components_;
    Names names_ = Names::kIso;
    IsoExtent root_;
    IsoExtent joliet_root_;
    size_t susp_skip_ = 0;
    // The root and the directories below it that the path has passed through:
    // one per component at most.
    std::vector<IsoExtent> visited_;
};

}  // namespace

IsoLookup find_iso_file(common::InputFile& sectors, const std::vector<std::string>& components) {
    IsoLookup lookup;
    if (components.empty()) {
        lookup.problem = "no file named";
        return lookup;
    }
    try {
        Reader reader(sectors, components);
        lookup.file = reader.find();
        if (!lookup.file) lookup.problem = "no such file in the image";
    } catch (const Damaged& damaged) {
        lookup.problem = damaged.problem;
    }
    return lookup;
}

}  // namespace converter

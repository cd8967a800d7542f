#include "converter/source/iso9660.h"

#include <algorithm>
#include <array>
#include <set>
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

// Positioned reads of whole ranges inside the image.
class Image {
  public:
    explicit Image(common::InputFile& sectors) : sectors_(sectors), size_(sectors.size()) {}

    bool holds(uint64_t offset, uint64_t count) const { return offset <= size_ && count <= size_ - offset; }

    void read(uint64_t offset, uint8_t* out, size_t count, const char* what) {
        if (!holds(offset, count)) throw Damaged{std::string(what) + " lies past the end of the image"};
        if (!sectors_.seek(offset) || sectors_.read(out, count) != count) {
            throw Damaged{std::string(what) + " cannot be read"};
        }
    }

  private:
    common::InputFile& sectors_;
    uint64_t size_;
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
        if (names_ == Names::kJoliet) return search(joliet_root_, 0);
        return search(root_, 0);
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

    // The file (at the last level) or the directory the components from
    // `level` on name, below `directory`.
    std::optional<IsoExtent> search(const IsoExtent& directory, size_t level) {
        const bool last = level + 1 == components_.size();
        std::vector<Entry> matches = list(directory, components_[level], last);
        std::stable_sort(matches.begin(), matches.end(), [&](const Entry& a, const Entry& b) {
            const bool a_exact = a.name == components_[level];
            const bool b_exact = b.name == components_[level];
            if (a_exact != b_exact) return a_exact;
            return a.name < b.name;
        });
        for (const Entry& entry : matches) {
            if (last) return served(entry);
            check_directory(entry.extent, "directory " + entry.name);
            // A directory reached twice on one level (two records of one
            // extent, or a damaged image pointing back) is searched once.
            if (!searched_.insert({level + 1, entry.extent.offset}).second) continue;
            if (auto found = search(entry.extent, level + 1)) return found;
        }
        return std::nullopt;
    }

    IsoExtent served(const Entry& entry) {
        if ((entry.flags & kFlagMultiExtent) != 0) throw Damaged{entry.name + " is spread over several extents"};
        if (entry.unit_size != 0) throw Damaged{entry.name + " is interleaved"};
        if (!image_.holds(entry.extent.offset, entry.extent.size)) {
            throw Damaged{entry.name + " lies past the end of the image"};
        }
        return entry.extent;
    }

    // The records of `directory` that match `component`: directories, or
    // for the last component files. Records do not cross a sector; a zero
    // length byte ends the records of a sector.
    std::vector<Entry> list(const IsoExtent& directory, const std::string& component, bool last) {
        std::vector<Entry> matches;
        Sector sector{};
        for (uint64_t done = 0; done < directory.size; done += kIsoSectorSize) {
            const size_t room = static_cast<size_t>(std::min<uint64_t>(kIsoSectorSize, directory.size - done));
            image_.read(directory.offset + done, sector.data(), room, "a directory");
            for (size_t at = 0; at < room && sector[at] != 0;) {
                const RawRecord record = parse_record(sector.data() + at, room - at);
                at += record.length;
                if (is_self_or_parent(record)) continue;
                Entry entry;
                entry.flags = record.bytes[25];
                if ((entry.flags & kFlagAssociated) != 0) continue;
                entry.directory = (entry.flags & kFlagDirectory) != 0;
                if (entry.directory == last) continue;
                if (!name_of(record, entry.name)) continue;
                if (entry.name != component && !component_matches(entry.name, component, last)) continue;
                entry.unit_size = record.bytes[26];
                entry.extent = record_extent(record);
                matches.push_back(std::move(entry));
            }
        }
        return matches;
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
        std::vector<uint8_t> continuation;
        const uint8_t* area = record.bytes + record.system_use;
        size_t area_size = record.length - record.system_use;
        if (area_size < susp_skip_) return false;
        area += susp_skip_;
        area_size -= susp_skip_;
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
            if (!next || hops == kMaxContinuations) break;
            if (next->second > kIsoSectorSize) throw Damaged{"a Rock Ridge continuation area is too long"};
            continuation.resize(next->second);
            image_.read(next->first, continuation.data(), continuation.size(), "a Rock Ridge continuation area");
            area = continuation.data();
            area_size = continuation.size();
        }
        return found;
    }

    Image image_;
    const std::vector<std::string>& components_;
    Names names_ = Names::kIso;
    IsoExtent root_;
    IsoExtent joliet_root_;
    size_t susp_skip_ = 0;
    std::set<std::pair<size_t, uint64_t>> searched_;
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

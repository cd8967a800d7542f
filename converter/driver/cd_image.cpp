#include "converter/driver/cd_image.h"

#include "common/error.h"

#if DRAVOSK_HAVE_LIBARCHIVE

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "common/system.h"
#include "converter/driver/source_path.h"

namespace converter {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kUserDataSize = 2048;
constexpr uint64_t kRawSectorSize = 2352;
constexpr std::array<uint8_t, 12> kSyncPattern = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// A cue sheet is a short text; anything longer is taken for an image.
constexpr uint64_t kMaxCueSheetSize = 64 * 1024;
constexpr size_t kSectorsPerRead = 32;

// The 2048-byte user data of an image's sectors, one after another: the ISO
// 9660 file system as the reader sees it. A cooked image is its own user data;
// a raw sector holds it after its sync pattern and header (and, in mode 2, the
// subheader). A raw image cut inside a sector keeps the user data it has.
class SectorView final : public common::InputFile {
  public:
    SectorView(std::unique_ptr<common::InputFile> file, uint64_t sector_size, uint64_t data_offset)
        : file_(std::move(file)), sector_size_(sector_size), data_offset_(data_offset) {
        const uint64_t file_size = file_->size();
        const uint64_t rest = file_size % sector_size_;
        size_ = file_size / sector_size_ * kUserDataSize;
        if (rest > data_offset_) size_ += std::min(rest - data_offset_, kUserDataSize);
    }

    size_t read(void* buffer, size_t count) override {
        auto* out = static_cast<uint8_t*>(buffer);
        size_t done = 0;
        while (done < count && position_ < size_) {
            const uint64_t sector = position_ / kUserDataSize;
            const uint64_t within = position_ % kUserDataSize;
            // A cooked image is read in one piece; a raw one sector by sector.
            const uint64_t in_piece = sector_size_ == kUserDataSize ? size_ - position_ : kUserDataSize - within;
            const uint64_t wanted = std::min({static_cast<uint64_t>(count - done), in_piece, size_ - position_});
            if (!file_->seek(sector * sector_size_ + data_offset_ + within)) break;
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
    uint64_t sector_size_;
    uint64_t data_offset_;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
};

// What libarchive reads the file system through: the view, in pieces of a
// few sectors.
struct ArchiveSource {
    common::InputFile& view;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kSectorsPerRead * kUserDataSize);
};

la_ssize_t read_callback(struct archive*, void* data, const void** block) {
    auto& source = *static_cast<ArchiveSource*>(data);
    *block = source.buffer.data();
    return static_cast<la_ssize_t>(source.view.read(source.buffer.data(), source.buffer.size()));
}

// Skipping the data of the files before the one wanted moves past it
// without reading it.
la_int64_t skip_callback(struct archive*, void* data, la_int64_t request) {
    auto& view = static_cast<ArchiveSource*>(data)->view;
    if (request <= 0 || view.position() >= view.size()) return 0;
    const uint64_t n = std::min(static_cast<uint64_t>(request), view.size() - view.position());
    view.seek(view.position() + n);
    return static_cast<la_int64_t>(n);
}

bool is_text(const std::vector<uint8_t>& bytes) {
    return std::find(bytes.begin(), bytes.end(), uint8_t{0}) == bytes.end();
}

constexpr std::string_view kBlanks = " \t\r";

bool is_blank(char c) {
    return kBlanks.find(c) != std::string_view::npos;
}

std::string_view without_leading_blanks(std::string_view text) {
    const size_t start = text.find_first_not_of(kBlanks);
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

// The file name of the first FILE line: FILE "name.bin" BINARY, the name
// quoted or a single word.
std::optional<std::string> cue_file_name(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty()) {
        const size_t line_end = std::min(text.find('\n'), text.size());
        std::string_view line = without_leading_blanks(text.substr(0, line_end));
        text.remove_prefix(std::min(line_end + 1, text.size()));
        if (line.size() < 5 || !component_matches(line.substr(0, 4), "FILE", false) || !is_blank(line[4])) continue;
        line = without_leading_blanks(line.substr(5));
        std::string_view name;
        if (!line.empty() && line.front() == '"') {
            const size_t quote = line.find('"', 1);
            if (quote == std::string_view::npos) return std::nullopt;
            name = line.substr(1, quote - 1);
        } else {
            name = line.substr(0, std::min(line.find_first_of(kBlanks), line.size()));
        }
        if (name.empty()) return std::nullopt;
        return std::string(name);
    }
    return std::nullopt;
}

// The image a cue sheet names, beside the cue sheet unless the name is
// absolute; a name that differs from the file's only in case is accepted.
std::optional<fs::path> cue_target(const fs::path& cue, const std::string& name) {
    const fs::path named = common::path_from_text(name);
    const fs::path target = named.is_absolute() ? named : cue.parent_path() / named;
    std::error_code error;
    if (fs::is_regular_file(target, error)) return target;
    const fs::path directory = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const std::string wanted = common::path_text(target.filename());
    std::vector<fs::path> matches;
    fs::directory_iterator it(directory, error);
    if (error) return std::nullopt;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) return std::nullopt;
        if (component_matches(common::path_text(it->path().filename()), wanted, false)) matches.push_back(it->path());
    }
    std::sort(matches.begin(), matches.end());
    for (const fs::path& match : matches) {
        if (fs::is_regular_file(match, error)) return match;
    }
    return std::nullopt;
}

// A raw sector begins with the sync pattern and gives its mode in byte 15. A
// cue sheet is followed to the image it names, once.
std::unique_ptr<common::InputFile> open_sectors(const fs::path& path, bool follow_cue) {
    auto file = common::open_disk_file(common::path_text(path));
    if (!file) return nullptr;
    std::array<uint8_t, 24> head{};
    const size_t head_size = file->read(head.data(), head.size());
    if (head_size >= 16 && std::equal(kSyncPattern.begin(), kSyncPattern.end(), head.begin())) {
        if (head[15] == 1) return std::make_unique<SectorView>(std::move(file), kRawSectorSize, 16);
        if (head[15] == 2) return std::make_unique<SectorView>(std::move(file), kRawSectorSize, 24);
        return nullptr;
    }
    if (file->size() <= kMaxCueSheetSize) {
        std::vector<uint8_t> bytes(static_cast<size_t>(file->size()));
        file->seek(0);
        if (file->read(bytes.data(), bytes.size()) != bytes.size()) return nullptr;
        if (is_text(bytes)) {
            if (!follow_cue) return nullptr;
            const auto name =
                cue_file_name(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            if (!name) return nullptr;
            const auto target = cue_target(path, *name);
            if (!target) return nullptr;
            return open_sectors(*target, false);
        }
    }
    return std::make_unique<SectorView>(std::move(file), kUserDataSize, 0);
}

// One pass over the ISO 9660 file system of a view.
class IsoReader {
  public:
    explicit IsoReader(common::InputFile& view) : source_{view}, archive_(archive_read_new()) {
        view.seek(0);
        if (archive_ == nullptr) return;
        archive_read_support_format_iso9660(archive_);
        archive_read_set_callback_data(archive_, &source_);
        archive_read_set_read_callback(archive_, read_callback);
        archive_read_set_skip_callback(archive_, skip_callback);
        open_ = archive_read_open1(archive_) == ARCHIVE_OK;
    }
    ~IsoReader() {
        if (archive_ != nullptr) archive_read_free(archive_);
    }
    IsoReader(const IsoReader&) = delete;
    IsoReader& operator=(const IsoReader&) = delete;

    // The next entry; nullptr at the end of the file system or where it is
    // damaged.
    struct archive_entry* next() {
        if (!open_) return nullptr;
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(archive_, &entry);
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            open_ = false;
            return nullptr;
        }
        return entry;
    }

    // The data of the current entry, at most max_size bytes of it.
    std::optional<std::vector<uint8_t>> data(struct archive_entry* entry, uint64_t max_size) {
        const bool size_known = archive_entry_size_is_set(entry) != 0;
        const int64_t size = archive_entry_size(entry);
        if (size_known && (size < 0 || static_cast<uint64_t>(size) > max_size)) return std::nullopt;
        std::vector<uint8_t> bytes;
        if (size_known) bytes.reserve(static_cast<size_t>(size));
        std::array<uint8_t, 16384> chunk{};
        for (;;) {
            const la_ssize_t n = archive_read_data(archive_, chunk.data(), chunk.size());
            if (n < 0) return std::nullopt;
            if (n == 0) break;
            if (static_cast<uint64_t>(n) > max_size - bytes.size()) return std::nullopt;
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
        }
        if (size_known && bytes.size() != static_cast<uint64_t>(size)) return std::nullopt;
        return bytes;
    }

  private:
    ArchiveSource source_;
    struct archive* archive_;
    bool open_ = false;
};

// An entry's path as its components; a leading "/" or "./" is no part of it.
std::vector<std::string_view> entry_components(std::string_view pathname) {
    std::vector<std::string_view> components;
    size_t start = 0;
    while (start <= pathname.size()) {
        size_t end = pathname.find('/', start);
        if (end == std::string_view::npos) end = pathname.size();
        const std::string_view component = pathname.substr(start, end - start);
        if (!component.empty() && component != ".") components.push_back(component);
        start = end + 1;
    }
    return components;
}

enum class Match { kNone, kIgnoringCase, kExact };

Match match_path(std::string_view pathname, const std::vector<std::string>& components) {
    const std::vector<std::string_view> names = entry_components(pathname);
    if (names.size() != components.size()) return Match::kNone;
    bool exact = true;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!component_matches(names[i], components[i], i + 1 == names.size())) return Match::kNone;
        exact = exact && names[i] == components[i];
    }
    return exact ? Match::kExact : Match::kIgnoringCase;
}

const char* entry_pathname(struct archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    return name != nullptr ? name : archive_entry_pathname_utf8(entry);
}

}  // namespace

std::unique_ptr<common::InputFile> open_image_sectors(const fs::path& image) {
    return open_sectors(image, true);
}

std::unique_ptr<common::InputFile> open_image_file(const fs::path& image, const std::vector<std::string>& components,
                                                   uint64_t max_size) {
    auto view = open_image_sectors(image);
    if (!view || components.empty()) return nullptr;

    // First pass: choose the entry, as a directory lookup would (an exact
    // match wins, else the first name in order), and find the entry that
    // holds its data: a file stored twice under one extent comes out as a
    // regular file and then hard links to it.
    std::optional<size_t> data_index;
    std::string chosen;
    Match chosen_match = Match::kNone;
    {
        std::unordered_map<std::string, size_t> regular_files;
        IsoReader reader(*view);
        size_t index = 0;
        for (struct archive_entry* entry = reader.next(); entry != nullptr; entry = reader.next(), ++index) {
            const char* pathname = entry_pathname(entry);
            if (pathname == nullptr) continue;
            const char* hardlink = archive_entry_hardlink(entry);
            std::optional<size_t> holder;
            if (hardlink != nullptr) {
                const auto target = regular_files.find(hardlink);
                if (target != regular_files.end()) holder = target->second;
            } else if (archive_entry_filetype(entry) == AE_IFREG) {
                regular_files.emplace(pathname, index);
                holder = index;
            }
            if (!holder) continue;
            const Match match = match_path(pathname, components);
            if (match == Match::kNone) continue;
            const bool better = match > chosen_match || (match == chosen_match && pathname < chosen);
            if (!better) continue;
            chosen = pathname;
            chosen_match = match;
            data_index = holder;
        }
    }
    if (!data_index) return nullptr;

    IsoReader reader(*view);
    struct archive_entry* entry = reader.next();
    for (size_t index = 0; entry != nullptr && index < *data_index; ++index) {
        entry = reader.next();
    }
    if (entry == nullptr) return nullptr;
    auto bytes = reader.data(entry, max_size);
    if (!bytes) return nullptr;
    return std::make_unique<common::MemoryInputFile>(std::move(*bytes));
}

}  // namespace converter

#else

namespace converter {

namespace {

[[noreturn]] void fail_without_image_support() {
    common::fail("Error : CD images need a build with libarchive.\n");
}

}  // namespace

std::unique_ptr<common::InputFile> open_image_sectors(const std::filesystem::path&) {
    fail_without_image_support();
}

std::unique_ptr<common::InputFile> open_image_file(const std::filesystem::path&, const std::vector<std::string>&,
                                                   uint64_t) {
    fail_without_image_support();
}

}  // namespace converter

#endif

#include "converter/source/cd_image.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <system_error>

#include "common/system.h"
#include "converter/source/iso9660.h"
#include "converter/source/source_path.h"

namespace converter {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kUserDataSize = kIsoSectorSize;
constexpr uint64_t kRawSectorSize = 2352;
constexpr std::array<uint8_t, 12> kSyncPattern = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// A cue sheet is a short text; anything longer is taken for an image.
constexpr uint64_t kMaxCueSheetSize = 64 * 1024;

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

std::unique_ptr<common::InputFile> open_image_sectors(const fs::path& image) {
    return open_sectors(image, true);
}

std::unique_ptr<common::InputFile> open_image_file(const fs::path& image, const std::vector<std::string>& components,
                                                   std::string* problem) {
    auto sectors = open_image_sectors(image);
    if (!sectors) {
        if (problem != nullptr) *problem = "neither a CD image nor a cue sheet naming one";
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

#include "tests/converter/source/crafted_iso.h"

#include <algorithm>
#include <cstring>

namespace image_test {

namespace {

constexpr size_t kSector = 2048;
constexpr uint32_t kRootSector = 18;

void put_both(std::vector<uint8_t>& out, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
        out[at + 2 * bytes - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// A directory record: length, extended attribute length, extent and data
// length in both byte orders, flags at 25, name length at 32, the name, a pad
// byte after a name of even length, then the system use area.
std::vector<uint8_t> record(const std::string& name, uint32_t sector, uint32_t size, bool directory,
                            const std::vector<uint8_t>& system_use = {}) {
    size_t length = 33 + name.size() + (name.size() % 2 == 0 ? 1 : 0) + system_use.size();
    length += length % 2;
    std::vector<uint8_t> r(length, 0);
    r[0] = static_cast<uint8_t>(length);
    put_both(r, 2, sector, 4);
    put_both(r, 10, size, 4);
    r[25] = directory ? 0x02 : 0x00;
    put_both(r, 28, 1, 2);
    r[32] = static_cast<uint8_t>(name.size());
    std::memcpy(&r[33], name.data(), name.size());
    std::copy(system_use.begin(), system_use.end(), r.begin() + 33 + name.size() + (name.size() % 2 == 0 ? 1 : 0));
    return r;
}

std::vector<uint8_t> nm_entry(const std::string& name) {
    std::vector<uint8_t> e(5 + name.size(), 0);
    e[0] = 'N';
    e[1] = 'M';
    e[2] = static_cast<uint8_t>(e.size());
    e[3] = 1;
    std::copy(name.begin(), name.end(), e.begin() + 5);
    return e;
}

// A CE entry: the area's sector, its offset in it and its length, each in
// both byte orders.
std::vector<uint8_t> ce_entry(uint32_t sector, uint32_t offset, uint32_t length) {
    std::vector<uint8_t> e(28, 0);
    e[0] = 'C';
    e[1] = 'E';
    e[2] = 28;
    e[3] = 1;
    put_both(e, 4, sector, 4);
    put_both(e, 12, offset, 4);
    put_both(e, 20, length, 4);
    return e;
}

std::vector<uint8_t> sp_entry() {
    return {'S', 'P', 7, 1, 0xBE, 0xEF, 0};
}

// Puts records one after another from a sector on, none crossing a sector.
class RecordWriter {
  public:
    RecordWriter(std::vector<uint8_t>& image, uint32_t first) : image_(image), first_(first), at_(first * kSector) {}
    void add(const std::vector<uint8_t>& r) {
        if (at_ % kSector + r.size() > kSector) at_ = (at_ / kSector + 1) * kSector;
        std::copy(r.begin(), r.end(), image_.begin() + static_cast<std::ptrdiff_t>(at_));
        at_ += r.size();
    }
    // Sectors begun so far.
    uint32_t sectors() const { return static_cast<uint32_t>((at_ + kSector - 1) / kSector - first_); }

  private:
    std::vector<uint8_t>& image_;
    size_t first_;
    size_t at_;
};

// Sectors 16 and 17: the primary volume descriptor with its root record, and
// the terminator.
void put_descriptors(std::vector<uint8_t>& image, uint32_t root_sectors) {
    uint8_t* pvd = &image[16 * kSector];
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    put_both(image, 16 * kSector + 80, static_cast<uint32_t>(image.size() / kSector), 4);
    put_both(image, 16 * kSector + 128, kSector, 2);
    const std::vector<uint8_t> root = record(std::string(1, '\0'), kRootSector, root_sectors * kSector, true);
    std::copy(root.begin(), root.end(), image.begin() + 16 * kSector + 156);
    uint8_t* end = &image[17 * kSector];
    end[0] = 255;
    std::memcpy(end + 1, "CD001", 5);
    end[6] = 1;
}

}  // namespace

CraftedImage crafted_image(Crafted kind, uint64_t size) {
    const auto sectors = static_cast<uint32_t>(std::max<uint64_t>(size / kSector, kRootSector + 8));
    CraftedImage crafted;
    crafted.bytes.assign(size_t{sectors} * kSector, 0);
    crafted.path = {"SIMDATA", "MISC", "TR1.TRI"};
    const uint32_t root_sectors = sectors - kRootSector;
    RecordWriter root(crafted.bytes, kRootSector);
    const auto self_and_parent = [](RecordWriter& dir, uint32_t self, uint32_t parent, uint32_t dir_sectors, bool sp) {
        dir.add(
            record(std::string(1, '\0'), self, dir_sectors * kSector, true, sp ? sp_entry() : std::vector<uint8_t>{}));
        dir.add(record(std::string(1, '\1'), parent, dir_sectors * kSector, true));
    };
    switch (kind) {
        case Crafted::kSound: {
            // The root, SIMDATA and MISC take a quarter of the image each, the
            // continuation areas of the root's records the last quarter: one
            // 64-byte area per record, in record order.
            const uint32_t quarter = root_sectors / 4;
            const uint32_t simdata = kRootSector + quarter;
            const uint32_t misc = simdata + quarter;
            const uint32_t areas = misc + quarter;
            const uint32_t tri = sectors - 1;
            uint32_t next_area = areas * kSector;
            const auto continued = [&](const std::string& name) {
                std::vector<uint8_t> use = nm_entry(name);
                const std::vector<uint8_t> ce = ce_entry(next_area / kSector, next_area % kSector, 64);
                use.insert(use.end(), ce.begin(), ce.end());
                const std::vector<uint8_t> area = nm_entry("");
                std::copy(area.begin(), area.end(), crafted.bytes.begin() + next_area);
                next_area += 64;
                return use;
            };
            self_and_parent(root, kRootSector, kRootSector, quarter, true);
            for (uint32_t i = 0; root.sectors() < quarter - 1; ++i) {
                const std::string name = "F" + std::to_string(i);
                root.add(record(name + ".;1", tri, 10, false, continued(name)));
            }
            root.add(record("SIMDATA", simdata, quarter * kSector, true, continued("SIMDATA")));
            RecordWriter simdata_dir(crafted.bytes, simdata);
            self_and_parent(simdata_dir, simdata, kRootSector, quarter, false);
            simdata_dir.add(record("MISC", misc, quarter * kSector, true, nm_entry("MISC")));
            RecordWriter misc_dir(crafted.bytes, misc);
            self_and_parent(misc_dir, misc, simdata, quarter, false);
            misc_dir.add(record("TR1.TRI;1", tri, 10, false, nm_entry("TR1.TRI")));
            put_descriptors(crafted.bytes, quarter);
            crafted.found = true;
            return crafted;
        }
        case Crafted::kManyStarts:
        case Crafted::kManyStartsSelfContinued: {
            const bool rock_ridge = kind == Crafted::kManyStartsSelfContinued;
            self_and_parent(root, kRootSector, kRootSector, root_sectors, rock_ridge);
            // The area in the last sector, whose CE entry points to itself; the
            // sector begins with a zero, so that it holds no directory record.
            const uint32_t last = sectors - 1;
            const std::vector<uint8_t> self = ce_entry(last, 100, 28);
            std::copy(self.begin(), self.end(), crafted.bytes.begin() + size_t{last} * kSector + 100);
            for (uint32_t start = kRootSector + 1; root.sectors() < root_sectors - 1;
                 start = start + 1 < last ? start + 1 : kRootSector + 1) {
                std::vector<uint8_t> use;
                if (rock_ridge) {
                    use = nm_entry("SIMDATA");
                    use.insert(use.end(), self.begin(), self.end());
                }
                root.add(record("SIMDATA", start, (sectors - start) * kSector, true, use));
            }
            break;
        }
        case Crafted::kContainsItself:
            self_and_parent(root, kRootSector, kRootSector, root_sectors, false);
            root.add(record("SIMDATA", kRootSector, root_sectors * kSector, true));
            root.add(record("MISC", kRootSector, root_sectors * kSector, true));
            crafted.path = {"SIMDATA", "SIMDATA", "MISC", "MISC", "TR1.TRI"};
            break;
    }
    put_descriptors(crafted.bytes, root_sectors);
    return crafted;
}

size_t CountingInputFile::read(void* buffer, size_t count) {
    const uint64_t at = file_.position();
    const size_t n = file_.read(buffer, count);
    if (n > 0) sectors_read += (at + n - 1) / kSector - at / kSector + 1;
    bytes_read += n;
    return n;
}

}  // namespace image_test

// ISO 9660 images crafted in code, for the image reader's tests and benchmark:
// a sound tree, and hostile ones that would make a lookup read the image over
// and over (many records of one name at other starts, Rock Ridge continuation
// areas that point to themselves, directories that contain themselves).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/input_file.h"

namespace image_test {

enum class Crafted {
    // SIMDATA/MISC/TR1.TRI among many other files, with Rock Ridge names and
    // a continuation area for each record.
    kSound,
    // The root fills the image with directory records all named SIMDATA, each
    // starting at another sector and reaching to the end of the image.
    kManyStarts,
    // As kManyStarts, with Rock Ridge names, and every record's continuation
    // entry leading to an area whose continuation entry points to itself.
    kManyStartsSelfContinued,
    // The root holds SIMDATA and MISC, both the root's own extent.
    kContainsItself,
};

// Every kind, with a few words for what it is.
struct CraftedKind {
    Crafted kind;
    const char* name;
};
inline constexpr CraftedKind kCraftedKinds[] = {
    {Crafted::kSound, "sound tree, a continuation area per record"},
    {Crafted::kManyStarts, "records of one name at every start"},
    {Crafted::kManyStartsSelfContinued, "the same, continued by areas pointing to themselves"},
    {Crafted::kContainsItself, "directories that contain themselves"},
};

struct CraftedImage {
    std::vector<uint8_t> bytes;
    std::vector<std::string> path;  // the components looked up
    bool found = false;             // whether the lookup finds a file
};

// An image of about `size` bytes (at least a few sectors).
CraftedImage crafted_image(Crafted kind, uint64_t size);

// An image in memory that counts what is read from it.
class CountingInputFile final : public common::InputFile {
  public:
    explicit CountingInputFile(std::vector<uint8_t> bytes) : file_(std::move(bytes)) {}
    size_t read(void* buffer, size_t count) override;
    bool seek(uint64_t position) override { return file_.seek(position); }
    uint64_t position() const override { return file_.position(); }
    uint64_t size() const override { return file_.size(); }

    uint64_t sectors_read = 0;  // 2048-byte sectors touched by the reads
    uint64_t bytes_read = 0;

  private:
    common::MemoryInputFile file_;
};

}  // namespace image_test

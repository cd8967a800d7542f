// A FAM file of arbitrary bytes through the directory, the texture sizes and
// the whole FSH writing. The input starts with 34 bytes that make the track's
// texture slots: the track number, max_texture_id, and two bits per id for the
// sides that use it; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/byte_sink.h"
#include "common/error.h"
#include "common/input_file.h"
#include "converter/fsh/fam_reader.h"
#include "converter/fsh/fsh_writer.h"

namespace {
constexpr size_t kConfigSize = 34;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kConfigSize) return 0;
    auto state = std::make_unique<converter::ConverterState>();
    const int32_t track = data[0] % 4 + 1;
    auto& slots = state->slots;
    slots.max_texture_id = data[1] % 128;
    slots.next_slot = converter::kFirstSlot;
    for (int32_t id = 0; id <= slots.max_texture_id; ++id) {
        const int bits = (data[2 + id / 4] >> (2 * (id % 4))) & 3;
        if (bits & 1) {
            slots.slots_lanes_0_4[id] = slots.next_slot;
            slots.next_slot += converter::kSlotStride;
        }
        if (bits & 2) {
            slots.slots_lanes_5_9[id] = slots.next_slot;
            slots.next_slot += converter::kSlotStride;
        }
    }
    common::MemoryInputFile fam(std::vector<uint8_t>(data + kConfigSize, data + size));
    try {
        converter::read_fam_directory(*state, fam);
        converter::read_texture_sizes(*state, fam);
        common::MemorySink fsh;
        converter::write_fsh(*state, fam, fsh, track);
        if (fsh.bytes.size() != static_cast<size_t>(state->fam.fsh_size)) __builtin_trap();
    } catch (const common::FatalError&) {
    }
    return 0;
}

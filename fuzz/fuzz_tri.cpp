// A TRI file of arbitrary bytes through the loader and the whole TRK and COL
// passes. The first byte picks the track number (track 3 has its own
// geometry patch and width points); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/byte_sink.h"
#include "common/error.h"
#include "common/input_file.h"
#include "converter/col/col_writer.h"
#include "converter/trk/tri_reader.h"
#include "converter/trk/trk_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    auto state = std::make_unique<converter::ConverterState>();
    state->track_number = data[0] % 4 + 1;
    state->source_path = "D:\\SIMDATA\\MISC\\TR1.TRI";
    common::MemoryInputFile tri(std::vector<uint8_t>(data + 1, data + size));
    try {
        converter::load_tri(*state, tri);
        state->slots.max_texture_id = 0;
        common::MemorySink trk;
        converter::write_trk(*state, tri, trk);
        const int32_t blocks = state->tri.block_count;
        const int32_t supers = (blocks + 7) / 8;
        if (trk.bytes.size() != static_cast<size_t>(32 + 48 * supers + 3110 * blocks)) __builtin_trap();
        common::MemorySink col;
        converter::write_col(*state, col);
        if (col.bytes.size() != static_cast<size_t>(288 * blocks + 10 * state->slots.next_slot - 40)) __builtin_trap();
    } catch (const common::FatalError&) {
    }
    return 0;
}

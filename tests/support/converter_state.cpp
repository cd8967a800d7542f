#include "tests/support/converter_state.h"

namespace test_support {

std::unique_ptr<converter::ConverterState> make_state(const StateSetup& setup) {
    auto state = std::make_unique<converter::ConverterState>();
    state->track_number = setup.track;
    state->source_path = setup.source_path;
    state->tri.block_count = setup.block_count;
    state->trk.block_header.block_index = setup.block_index;
    state->slots.next_slot = setup.next_slot;
    return state;
}

}  // namespace test_support

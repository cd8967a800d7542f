// A fresh converter run state, set up as a test needs it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "converter/core/converter_state.h"

namespace test_support {

struct StateSetup {
    int32_t track = 1;
    std::string source_path = "D:\\SIMDATA\\MISC\\TR1.TRI";  // what messages name
    int32_t block_count = 0;
    int32_t block_index = 0;  // the current block of the TRK pass
    int32_t next_slot = converter::kFirstSlot;
};

std::unique_ptr<converter::ConverterState> make_state(const StateSetup& setup = {});

}  // namespace test_support

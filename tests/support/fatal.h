// The message of the fatal error a body of code raises.
#pragma once

#include <string>

#include "common/error.h"

namespace test_support {

// The FatalError's message, or "" when `body` returns.
template <typename Body>
std::string fatal_message(Body&& body) {
    try {
        body();
    } catch (const common::FatalError& error) {
        return error.what();
    }
    return "";
}

}  // namespace test_support

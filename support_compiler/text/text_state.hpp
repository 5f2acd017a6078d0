// What the text layer keeps for a run: where the console goes, its switches and the definition
// line counter.
#pragma once

#include "platform/platform.hpp"

#include <cstdint>

namespace zebu {

struct Text_state {
    Platform& platform;
    std::int32_t line_counter = 0;
    bool echo_flag = false;   // every definition byte read is printed
    bool silent_flag = false; // print_console prints nothing (/SO)
};

} // namespace zebu

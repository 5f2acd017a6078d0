// What the text layer keeps for a run: where the console goes, its switches and the definition
// line counter.
#pragma once

#include "platform/platform.hpp"

#include <cstdint>
#include <string>

namespace zebu {

struct Text_state {
    Platform& platform;
    std::int32_t line_counter = 0;
    bool echo_flag = false;   // every definition byte read is printed
    bool silent_flag = false; // print_console prints nothing (/SO)
    // The definition file being compiled, as the user named it, for the standard-error lines
    // of its messages; empty outside a definition file.
    std::string source_name{};
    // The first and the last line of the last statement continued over lines (collect_text):
    // a message while the line counter is at its last line is one of the statement's first.
    std::int32_t continued_from = 0;
    std::int32_t continued_to = 0;
};

} // namespace zebu

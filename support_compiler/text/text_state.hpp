// What the text layer keeps for a run: where the console goes, its switches and the definition
// line counter.
#pragma once

#include "platform/bytes.hpp"
#include "platform/platform.hpp"

#include <cstdint>

namespace zebu {

struct Text_state {
    Platform& platform;
    std::int32_t line_counter = 0;
    bool echo_flag = false;   // every definition byte read is printed
    bool silent_flag = false; // print_console prints nothing (/SO)
    // The definition file being compiled, for the standard-error lines of its messages: the
    // name ZEBU opened (NUL-terminated; empty outside a definition file) and, for a name taken
    // from the command tail, the position (from 1) where its word is read in the tail, for the
    // letter case the user typed (0: the name is as found).
    Bytes source_name{};
    int source_typed_position = 0;
    // The first and the last line of the last statement continued over lines (collect_text):
    // a message while the line counter is at its last line is one of the statement's first.
    std::int32_t continued_from = 0;
    std::int32_t continued_to = 0;
    // The last line warned of for a quote it does not close (a section that reads its lines
    // again does not warn twice).
    std::int32_t quote_warned_to = 0;
};

} // namespace zebu

// What the text layer keeps for a run: where the console goes, its switches, the definition
// line counter and the first input that did not fit its buffer.
#pragma once

#include "platform/platform.hpp"

#include <cstdint>

namespace zebu {

// Input that did not fit the buffer it was read into. The reader never writes past a buffer;
// it notes the first overflow here and whoever reads the line rejects it with a message.
enum class Input_overflow { none, line, token, text, file_name };

struct Text_state {
    Platform& platform;
    std::int32_t line_counter = 0;
    bool echo_flag = false;   // every definition byte read is printed
    bool silent_flag = false; // print_console prints nothing (/SO)
    Input_overflow overflow = Input_overflow::none;
};

inline void note_overflow(Text_state& state, Input_overflow kind) {
    if (state.overflow == Input_overflow::none) {
        state.overflow = kind;
    }
}

} // namespace zebu

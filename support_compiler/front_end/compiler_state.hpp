// The one compiler state of a ZEBU run, passed by reference to everything that needs it.
#pragma once

#include "front_end/file_record.hpp"
#include "front_end/platform.hpp"

#include <array>
#include <cstdint>

namespace zebu {

// Input that did not fit the buffer it was read into. The reader never writes past a buffer;
// it notes the first overflow here and whoever reads the line rejects it with a message.
enum class Input_overflow { none, line, token, text, file_name };

struct Compiler_state {
    explicit Compiler_state(Platform& platform_in)
        : platform(platform_in), definition_file(platform_in), dump_file(platform_in) {}

    Platform& platform;
    std::int32_t line_counter = 0;
    File_record definition_file;
    File_record dump_file;
    bool echo_flag = false;   // every definition byte read is printed
    bool silent_flag = false; // print_console prints nothing (/SO)

    Input_overflow overflow = Input_overflow::none;
    // Set by a section that ends the whole run ("Stop - Program terminated."): the dispatcher
    // returns at once and the file loop closes the definition file and stops.
    bool stop_requested = false;
    // The stop prints only the section's own message (no "Stop - Program terminated.").
    bool stop_quietly = false;

    // The screen menu section's header image (bytes 2 to 251 of a menu file). It lives for the
    // whole run: the reserved bytes of a menu file opened earlier go into the next new one.
    std::array<std::uint8_t, 250> menu_header_image{};
};

inline void note_overflow(Compiler_state& state, Input_overflow kind) {
    if (state.overflow == Input_overflow::none) {
        state.overflow = kind;
    }
}

inline void request_program_stop(Compiler_state& state) {
    state.stop_requested = true;
}

// A program stop after which the run ends without "Stop - Program terminated.".
inline void request_quiet_program_stop(Compiler_state& state) {
    state.stop_requested = true;
    state.stop_quietly = true;
}

} // namespace zebu

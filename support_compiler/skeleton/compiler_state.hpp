// The one compiler state of a ZEBU run, passed by reference to everything that needs it.
#pragma once

#include "files/file_record.hpp"
#include "platform/platform.hpp"
#include "text/text_state.hpp"

#include <array>
#include <cstdint>

namespace zebu {

struct Compiler_state : Text_state {
    explicit Compiler_state(Platform& platform_in)
        : Text_state{platform_in}, definition_file(platform_in), dump_file(platform_in) {}

    File_record definition_file;
    File_record dump_file;
    // Set by a section that ends the whole run ("Stop - Program terminated."): the dispatcher
    // returns at once and the file loop closes the definition file and stops.
    bool stop_requested = false;
    // The stop prints only the section's own message (no "Stop - Program terminated.").
    bool stop_quietly = false;

    // The screen menu section's header image (bytes 2 to 251 of a menu file). It lives for the
    // whole run: the reserved bytes of a menu file opened earlier go into the next new one.
    std::array<std::uint8_t, 250> menu_header_image{};
};

inline void request_program_stop(Compiler_state& state) {
    state.stop_requested = true;
}

// A program stop after which the run ends without "Stop - Program terminated.".
inline void request_quiet_program_stop(Compiler_state& state) {
    state.stop_requested = true;
    state.stop_quietly = true;
}

} // namespace zebu

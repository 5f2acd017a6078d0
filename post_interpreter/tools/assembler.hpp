// Program tools: the assembler (listing -> 3072-byte image) and the disassembler (image ->
// listing). The listing syntax is described in the README.
#pragma once

#include "vm/program_image.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace kelv {

// Assembles `listing` into `image` (bytes not written stay zero). On a bad listing returns false
// and sets `message` to "line N: what is wrong".
bool assemble(std::string_view listing, program_image& image, std::string& message);

// Number of event entries a disassembly shows by default (the events the host raises).
inline constexpr int default_listed_events = 25;

// The listing of `image`; the last 2 x `event_count` bytes are shown as event entries.
std::string disassemble(const program_image& image, int event_count = default_listed_events);

} // namespace kelv

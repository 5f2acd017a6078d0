// The disassembler: a program image shown as a listing that the assembler turns back into the
// same 3072 bytes.
#pragma once

#include "vm/program_image.hpp"

#include <string>

namespace kelv {

// Number of event entries a disassembly shows by default (the events the host raises).
inline constexpr int default_listed_events = 25;

// The listing of `image`; the last 2 x `event_count` bytes are shown as event entries.
std::string disassemble(const program_image& image, int event_count = default_listed_events);

// The one instruction at `address` as the listing shows it ("push_v24", "goto 120",
// "prt_string \"N\""), jump and call targets as addresses; an instruction that runs past the
// image is shown as its bytes ("byte 0x08, 0x05").
std::string disassemble_instruction(const program_image& image, std::size_t address);

} // namespace kelv

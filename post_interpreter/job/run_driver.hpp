// The run of kelv: command line, file names, the order of the work and the exit status.
#pragma once

#include "platform/platform.hpp"
#include "vm/interpreter.hpp"

#include <cstdint>

namespace kelv {

// Runs kelv with the command-line arguments (argv[0] is the program); returns the exit status.
// instruction_budget bounds every event (the fuzz targets run with a smaller one).
int run_kelv(platform& os, int argc, const char* const* argv,
             std::uint32_t instruction_budget = event_instruction_budget);

} // namespace kelv

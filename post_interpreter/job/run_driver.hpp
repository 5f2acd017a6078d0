// The run of kelv: command line, file names, the order of the work and the exit status.
#pragma once

#include "platform/platform.hpp"
#include "vm/interpreter.hpp"

#include <cstdint>
#include <string_view>

namespace kelv {

// Watches a run for kelv-trace: the interpreter's events and instructions, and the place in
// the job they come from.
struct run_trace : interpreter_trace {
    // The tool-path file of the entry being processed and the number of its block being
    // executed, from 1; block 0 while none is (the header passes and the include copy), and
    // an empty file name before the first entry and after the last.
    virtual void place(std::string_view tool_path_file, long block) = 0;
};

// Runs kelv with the command-line arguments (argv[0] is the program); returns the exit status.
// With a trace the run is the same and the trace watches it; instruction_budget bounds every
// event (the fuzz targets run with a smaller one).
int run_kelv(platform& os, int argc, const char* const* argv, run_trace* trace = nullptr,
             std::uint32_t instruction_budget = event_instruction_budget);

} // namespace kelv

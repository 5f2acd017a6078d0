// The run of kelv: command line, file names, the order of the work and the exit status.
#pragma once

#include "platform/platform.hpp"

namespace kelv {

// Runs kelv with the command-line arguments (argv[0] is the program); returns the exit status.
int run_kelv(platform& os, int argc, const char* const* argv);

} // namespace kelv

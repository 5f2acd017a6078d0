// The ZEBU run: banner, switches, the definition-file names of the command tail with their
// wildcards, one dispatch per definition file, and the summary line.
#pragma once

#include "driver/dispatcher.hpp"
#include "platform/platform.hpp"

namespace zebu {

// Runs the whole program on the platform (its command tail, files and console).
// The exit status: 1 when a definition file stopped with an error or a named file could not be
// compiled (not found, not opened, the program stopped); 0 otherwise.
int run_compiler(Platform& platform);
// The same with another section table (tests plug in sections of their own).
int run_compiler(Platform& platform, Section_table table);

} // namespace zebu

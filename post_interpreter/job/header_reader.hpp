// The header file of a tool-path file: the home point, then one-letter records (tool, feeds,
// offsets, end point, include file, ...) up to the operation record, read in two passes.
#pragma once

#include "job/host_context.hpp"

#include <string>

namespace kelv {

// First pass: opens the header file `name` (in the current folder, else in the job file's),
// reads the home point and the records up to and
// including the operation record. False (after the failure report) when it cannot be opened
// or read. A number that does not fit its field is reported with the file name and the
// record, and the field keeps its value.
bool header_first_pass(host_context& ctx, const std::string& name, const tool_path_entry& entry);

// Second pass: the records after the operation record, in the file the first pass left open
// (nothing is read when the first pass ended at the end of the file). False (after the
// report) when a read failed.
// `name` is the one the first pass was given; reports name the file as that pass found it.
bool header_second_pass(host_context& ctx, const std::string& name, const tool_path_entry& entry);

} // namespace kelv

// The machine operations of tool-path processing (tool change, straight move, arc, cycle,
// thread, compensation, miscellaneous code, end of run), each a fixed sequence of variable
// settings and numbered events for the post-processor program, plus distance and time.
#pragma once

#include "job/host_context.hpp"

namespace kelv {

// The fields of a new tool-path file and the variables set at its start (after the include
// copy): variable 13 := 3.0, variable 6 := feed rate, variable 19 := spindle speed.
void start_tool_path_file(host_context& ctx);

// Executes the block in `ctx.host.block`.
void execute_block(host_context& ctx);

// The tool change at the start of a tool-path file whose header held a tool record.
void initial_tool_change(host_context& ctx);

// The end of the run: the move to the end point when one was seen, then event 3.
void end_of_run(host_context& ctx);

} // namespace kelv

// kelv-check's comparison: the steps a job's tool path asks for, read with kelv's job, header
// and tool-path readers, against the motions the NC output commands, block by block.
#pragma once

#include "check/nc_reader.hpp"
#include "job/host_state.hpp"
#include "platform/platform.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kelv {

enum class path_step_kind : std::uint8_t { tool_change, rapid, feed, arc, hole, dwell, end };

// One thing the tool path asks the control to do, with the block it comes from.
struct path_step {
    path_step_kind kind = path_step_kind::rapid;
    std::uint32_t file = 0; // in tool_path::files: the tool-path file (or the header)
    long line = 0;          // its block, from 1; 0 for the end of the run
    point3 target;
    point3 centre; // arcs
    bool counter_clockwise = false;
    double radius = 0.0;
    double sweep = 0.0; // arcs: radians
    double feed = 0.0;
    double speed = 0.0;
    int tool = 0;
    int compensation = 40;
    bool after_g40 = false; // the move right after a G40: the compensation exit move
    bool one_move = false;  // a feed move the post gets as one step (move-splitting mode 10000)
    bool approach = false;  // the header's approach: `via` is reached as rapids first
    point3 via;
    nc_hole hole; // holes: R, depth, dwell; retract holds the start level
};

struct tool_path {
    std::vector<std::string> files;
    std::vector<path_step> steps;
    std::vector<std::string> notes; // what is not checked, "FILE:LINE: what"
    long blocks = 0;
    std::uint32_t last_file = 0; // the last tool-path file and its last block: the run ends
    long last_line = 0;          // after it
};

// Reads the job `job_name` into steps, with the cycle codes remapped as kelv remaps them for
// the post `post_name` (without its "@"). False, after a message on the console, when a file
// cannot be opened.
bool read_tool_path(platform& os, const std::string& job_name, const std::string& post_name,
                    tool_path& path);

struct check_options {
    double resolution = 0.001; // of the NC output's coordinates
    cycle_retract retract = cycle_retract::start_level;
};

struct check_result {
    std::vector<std::string> differences; // one line each, in the FILE:LINE: form
    long blocks_checked = 0;
    long blocks_differing = 0;
};

// Compares the steps with the motions of `nc` (read from `nc_text` of the file `nc_name`).
check_result check_motions(const tool_path& path, const nc_program& nc, std::string_view nc_text,
                           const check_options& options);

} // namespace kelv

// The tool path of a job as kelv-plot draws it: per operation (job entry) its moves, drill
// holes and tool-change points, in the coordinates of the tool-path files (job units, no
// program offset). The job, header and tool-path files are read with kelv's own readers.
#pragma once

#include "job/host_state.hpp"
#include "platform/platform.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kelv {

enum class move_kind : std::uint8_t { rapid, feed, arc };

struct plot_move {
    move_kind kind = move_kind::feed;
    point3 from;
    point3 to;
    // Arcs: the centre (I, J of the block) and the turn (G3 counter-clockwise).
    point3 centre;
    bool counter_clockwise = false;
};

struct plot_operation {
    std::string file;        // the tool-path file
    std::string description; // of its job entry
    std::vector<plot_move> moves;
    std::vector<point3> holes;        // drill cycle points (X, Y and the cycle's Z)
    std::vector<point3> tool_changes; // the points the tool is changed at
};

struct plot_job {
    std::vector<plot_operation> operations;
};

// Reads job `job_name` (its name with ".job" by the file-name rule) and the files of its
// entries. False, after a message on os's console, when a file cannot be opened.
bool read_plot_job(platform& os, const std::string& job_name, plot_job& job);

} // namespace kelv

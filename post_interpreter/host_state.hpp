// The host side of a run: the job's tool-path list and the settings that tool-path processing
// keeps between blocks and files. The run driver owns one instance for the whole run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kelv {

inline constexpr std::size_t max_job_entries = 100;

struct tool_path_entry {
    std::string name;        // up to 12 characters, e.g. "PART1.nc2"
    std::string description; // up to 59 characters, the rest of its job-file line
};

struct host_state {
    std::array<tool_path_entry, max_job_entries> entries{};
    std::size_t entry_count = 0;
    std::int16_t current_tool = 0;
    double total_length = 0.0; // accumulated straight distances, shown by the summary
    // Header values, block fields, the first-move flag and the other block-execution settings
    // belong here as tool-path processing grows.
};

} // namespace kelv

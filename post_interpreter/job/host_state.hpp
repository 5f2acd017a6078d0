// The host side of a run: the job's tool-path list, the header values, the fields of the block
// being executed and the settings that tool-path processing keeps between blocks and files.
// The run driver owns one instance for the whole run.
#pragma once

#include "platform/text_reader.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelv {

// Descriptions are kept up to 59 characters (the rest of a longer job line is skipped).
inline constexpr std::size_t max_description_length = 59;
inline constexpr std::size_t include_parameter_count = 10;
inline constexpr std::size_t extra_value_count = 6;

struct tool_path_entry {
    std::string name;        // e.g. "PART1.nc2", up to 80 characters
    std::string description; // the rest of its job-file line, blanks and line end included
    std::uint32_t line = 0;  // the job-file line that names it, from 1
};

struct point3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// The letter fields of a tool-path block; values carry over from block to block.
struct block_fields {
    double a = 0.0, d = 0.0, f = 1.0, i = 0.0, j = 0.0, k = 0.0, p = 0.0, r = 0.0, s = 1000.0;
    double u = 0.0, w = 0.0, x = 0.0, y = 0.0, z = 0.0;
    std::int16_t e = 0, g = 999, m = 0, q = 0, t = 0;
    bool backslash = false; // an other token starting with a backslash was in this block
};

// A header file open from its first pass to its second.
struct header_file {
    std::string name; // as opened: in the current folder or in the job file's
    std::unique_ptr<byte_source> file;
    std::unique_ptr<text_reader> reader;
};

// One cycle code remap pair: a code equal to `from` becomes `to`.
struct remap_pair {
    std::int16_t from = 0;
    std::int16_t to = 0;
};

struct host_state {
    std::vector<tool_path_entry> entries;
    // The job file as named, where the entries' diagnostics point: the name that
    // read_named_job_file was given, which its caller keeps for the run.
    std::string_view job_file;
    std::string job_folder; // where the job's files are looked for after the current folder
    std::vector<remap_pair> remap;

    // Header values.
    point3 home;
    point3 tool_point;
    point3 end_point;
    point3 offset; // program offset: job file values, or an "x" record
    bool tool_record_seen = false;
    bool end_point_seen = false;
    bool offset_on = false;
    bool include_pending = false;
    std::string include_name;
    std::string include_named_in; // the header file of the include record, and its line
    std::uint32_t include_line = 0;
    std::array<double, include_parameter_count> include_parameters{};
    bool approach_pending = false;
    double approach_height = 0.0;
    std::int16_t move_split_mode = 0;
    std::int16_t extra_record = 0;
    std::array<double, extra_value_count> extra_values{};
    header_file header;

    // Block execution.
    block_fields block;
    std::int16_t current_tool = 0;
    bool first_move = true;
    std::int16_t compensation = 40;
    bool cycle_active = false;
    bool end_of_file = false;  // on while the last block of a tool-path file executes
    double total_length = 0.0; // accumulated straight distances, shown by the summary
};

} // namespace kelv

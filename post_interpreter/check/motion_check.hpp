// kelv-check's comparison: the steps a job's tool path asks for, read with kelv's job, header
// and tool-path readers, against the motions the NC output commands, block by block, as both
// are read.
#pragma once

#include "check/nc_reader.hpp"
#include "platform/platform.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelv {

struct check_options {
    double resolution = 0.001; // of the NC output's coordinates
    cycle_retract retract = cycle_retract::start_level;
};

struct check_result {
    std::vector<std::string> notes;       // what is not checked, "FILE:LINE: what"
    std::vector<std::string> differences; // one line each, in the FILE:LINE: form
    long blocks_checked = 0;
    long blocks_differing = 0;
    std::size_t nc_lines_not_read = 0; // refused by the reader
};

// Reads the job `job_name`, with the cycle codes remapped as kelv remaps them for the post
// `post_name` (without its "@"), and compares each step of its tool path, as it is read, with
// the motions of the NC text `nc_text`. False, after a message on the console, when a file
// cannot be opened.
bool check_job_motions(platform& os, const std::string& job_name, const std::string& post_name,
                       std::string_view nc_text, const check_options& options,
                       check_result& result);

} // namespace kelv

// The cycle code remap file: pairs of 16-bit codes (from, to) that change cycle and thread
// codes before they reach the post-processor program.
#pragma once

#include "job/host_state.hpp"
#include "platform/platform.hpp"

#include <string>
#include <string_view>

namespace kelv {

// The remap file's name: the post-processor name with the text after its first point replaced
// by "ini"; a name without a point is used as it is.
std::string remap_file_name(std::string_view post_name);

// Reads the pairs of `name` into `remap`; a missing file gives no pairs. Words are separated by
// white space; a word starting with "*" comments out the rest of its line. A word that is not
// a 16-bit integer ends the reading with a console message (the pairs before it are kept).
// False, after "Cannot open NAME" or "Cannot read NAME" and the error report for "remap", when
// the file exists but cannot be opened (a folder among others) or read.
bool read_remap_file(platform& os, const std::string& name, std::vector<remap_pair>& remap);

// Walks the pairs in order; whenever the code equals a pair's first number it becomes the
// second, and the walk goes on with the new value.
std::int16_t remap_code(const std::vector<remap_pair>& remap, std::int16_t code);

} // namespace kelv

// The include file of a header's "i" record, copied into the NC output with its "#digit"
// parameters filled in.
#pragma once

#include "job/host_context.hpp"

#include <string_view>

namespace kelv {

// Copies the pending include file, opened as `file` of the name `name`, to its end (or to a
// failed read, which the caller reports).
void copy_include_file(host_context& ctx, byte_source& file, std::string_view name);

} // namespace kelv

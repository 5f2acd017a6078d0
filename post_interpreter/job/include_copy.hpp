// The include file of a header's "i" record, copied into the NC output with its "#digit"
// parameters filled in.
#pragma once

#include "job/host_context.hpp"

namespace kelv {

// Copies the pending include file; false (after the failure report) when it cannot be opened.
bool copy_include_file(host_context& ctx);

} // namespace kelv

// What tool-path processing works on: the interpreter, its outside world and the host state.
#pragma once

#include "job/host_state.hpp"
#include "vm/interpreter.hpp"

namespace kelv {

struct host_context {
    platform& os;
    interpreter_state& interpreter;
    interpreter_io& io;
    host_state& host;
};

} // namespace kelv

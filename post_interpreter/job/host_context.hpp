// What tool-path processing works on: the interpreter, its outside world and the host state.
#pragma once

#include "job/host_state.hpp"
#include "platform/text_reader.hpp"
#include "vm/interpreter.hpp"
#include "vm/nc_output.hpp"

namespace kelv {

struct host_context {
    platform& os;
    interpreter_state& interpreter;
    interpreter_io& io;
    host_state& host;
};

// The surroundings of the readers in a tool that reads a job without running it (kelv-plot,
// kelv-check): the header reader works on a host context whose interpreter is never run.
struct reading_context {
    explicit reading_context(platform& os) : os(os), console_in(os.console_input()) {}

    platform& os;
    interpreter_state interpreter;
    host_state host;
    nc_output nc;
    text_reader console_in;
    interpreter_io io{os, nc, console_in};
    host_context ctx{os, interpreter, io, host};
};

} // namespace kelv

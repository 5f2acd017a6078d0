// The reference of the differential tests of the interpreter: event k run one instruction at a
// time from the image's bytes, with the effects, error lines and budgets of kelv's loop.
#pragma once

#include "vm/interpreter.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelv_test {

// An instruction as it is about to run: its address and the stack depth before it.
struct executed_instruction {
    std::uint16_t pc = 0;
    std::size_t depth = 0;
    bool operator==(const executed_instruction&) const = default;
};

// Runs event k like kelv::run_event, between the same start_event and finish_event (without
// telling a trace); with `executed`, notes there every instruction it runs.
kelv::event_end run_event_from_bytes(kelv::interpreter_state& state, kelv::interpreter_io& io,
                                     std::int16_t k,
                                     std::vector<executed_instruction>* executed = nullptr);

} // namespace kelv_test

// The one compiler state of a ZEBU run, passed by reference to everything that needs it.
#pragma once

#include "files/file_record.hpp"
#include "platform/platform.hpp"
#include "text/text_state.hpp"

#include <memory>
#include <vector>

namespace zebu {

// What a section compiler keeps from one of its sections to the next for the whole run. The
// compiler state holds these without knowing their kinds: a section derives its own (final)
// and reaches it with section_run_state<Its_state>(state).
class Section_run_state {
  public:
    virtual ~Section_run_state() = default;
};

struct Compiler_state : Text_state {
    explicit Compiler_state(Platform& platform_in)
        : Text_state{platform_in}, definition_file(platform_in), dump_file(platform_in) {}

    File_record definition_file;
    File_record dump_file;
    // Set by a section that ends the whole run ("Stop - Program terminated."): the dispatcher
    // returns at once and the file loop closes the definition file and stops.
    bool stop_requested = false;
    // The stop prints only the section's own message (no "Stop - Program terminated.").
    bool stop_quietly = false;

    // The run states of the sections that keep one, each made when its section first asks.
    std::vector<std::unique_ptr<Section_run_state>> section_run_states;
};

// The section's run state of kind State, made (value-initialized) on the first call of a run.
template <typename State> State& section_run_state(Compiler_state& state) {
    for (const std::unique_ptr<Section_run_state>& held : state.section_run_states) {
        if (auto* const found = dynamic_cast<State*>(held.get())) {
            return *found;
        }
    }
    auto made = std::make_unique<State>();
    State& result = *made;
    state.section_run_states.push_back(std::move(made));
    return result;
}

inline void request_program_stop(Compiler_state& state) {
    state.stop_requested = true;
}

// A program stop after which the run ends without "Stop - Program terminated.".
inline void request_quiet_program_stop(Compiler_state& state) {
    state.stop_requested = true;
    state.stop_quietly = true;
}

} // namespace zebu

// The stack machine that runs the post-processor program one event at a time.
#pragma once

#include "platform/text_reader.hpp"
#include "vm/decoded_program.hpp"
#include "vm/nc_output.hpp"
#include "vm/program_image.hpp"
#include "vm/variables.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kelv {

inline constexpr std::size_t stack_capacity = 61;
inline constexpr std::size_t local_slot_count = 256;
inline constexpr std::size_t value_array_size = 102;
inline constexpr std::size_t double_parameter_count = 34; // parameter entries 0..33
inline constexpr std::size_t single_parameter_count = 62; // parameter entries 34..95
inline constexpr std::size_t chain_capacity = 255;
inline constexpr std::int16_t default_format_code = -11134;
// `=` and `<>` take two numbers closer than this as equal.
inline constexpr double equality_tolerance = 0.000001;
// Jumps, calls and returns one event may make before it counts as caught in a loop; far more
// than any post-processor program makes for one event.
inline constexpr std::uint32_t event_jump_budget = 10'000;
// Instructions one event may execute before it ends with the error line: far more than any
// post-processor program needs for one event (without a loop an event runs at most 3072; the
// example mill program needs 128), and few enough that an event ends within a fraction of a
// second. A run may set a smaller one (the fuzz targets do).
inline constexpr std::uint32_t event_instruction_budget = 1'000'000;
// Error lines shown for one event; the rest are counted, and one line tells how many.
inline constexpr std::uint32_t event_error_line_limit = 20;

// Parameter-table entries that are the host's own settings (single precision).
inline constexpr int feed_rate_parameter = 39;
inline constexpr int spindle_speed_parameter = 41;
inline constexpr int clearance_height_parameter = 72;
inline constexpr int dotool_parameter = 46;
// A store to the dotool entry clears these entries of the tool, all but one.
inline constexpr int dotool_first_cleared = 47;
inline constexpr int dotool_last_cleared = 59;
inline constexpr int dotool_kept = 49;

// Error-line codes and words for conditions the program image can cause.
namespace error_code {
inline constexpr int short_image = 2;         // bytes read, "Filesize"
inline constexpr int stack = 15;              // program counter, "push" / "pop"
inline constexpr int program = 23;            // event number "pc", or the `error` text
inline constexpr int array_index = 30;        // index, "array"
inline constexpr int parameter_index = 31;    // index, "param"
inline constexpr int outside_image = 32;      // program counter, "image"
inline constexpr int text_length = 33;        // length, "text"
inline constexpr int power_base = 34;         // program counter, "power"
inline constexpr int input_ended = 35;        // program counter, "get"
inline constexpr int chain_full = 36;         // chain length, "chain"
inline constexpr int endless_loop = 37;       // program counter, "loop"
inline constexpr int instruction_budget = 38; // program counter, "steps"
inline constexpr int not_finite = 39;         // program counter, "number"
} // namespace error_code

// Everything the interpreter keeps for the whole run; created once, passed by reference.
struct interpreter_state {
    program_image image{};
    decoded_program steps{}; // the image decoded for the dispatch loop
    bool steps_current = false;
    std::array<double, stack_capacity> stack{}; // its depth is the running event's
    variable_bank variables;
    std::array<double, local_slot_count> locals{};
    std::array<double, value_array_size> value_array{};
    std::array<double, double_parameter_count> double_parameters{};
    std::array<float, single_parameter_count> single_parameters{};
    std::array<char, chain_capacity> chain{};
    std::size_t chain_length = 0;
    std::uint32_t instruction_budget = event_instruction_budget; // of every event
    double toler_min = 0.0005;
    double rapid_feed = 100.0;
    std::int16_t n_increment = 5;
    std::int16_t format_code = default_format_code;
    number_format format = select_number_format(default_format_code); // of format_code
    number_format default_format = format;                            // selected once
    bool event_20_suppressed = false;
    int arc_split_mode = 0;
    bool loaded = false;
    bool started = false;
    std::uint32_t event_errors = 0; // error lines of the running event, shown or not
    // Where the run is, for the error lines on standard error: the file being worked on and,
    // while a tool-path block executes, the line of that block (kept by its reader); an empty
    // file while none is known.
    std::string_view place_file;
    const block_lines* place_line = nullptr;
};

struct interpreter_io;

// Watches the interpreter for a trace of the run: every event as it is raised and as it ends
// and, with `instructions` set, every instruction before it executes (the stack is
// state.stack[0, depth)). The dispatch loop calls it at every next step; kelv's loop, which runs
// without a trace, is compiled without that call.
struct interpreter_trace {
    virtual ~interpreter_trace() = default;
    virtual void event_raised(const interpreter_state& state, const interpreter_io& io,
                              std::int16_t k) = 0;
    virtual void event_ended(const interpreter_state& state, const interpreter_io& io,
                             std::int16_t k) = 0;
    virtual void instruction(const interpreter_state& state, const interpreter_io& io,
                             std::uint16_t pc, std::size_t depth) = 0;
    bool instructions = false;
};

// What the interpreter talks to while an event runs.
struct interpreter_io {
    platform& os;
    nc_output& nc;
    text_reader& console_in;
    interpreter_trace* trace = nullptr; // kelv-trace's; null in kelv
};

// Sets every item to its start value (the image is cleared and must be loaded again).
void reset_interpreter(interpreter_state& state);

// Takes the image as loaded: decodes it for the dispatch loop. Called after every change of the
// image (an event raised before it decodes the image itself).
void prepare_image(interpreter_state& state);

// Where an event ended: its program counter and stack depth (both 0 for an event that ran no
// instruction).
struct event_end {
    std::uint16_t pc = 0;
    std::size_t depth = 0;
};

// Runs event k to its end.
event_end run_event(interpreter_state& state, interpreter_io& io, std::int16_t k);

// The error line "in doerror(code, number, word)" on the console, and as a diagnostic line on
// standard error with the state's place.
void report_interpreter_error(const interpreter_state& state, platform& os, int code, int number,
                              std::string_view word);
// The error line of the running event: counted, and shown while the event has shown fewer than
// `event_error_line_limit`.
void report_event_error(interpreter_state& state, platform& os, int code, int number,
                        std::string_view word);

// A double truncated toward zero to a 16-bit signed integer (wrapping like a 16-bit store).
std::int16_t truncate_to_short(double value);

// Access to the host settings held in the parameter table.
inline float& parameter_cell(interpreter_state& state, int index) {
    return state.single_parameters[static_cast<std::size_t>(index) - double_parameter_count];
}
inline float& feed_rate(interpreter_state& state) {
    return parameter_cell(state, feed_rate_parameter);
}
inline float& spindle_speed(interpreter_state& state) {
    return parameter_cell(state, spindle_speed_parameter);
}
inline float& clearance_height(interpreter_state& state) {
    return parameter_cell(state, clearance_height_parameter);
}

// The parts of run_event around the loop. start_event: where event k starts, or nothing for an
// event that runs no instruction (a negative one, one before an image is loaded, one whose
// entry is rejected, with the error line, and event 20 when suppressed); the format and the
// event's error count start anew. finish_event: the line that counts the error lines of event
// k not shown, if any (report_hidden_error_lines).
void report_hidden_error_lines(const interpreter_state& state, platform& os, std::int16_t k);
inline void finish_event(const interpreter_state& state, platform& os, std::int16_t k) {
    if (state.event_errors > event_error_line_limit) {
        report_hidden_error_lines(state, os, k);
    }
}
inline std::optional<std::uint16_t> start_event(interpreter_state& state, platform& os,
                                                std::int16_t k) {
    state.format_code = default_format_code;
    state.format = state.default_format;
    if (k < 0) {
        return std::nullopt; // a negative event executes opcode 2 once, which does nothing
    }
    std::uint16_t start = 0;
    if (k > 0) {
        if (!state.loaded) {
            return std::nullopt;
        }
        // The entries as decoded while the decoded steps are those of the image.
        const event_entry entry = !state.steps_current ? lookup_event(state.image, k)
                                  : static_cast<std::size_t>(k) < state.steps.events.size()
                                      ? state.steps.events[static_cast<std::size_t>(k)]
                                      : event_entry{};
        if (!entry.accepted) {
            report_interpreter_error(state, os, error_code::program, k, "pc");
            return std::nullopt;
        }
        start = entry.address;
    }
    if (k == 20 && state.event_20_suppressed) {
        return std::nullopt;
    }
    state.event_errors = 0;
    return start;
}

} // namespace kelv

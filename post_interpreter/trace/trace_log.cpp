/*
 * Writes a readable trace of a run: events with their place in the job, NC lines, variables read,
 * console and error text and, on request, each instruction. The interpreter and the platform
 * report here while the job runs. NC bytes and console text arrive in pieces and are held until a
 * line is complete. Most entries first show the lines completed so far, which keeps the trace in
 * the order of the run. `finish` has to come last to show what is still held.
 */
#include "trace/trace_log.hpp"

#include "tools/disassembler.hpp"
#include "vm/opcode_table.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace kelv {
namespace {

// The width the disassembly is padded to before the stack.
constexpr std::size_t instruction_column = 34;

// Ten significant digits without trailing zeros, so 2.50 shows as 2.5. The longest result, with
// sign and exponent, fits well within the 40 characters.
std::string value_text(double value) {
    std::array<char, 40> text{};
    const int length = std::snprintf(text.data(), text.size(), "%.10g", value);
    return {text.data(), static_cast<std::size_t>(length)};
}

std::string number_text(long value) {
    return std::to_string(value);
}

} // namespace

// A number without a name here, such as 6, gives "unnamed", and the event line still shows the
// number.
std::string_view event_name(std::int16_t k) {
    switch (k) {
    case 0:
        return "program start";
    case 1:
        return "start";
    case 2:
        return "first tool change";
    case 3:
        return "end of run";
    case 4:
        return "position";
    case 5:
        return "arc segment";
    case 7:
        return "first tool change, after";
    case 10:
        return "thread";
    case 12:
        return "compensation";
    case 13:
        return "tool change, stage 1";
    case 14:
        return "tool change, stage 2";
    case 15:
        return "tool change, stage 3";
    case 16:
        return "miscellaneous code";
    case 18:
        return "cycle";
    case 19:
        return "tool data";
    case 20:
        return "clearance";
    case 25:
        return "extra record";
    default:
        return "unnamed";
    }
}

trace_log::trace_log(platform& out, bool with_instructions)
    : out(out), show_instructions(with_instructions) {
    // Every instruction comes to the trace, which notes the variables read and shows the
    // instructions themselves only when asked to.
    instructions = true;
}

void trace_log::write(std::string_view text) {
    out.console_write(text);
}

// An empty file name means the run is outside the tool-path entries, and `run_ended` tells before
// from after. Block 0 is the header: "[A header]", then "[A block 12]".
std::string trace_log::place_tag() const {
    std::string tag = "[";
    if (place_file.empty()) {
        tag += run_ended ? "end of run" : "start of run";
    } else {
        tag += place_file;
        if (place_block == 0) {
            tag += " header";
        } else {
            tag += " block ";
            tag += number_text(place_block);
        }
    }
    tag += "]";
    return tag;
}

// Treats flushed and pending bytes as one stream, with `nc_shown` counting what has been shown.
// With 10 flushed bytes, 5 pending and 12 shown, the rest starts at pending byte 2. The count
// stays right when pending bytes are flushed, provided they keep their order.
void trace_log::show_nc_lines(bool partial_too) {
    const std::string_view pending = nc != nullptr ? nc->pending() : std::string_view{};
    const std::size_t total = nc_bytes.size() + pending.size();
    while (nc_shown < total) {
        // The unshown NC bytes, flushed ones first.
        std::string rest = nc_shown < nc_bytes.size() ? nc_bytes.substr(nc_shown) : std::string{};
        rest.append(pending.substr(nc_shown > nc_bytes.size() ? nc_shown - nc_bytes.size() : 0));
        const std::size_t end = rest.find('\n');
        // An unfinished line waits for its newline unless the caller wants partial lines.
        if (end == std::string::npos && !partial_too) {
            return;
        }
        std::string_view line(rest.data(), end == std::string::npos ? rest.size() : end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        std::string text = "  nc ";
        text.append(line);
        text += "\n";
        write(text);
        // The newline is counted along with the line, though it is not part of the text shown.
        nc_shown += end == std::string::npos ? rest.size() : end + 1;
    }
}

void trace_log::show_console_lines(bool partial_too) {
    std::size_t end = 0;
    // The search stands first so that `end` is set in both cases; npos then means the whole
    // remainder is taken.
    while ((end = console_line.find('\n')) != std::string::npos ||
           (partial_too && !console_line.empty())) {
        const std::string line =
            console_line.substr(0, end == std::string::npos ? console_line.size() : end);
        console_line.erase(0, end == std::string::npos ? console_line.size() : end + 1);
        const bool error = line.starts_with("in doerror(");
        std::string text = error ? "error " : "console ";
        text += place_tag();
        text += " ";
        text += line;
        text += "\n";
        write(text);
    }
}

void trace_log::event_raised(const interpreter_state& state, const interpreter_io& io,
                             std::int16_t k) {
    // Kept so that later calls can see NC bytes that are not flushed yet. The object must stay
    // valid until `finish` drops the pointer.
    nc = &io.nc;
    show_nc_lines(false);
    show_console_lines(false);
    reads.clear();
    std::string text = "event ";
    text += number_text(k);
    text += " ";
    text += event_name(k);
    text += " ";
    text += place_tag();
    // A suppressed event 20 still gets its line, with a mark.
    if (k == 20 && state.event_20_suppressed) {
        text += " (suppressed)";
    }
    text += "\n";
    write(text);
}

// The event's NC lines come before its reads; an event that read no variable gets no reads line.
void trace_log::event_ended(const interpreter_state&, const interpreter_io&, std::int16_t) {
    show_nc_lines(false);
    show_console_lines(false);
    if (reads.empty()) {
        return;
    }
    std::string text = "  reads";
    for (const variable_read& read : reads) {
        text += " v";
        text += number_text(static_cast<long>(read.slot));
        text += "=";
        text += value_text(read.value);
    }
    text += "\n";
    write(text);
    reads.clear();
}

void trace_log::instruction(const interpreter_state& state, const interpreter_io&, std::uint16_t pc,
                            std::size_t depth) {
    const std::uint8_t code = state.image[pc];
    // `variable_count` is one past the last slot and stands for "reads no variable".
    std::size_t slot = variable_count;
    if (code == code_of(op::push_parameter)) {
        slot = static_cast<std::size_t>(variable::parameter_index);
    } else if (code >= first_push_variable && code < first_store_variable) {
        // The push opcodes are consecutive, one per variable: first_push_variable + 24 reads slot
        // 24.
        slot = code - first_push_variable;
    }
    // Only the first read of a slot is kept, so the line shows the value at that moment even if
    // the variable changes later.
    if (slot < variable_count &&
        std::none_of(reads.begin(), reads.end(),
                     [slot](const variable_read& read) { return read.slot == slot; })) {
        // push_seq advances the sequence number before pushing it.
        const double advance = code == code_of(op::push_sequence) ? state.n_increment : 0;
        reads.push_back({slot, state.variables[slot] + advance});
    }
    // The reads are noted above this return, so they appear in the trace with or without the
    // instruction lines.
    if (!show_instructions) {
        return;
    }
    show_nc_lines(false);
    show_console_lines(false);
    std::string text = "    ";
    std::array<char, 8> address{};
    std::snprintf(address.data(), address.size(), "%04u", static_cast<unsigned>(pc));
    text += address.data();
    text += "  ";
    text += disassemble_instruction(state.image, pc);
    // Text longer than the column is not cut; the stack then simply starts further right.
    if (text.size() < instruction_column) {
        text.append(instruction_column - text.size(), ' ');
    }
    text += " stack";
    if (depth == 0) {
        text += " (empty)";
    }
    for (std::size_t i = 0; i < depth && i < state.stack.size(); ++i) {
        text += " ";
        text += value_text(state.stack[i]);
    }
    text += "\n";
    write(text);
}

void trace_log::place(std::string_view tool_path_file, long block) {
    // Shown before the place changes, because the tag of a console line is made when the line is
    // written.
    show_nc_lines(false);
    show_console_lines(false);
    // An empty name on the first call means the start of the run; on a later call it means the
    // end.
    if (tool_path_file.empty() && run_started) {
        run_ended = true;
    }
    run_started = true;
    place_file = tool_path_file;
    place_block = block;
}

void trace_log::console_text(std::string_view text) {
    show_nc_lines(false);
    // One line may come in several calls: "Cannot open ", the name and the newline give a single
    // trace line.
    console_line.append(text);
    show_console_lines(false);
}

void trace_log::error_report(std::string_view word, int error) {
    show_nc_lines(false);
    // Unfinished console text is shown too, so that it stays ahead of the error that followed it.
    show_console_lines(true);
    std::string text = "error ";
    text += place_tag();
    text += " ";
    text += word;
    text += ": ";
    // The program's own reasons are tried first; strerror covers the other error numbers.
    const char* own = own_error_reason(error);
    text += own != nullptr ? own : std::strerror(error);
    text += "\n";
    write(text);
}

// Only stores the bytes; the next entry that shows NC lines picks them up.
void trace_log::nc_written(std::string_view bytes) {
    nc_bytes.append(bytes);
}

void trace_log::finish() {
    nc = nullptr; // the run is over: its NC output was flushed when it closed
    show_nc_lines(true);
    show_console_lines(true);
}

} // namespace kelv

// The work of the instructions that the interpreter runs out of line, over what each takes
// explicitly (so that the running machine's program counter and stack depth stay in registers).
#pragma once

#include "platform/platform.hpp"
#include "vm/interpreter.hpp"
#include "vm/nc_output.hpp"

#include <cstdint>
#include <numbers>
#include <string_view>

namespace kelv {

inline constexpr double degrees = std::numbers::pi / 180.0; // radians in a degree

// Console text with "[" shown as a line end and "]" as a blank.
void console_bracketed(platform& os, std::string_view text);

// `prt string` of a text holding "|" or "_".
void print_special_string(interpreter_state& s, interpreter_io& io, std::string_view t);

// `chain_str`: the text added to the chain, as much as fits (the error line when not all).
void append_chain(interpreter_state& s, platform& os, std::string_view piece);

// `chain_no`: the number added to the chain in its short form, "(inf)" from 1e8 on.
void chain_number(interpreter_state& s, platform& os, double value);

// The number `get` reads from the console; 0 (with the error line) when the input has ended.
double read_console_number(interpreter_state& s, interpreter_io& io, std::uint16_t pc);

// `diag_no`, `crt_no`: the number truncated to 16 bits on the console.
void console_integer(platform& os, double value);

// A value that is not a finite number (an overflow in the program's arithmetic) is reported and
// not written: "inf" or "nan" in an NC program would reach the machine.
void write_number(interpreter_state& s, interpreter_io& io, double value, std::uint16_t pc);

// `ltrl`: the character of the number's low 7 bits into the NC output (none for 0).
void write_literal(nc_output& nc, double value);

// Index of the parameter entry named by the parameter index variable, or -1 (with the error line).
int parameter_index(interpreter_state& s, platform& os);

// `push_par`: the parameter entry named by the parameter index variable, or 0.
double parameter_value(interpreter_state& s, platform& os);

// A store to the dotool entry: the tool's cells are cleared instead (nothing is popped).
void store_dotool(interpreter_state& s, platform& os);

// Index into the value array, or -1 (with the error line).
int array_index(interpreter_state& s, platform& os, double value);

// NC text once the run has started, console text during event 1.
inline void write_text(interpreter_state& s, interpreter_io& io, std::string_view t) {
    if (s.started) {
        io.nc.emit_text(t);
    } else {
        console_bracketed(io.os, t);
    }
}

} // namespace kelv

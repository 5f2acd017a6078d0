#include "vm/instruction_work.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace kelv {

// Console text with "[" shown as a line end and "]" as a blank.
void console_bracketed(platform& os, std::string_view text) {
    std::array<char, text_capacity> shown{};
    for (std::size_t i = 0; i < text.size(); ++i) {
        shown[i] = text[i] == '[' ? '\n' : text[i] == ']' ? ' ' : text[i];
    }
    os.console_write({shown.data(), text.size()});
}

// `prt string` of a text holding "|" or "_".
void print_special_string(interpreter_state& s, interpreter_io& io, std::string_view t) {
    if (t.find('|') != std::string_view::npos) {
        t = " ";
    }
    const std::size_t underscore = t.find('_');
    if (underscore != std::string_view::npos) {
        t = t.substr(0, underscore);
        io.os.console_write("strcpy(response,concat(response,' ',tmp,CH+1,nomore));\n");
    }
    write_text(s, io, t);
}

void append_chain(interpreter_state& s, platform& os, std::string_view piece) {
    const std::size_t room = chain_capacity - s.chain_length;
    const std::size_t taken = std::min(room, piece.size());
    std::memcpy(s.chain.data() + s.chain_length, piece.data(), taken);
    s.chain_length += taken;
    if (taken < piece.size()) {
        report_event_error(s, os, error_code::chain_full, static_cast<int>(s.chain_length),
                           "chain");
    }
}

void chain_number(interpreter_state& s, platform& os, double value) {
    if (std::fabs(value) >= 1e8) {
        append_chain(s, os, "(inf)");
        return;
    }
    std::array<char, 32> number{};
    int length = std::snprintf(number.data(), number.size(), "%#1.4f", value);
    while (length > 0 && number[static_cast<std::size_t>(length) - 1] == '0') {
        --length;
    }
    if (length > 0 && number[static_cast<std::size_t>(length) - 1] == '.') {
        --length;
    }
    append_chain(s, os, {number.data(), static_cast<std::size_t>(length)});
}

// The number `get` reads from the console; 0 (with the error line) when the input has ended.
double read_console_number(interpreter_state& s, interpreter_io& io, std::uint16_t pc) {
    std::string line;
    if (!io.console_in.read_line(line, 255)) {
        report_event_error(s, io.os, error_code::input_ended, pc, "get");
        return 0.0;
    }
    double value = 0.0;
    if (!line.empty() && std::sscanf(line.c_str(), "%lf", &value) != 1) {
        value = 0.0;
    }
    return value;
}

void console_integer(platform& os, double value) {
    std::array<char, 16> number{};
    const int length = std::snprintf(number.data(), number.size(), "%d", truncate_to_short(value));
    os.console_write({number.data(), static_cast<std::size_t>(length)});
}

// A value that is not a finite number (an overflow in the program's arithmetic) is reported and
// not written: "inf" or "nan" in an NC program would reach the machine.
void write_number(interpreter_state& s, interpreter_io& io, double value, std::uint16_t pc) {
    if (!std::isfinite(value)) {
        report_event_error(s, io.os, error_code::not_finite, pc, "number");
        return;
    }
    s.variables[variable::last_number] = io.nc.emit_number(value, s.format);
}

void write_literal(nc_output& nc, double value) {
    const char c = static_cast<char>(truncate_to_short(value) & 127);
    if (c != 0) {
        nc.emit_text({&c, 1});
    }
}

// Index of the parameter entry named by the parameter index variable, or -1 (with the error line).
int parameter_index(interpreter_state& s, platform& os) {
    const int v = truncate_to_short(s.variables[variable::parameter_index]);
    if (v < 0 || v >= static_cast<int>(double_parameter_count + single_parameter_count)) {
        report_event_error(s, os, error_code::parameter_index, v, "param");
        return -1;
    }
    return v;
}

double parameter_value(interpreter_state& s, platform& os) {
    const int v = parameter_index(s, os);
    if (v < 0) {
        return 0.0;
    }
    if (v < static_cast<int>(double_parameter_count)) {
        return s.double_parameters[static_cast<std::size_t>(v)];
    }
    return parameter_cell(s, v);
}

// A store to the dotool entry: the tool's cells are cleared instead (nothing is popped).
void store_dotool(interpreter_state& s, platform& os) {
    os.console_write("dotool(100,(SHORT)dopop());\n");
    for (int cell = dotool_first_cleared; cell <= dotool_last_cleared; ++cell) {
        if (cell != dotool_kept) {
            parameter_cell(s, cell) = 0.0f;
        }
    }
}

// Index into the value array, or -1 (with the error line).
int array_index(interpreter_state& s, platform& os, double value) {
    const int index = truncate_to_short(value);
    if (index < 0 || index >= static_cast<int>(value_array_size)) {
        report_event_error(s, os, error_code::array_index, index, "array");
        return -1;
    }
    return index;
}

} // namespace kelv

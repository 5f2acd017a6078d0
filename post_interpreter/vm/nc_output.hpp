// The NC output file: the bracket rule of NC text, the number formats selected by a format
// code, and the buffered DOS-text-mode writer (every LF becomes CR LF).
#pragma once

#include "platform/platform.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelv {

// The longest text of a number that emit_number writes straight into the buffer: a sign, 16
// integer digits, the point and 9 decimals (larger values are formatted apart).
inline constexpr std::size_t longest_exact_number = 32;

// What the digits of a format code other than its units digit D select; all of them follow
// from a / 100.
struct code_shape {
    std::uint8_t min_integer_digits = 0; // L
    std::uint8_t min_decimals = 0;       // T
    bool keep_point = false;             // a from 10000 to 19999
    bool drop_leading_zeros = false;     // L = 0 with a up to 19999
};

// What a number writer wrote: the length of the text (0 for the rare values it leaves to
// format_number) and the value as rounded; returned in registers.
struct written_number {
    std::size_t length = 0;
    double rounded = 0.0;
};

// Writes the text of `value` with format code `code` of shape `shape` at `first`: at most
// `longest_exact_number` bytes are set, beyond the text's own as well.
using number_writer = written_number (*)(char* first, double value, std::int16_t code,
                                         code_shape shape);

// A format code decoded: the writer for its decimals and its shape.
struct number_format {
    std::int16_t code = 0;
    number_writer writer = nullptr;
    code_shape shape;
};
number_format select_number_format(std::int16_t code);

class nc_output {
  public:
    nc_output() = default;
    explicit nc_output(byte_sink& sink) : sink(&sink) {}
    // Starts writing to `sink` (the file stays owned by the caller until `close`).
    void attach(byte_sink& target) { sink = &target; }
    nc_output(const nc_output&) = delete;
    nc_output& operator=(const nc_output&) = delete;

    // Writes bytes as they are (LF still becomes CR LF); used by the include copy.
    void write_raw(std::string_view bytes);
    // NC emission of a text: "[" becomes a blank and "]" a line end.
    void emit_text(std::string_view text) { append(text, true); }
    // NC emission of a text that holds no bracket and no LF (a formatted number).
    void emit_plain(std::string_view text);
    // NC emission of a short text that holds no bracket and no LF, then with `line_end` a line
    // end (the text's closing "]"); inline, for the program's texts.
    void emit_unmapped(std::string_view text, bool line_end) {
        if (used + text.size() + 2 > buffer.size()) {
            flush();
        }
        std::uint8_t* out = buffer.data() + used;
        for (const char c : text) {
            *out++ = static_cast<std::uint8_t>(c);
        }
        if (line_end) {
            *out++ = '\r';
            *out++ = '\n';
        }
        used = static_cast<std::size_t>(out - buffer.data());
    }
    // NC emission of `value` formatted with code `code`, as format_number formats it (most
    // numbers straight into the buffer); returns the value as rounded.
    double emit_number(double value, std::int16_t code);
    // The same with the format already selected (select_number_format of its code).
    double emit_number(double value, const number_format& format) {
        if (used + longest_exact_number > buffer.size()) {
            flush();
        }
        const written_number n = format.writer(reinterpret_cast<char*>(buffer.data() + used), value,
                                               format.code, format.shape);
        if (n.length == 0) [[unlikely]] {
            return emit_formatted(value, format.code);
        }
        used += n.length;
        return n.rounded;
    }
    // Flushes the buffer and closes the file; false when any write or the close failed.
    bool close();
    // Drops what is buffered and lets go of the file without writing or closing it (a run that
    // stopped early, whose output is thrown away).
    void discard() {
        used = 0;
        sink = nullptr;
    }
    // True once any write to the file has failed.
    bool write_failed() const { return failed; }
    // The bytes written but not yet flushed to the file (for kelv-trace, which shows the NC
    // lines as they are written).
    std::string_view pending() const {
        return {reinterpret_cast<const char*>(buffer.data()), used};
    }

  private:
    // Writes `text`, every LF as CR LF; with `brackets`, "[" as a blank and "]" as LF.
    void append(std::string_view text, bool brackets);
    void flush();
    // emit_number of the values that the selected writer leaves to format_number.
    double emit_formatted(double value, std::int16_t code);

    byte_sink* sink = nullptr;
    std::array<std::uint8_t, 65536> buffer{};
    std::size_t used = 0;
    bool failed = false;
};

// A number formatted for `prt no`; `text` is not terminated, `length` gives its size.
struct formatted_number {
    std::array<char, 400> text; // only the first `length` characters are set
    std::size_t length = 0;
    double rounded = 0.0; // the value of the number as rounded to the format's decimals
    std::string_view view() const { return {text.data(), length}; }
};

// Formats `value` with number format code `code` (decimals, trailing-zero suppression, leading
// zeros, decimal point and sign).
formatted_number format_number(double value, std::int16_t code);

// The text of the run summary line.
struct summary_line {
    std::array<char, 700> text{};
    std::size_t length = 0;
    std::string_view view() const { return {text.data(), length}; }
};
summary_line format_summary(double cycle_time, double total_length);

} // namespace kelv

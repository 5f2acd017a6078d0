// Buffered text reading over a byte source, as DOS text mode read: a carriage return right
// before a line feed is dropped. Conversions follow the C library's scanf rules: the longest
// prefix that can start a matching input is taken (one character of look-ahead; decimal forms),
// then the C library converts it.
#pragma once

#include "platform/byte_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelv {

class text_reader {
  public:
    explicit text_reader(byte_source& source) : bytes(source) {}

    // "%c": the next character, any character; false at the end of the input.
    bool read_char(char& c);
    // One line without its line end; false when the input had ended before the line started.
    // Characters beyond `max_length` are read and dropped.
    bool read_line(std::string& line, std::size_t max_length);
    // Up to `max_length` characters of the current line, its line end included when it fits;
    // the rest of a longer line is read and dropped. False at the end of the input.
    bool read_line_start(std::string& text, std::size_t max_length);
    // "%d", "%lf", "%f" and "%s" (leading white space skipped); false on a matching failure
    // or at the end of the input, in which case `value` is unchanged. A number that does not
    // fit (an integer beyond the type, a real beyond the largest finite value) is taken and
    // matches, but leaves `value` unchanged and is kept for `take_range_error`.
    // `scan_short` is "%d" into a 16-bit field.
    bool scan_int(int& value);
    bool scan_short(std::int16_t& value);
    bool scan_double(double& value);
    bool scan_float(float& value);
    bool scan_word(std::string& word);
    // The text of the oldest number not yet taken that did not fit its field and the line it
    // is on; false when none.
    bool take_range_error(std::string& text, std::uint32_t& line);
    // True once a read has met the end of the input.
    bool at_end() const { return bytes.at_end(); }
    // The line of the last character taken, from 1 (a line feed ends its line; 1 before any).
    std::uint32_t line() const { return line_number; }

  private:
    struct range_error {
        std::string text;
        std::uint32_t line = 0;
    };
    int peek();
    int get();
    int next_byte();
    void skip_space();
    bool collect_number(std::string& text, bool real);
    bool scan_integer(long long& value, long long least, long long most);
    bool out_of_range(const std::string& text);

    // Kept up to a few per record; the reader's owner reports them after each record.
    static constexpr std::size_t max_range_errors = 16;
    std::vector<range_error> range_errors;

    byte_reader bytes;
    int lookahead = -2; // -2: none; -1: the end; otherwise the next character
    std::uint32_t line_number = 1;
    bool line_ended = false; // the last character taken was a line feed
};

} // namespace kelv

// Buffered text reading over a byte source, as DOS text mode read: a carriage return right
// before a line feed is dropped. Conversions follow the C library's scanf rules: the longest
// prefix that can start a matching input is taken (one character of look-ahead; decimal forms),
// then the C library converts it.
#pragma once

#include "platform/byte_reader.hpp"

#include <cstddef>
#include <string>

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
    // or at the end of the input, in which case `value` is unchanged.
    bool scan_int(int& value);
    bool scan_double(double& value);
    bool scan_float(float& value);
    bool scan_word(std::string& word);
    // True once a read has met the end of the input.
    bool at_end() const { return bytes.at_end(); }

  private:
    int peek();
    int get();
    void skip_space();
    bool collect_number(std::string& text, bool real);

    byte_reader bytes;
    int lookahead = -2; // -2: none; -1: the end; otherwise the next character
};

} // namespace kelv

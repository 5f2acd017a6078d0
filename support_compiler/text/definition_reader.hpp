// Reader and tokenizer of definition text.
//
// A line ends at CR LF, at LF alone or at CR alone (a byte after a CR is dropped only when it
// is an LF). Tokens
// are separated by blank, comma or tab and may be quoted with an apostrophe or a double quote;
// two dashes outside quotes start a comment. Positions count from 1.
//
// No routine writes past its buffer: input that does not fit is cut at the buffer's end and the
// read says so in its result, for the caller to reject.
#pragma once

#include "files/file_record.hpp"
#include "platform/bytes.hpp"
#include "text/text_state.hpp"

#include <string_view>

namespace zebu {

// What a read gives back: ok, input too long for its buffer (which of the buffers, for the
// message that rejects it) or the end of the file with nothing read.
enum class Read_result {
    ok,
    line_too_long, // a line longer than its buffer (also a continuation line of collect_text)
    word_too_long, // a token longer than its buffer
    text_too_long, // collect_text: the tokens do not fit the text buffer
    end            // read_definition_line, read_raw_line: the file has ended, nothing was read
};

// The forms on a buffer and its length, which the Fixed_text forms below use.
namespace reader_detail {
Read_result read_definition_line(Text_state& state, File_record& record, Byte_buffer line,
                                 int& length, bool echo);
Read_result read_raw_line(Text_state& state, File_record& record, Byte_buffer line, int& length,
                          bool echo);
Read_result next_token(Bytes line, int& position, Byte_buffer token, int& token_length);
Read_result collect_text(Text_state& state, File_record& record, Byte_buffer line, int& position,
                         int& line_length, Byte_buffer text, int& text_length, bool echo);
} // namespace reader_detail

// The next significant line (comments removed, empty lines skipped, trailing blanks and tabs
// removed). At the end of the file (record status not 0) gives what was read, ok, or end when
// nothing was.
template <std::size_t Capacity>
Read_result read_definition_line(Text_state& state, File_record& record, Fixed_text<Capacity>& line,
                                 bool echo) {
    return reader_detail::read_definition_line(state, record, line.bytes, line.length, echo);
}
// The next physical line, only trailing blanks and tabs removed; a blank line is empty (ok).
template <std::size_t Capacity>
Read_result read_raw_line(Text_state& state, File_record& record, Fixed_text<Capacity>& line,
                          bool echo) {
    return reader_detail::read_raw_line(state, record, line.bytes, line.length, echo);
}
// The next token of the line from position; empty (ok) if none.
template <std::size_t Capacity>
Read_result next_token(Bytes line, int& position, Fixed_text<Capacity>& token) {
    return reader_detail::next_token(line, position, token.bytes, token.length);
}
// The rest of the statement as one text: all tokens joined, continuing over lines that end
// in a backslash (read into line). The text goes into a buffer of the caller's (often a part of
// the record it is stored in), text_length receives its length. Over-long input is cut and the
// statement still read to its end; the first input that did not fit decides the result (ok,
// line_too_long or text_too_long; a file that ends inside the statement ends the text).
template <std::size_t Capacity>
Read_result collect_text(Text_state& state, File_record& record, Fixed_text<Capacity>& line,
                         int& position, Byte_buffer text, int& text_length, bool echo) {
    return reader_detail::collect_text(state, record, line.bytes, position, line.length, text,
                                       text_length, echo);
}

void upper_case(Byte_buffer text);

enum class Compare_mode { ordinary, wildcard };
// 0 when equal, -1 when a sorts before b, 1 when after. In wildcard mode a "?" in a matches
// any byte of b.
int compare_text(Bytes a, Bytes b, Compare_mode mode = Compare_mode::ordinary);
// Position (from 1) of the first occurrence of key at or after start, 0 if none.
int find_text(Bytes text, Bytes key, int start);

// True when the token is the keyword (the token already upper-cased).
inline bool is_keyword(Bytes token, std::string_view keyword) {
    return compare_text(token, text_of(keyword)) == 0;
}

} // namespace zebu

// Reader and tokenizer of definition text.
//
// A line ends at CR LF, at LF alone or at CR alone (a byte after a CR is dropped only when it
// is an LF). Tokens
// are separated by blank, comma or tab and may be quoted with an apostrophe or a double quote;
// two dashes outside quotes start a comment. Positions count from 1.
//
// No routine writes past its buffer: input that does not fit is cut at the buffer's end and the
// overflow is noted in the compiler state (see Input_overflow), for the caller to reject.
#pragma once

#include "files/file_record.hpp"
#include "platform/bytes.hpp"
#include "text/text_state.hpp"

#include <string_view>

namespace zebu {

// The next significant line (comments removed, empty lines skipped, trailing blanks and tabs
// removed). At the end of the file (record status not 0) returns what was read, maybe nothing.
void read_definition_line(Text_state& state, File_record& record, Byte_buffer line, int& length,
                          bool echo);
// The next physical line, only trailing blanks and tabs removed; a blank line gives length 0.
void read_raw_line(Text_state& state, File_record& record, Byte_buffer line, int& length,
                   bool echo);
// The next token of the line (the line's span is its length) from position; length 0 if none.
void next_token(Text_state& state, Bytes line, int& position, Byte_buffer token, int& token_length);
// The rest of the statement as one text: all tokens joined, continuing over lines that end
// in a backslash (read into line, whose length is line_length).
void collect_text(Text_state& state, File_record& record, Byte_buffer line, int& position,
                  int& line_length, Byte_buffer text, int& text_length, bool echo);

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

// Console output of ZEBU.
//
// print_console is silenced by the /SO switch; the direct routines are not (they carry the
// messages that give a number or a quoted word). Numbers after a message text are written
// right-aligned in 6 columns, wider when needed. A message about a definition file starts on a
// new line when the echo flag is 0 (the cursor is then on the progress line); with echo on it
// follows the echoed line, which ended with its own line end.
#pragma once

#include "files/file_record.hpp"
#include "platform/bytes.hpp"
#include "text/text_state.hpp"

#include <string_view>

namespace zebu {

void print_console(Text_state& state, Bytes text);
inline void print_console(Text_state& state, std::string_view text) {
    print_console(state, text_of(text));
}
void print_newline(Text_state& state);
// "Unknown command " and the word, on a new line when the echo flag is 0.
void report_command_error(Text_state& state, Bytes word);
// " at line number" and the line counter in 6 columns.
void print_line_number(Text_state& state);

// Written to the console even when the silent flag is 1.
void print_direct(Text_state& state, Bytes text);
inline void print_direct(Text_state& state, std::string_view text) {
    print_direct(state, text_of(text));
}
void print_direct_newline(Text_state& state);

// A line end when the echo flag is 0 (through print_console), so that a message starts on a
// line of its own.
void start_message_line(Text_state& state);

enum class Console_route { silenceable, direct };
// The text, the number right-aligned in 6 columns (wider when needed), a line end. Direct: an
// error message (start_message_line first); silenceable: a size line.
void print_number_line(Text_state& state, std::string_view text, std::int32_t number,
                       Console_route route);
// The text before, the number right-aligned in 6 columns (wider when needed), the text after,
// a line end; routed as print_number_line.
void print_number_between(Text_state& state, std::string_view before, std::int32_t number,
                          std::string_view after, Console_route route);
// ECHO's word (upper-cased here): "ON" and "OFF" set the echo flag; anything else is reported
// as an unknown command and false returned. ECHO is read inside and outside the sections.
bool apply_echo_word(Text_state& state, Byte_buffer word);

// An error message of a definition file: on a new line when the echo flag is 0 (after the
// progress line), then written directly: the text, a line end.
void print_error_line(Text_state& state, Bytes text);
// A message naming a file: the text and the name (without its NUL) on a line of their own.
// print_file_message goes through print_console (silenced by /SO); print_file_error is an
// error message written directly.
void print_file_message(Text_state& state, std::string_view text, Bytes name);
void print_file_error(Text_state& state, std::string_view text, Bytes name);
// What follows the name in the message of a failed open that refused the file: " (not a
// regular file)" or " (being changed or left unfinished by another run)"; empty for none.
std::string_view refusal_text(Open_refusal refusal);
// print_file_error of a failed open: the text, the name and the refusal_text.
void print_open_error(Text_state& state, std::string_view text, Bytes name, Open_refusal refusal);
// An error message naming the line: the text, " at line number" and the line counter.
void print_error_at_line(Text_state& state, std::string_view text);
// The word-expected message of a section: the type word in double quotes, " word expected".
void print_word_expected(Text_state& state, std::string_view type_word);

} // namespace zebu

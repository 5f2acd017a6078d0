// Console output of ZEBU.
//
// print_console is silenced by the /SO switch; the direct routines are not (they carry the
// error messages). Numbers after a message text are written right-aligned in 6 columns, wider
// when needed. A message about a definition file starts on a new line when the echo flag is 0
// (the cursor is then on the progress line); with echo on it follows the echoed line, which
// ended with its own line end.
//
// Every error and warning also makes one line on standard error, in the form editors and build
// tools read: "FILE:LINE: error: TEXT" (or "warning:"), FILE the definition file as the user
// named it, LINE the line of the message (the first line of a statement continued over lines),
// TEXT the message as the console shows it without its column padding and its line-number
// tail. Without a line (line 0) it is "FILE: error: TEXT", outside a definition file
// "ZEBU: error: TEXT". The routines below that print a message write that line; a message
// printed in pieces is one Console_message.
#pragma once

#include "files/file_record.hpp"
#include "platform/bytes.hpp"
#include "platform/file_names.hpp"
#include "text/text_state.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace zebu {

enum class Message_kind { error, warning };

// A message printed in pieces: each piece goes to the console (an error directly, a warning
// through print_console, which /SO silences) and the pieces of text make its standard-error
// line, which end() writes.
class Console_message {
  public:
    Console_message(Text_state& state, Message_kind kind) : state_(state), kind_(kind) {}
    // A line end first when the echo flag is 0 (start_message_line).
    Console_message& on_new_line();
    Console_message& text(Bytes text);
    Console_message& text(std::string_view text) { return this->text(text_of(text)); }
    // A file name, without its NUL.
    Console_message& name(Bytes name);
    // Right-aligned in 6 columns on the console, without the padding on standard error.
    Console_message& number(std::int32_t number);
    // " at line number" and the line counter, on the console only.
    Console_message& line_number();
    // A line end, on the console only.
    Console_message& line_end();
    // Text on the console only (a message's second line).
    Console_message& console_only(Bytes text);
    // Writes the standard-error line.
    void end();

  private:
    void write(Bytes bytes);

    Text_state& state_;
    Message_kind kind_;
    std::string text_;
};

// The standard-error line alone, for input the product passes over without a message.
void report_on_standard_error(Text_state& state, Message_kind kind, std::string_view text);

void print_console(Text_state& state, Bytes text);
inline void print_console(Text_state& state, std::string_view text) {
    print_console(state, text_of(text));
}
void print_newline(Text_state& state);
// The error "Unknown command " and the word, on a new line when the echo flag is 0.
void report_command_error(Text_state& state, Bytes word);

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
// error message (start_message_line first); silenceable: a size line (no standard-error line).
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
// A notice naming a file, through print_console (silenced by /SO): the text and the name on a
// line of their own; no line on standard error.
void print_file_message(Text_state& state, std::string_view text, Bytes name);
inline void print_file_message(Text_state& state, std::string_view text, const File_name& name) {
    print_file_message(state, text, name.view());
}
// An error message naming a file: the text and the name on a line of their own.
void print_file_error(Text_state& state, std::string_view text, Bytes name);
inline void print_file_error(Text_state& state, std::string_view text, const File_name& name) {
    print_file_error(state, text, name.view());
}
// What follows the name in the message of a failed open that refused the file: " (not a
// regular file)" or " (being changed or left unfinished by another run)"; empty for none.
std::string_view refusal_text(Open_refusal refusal);
// print_file_error of a failed open: the text, the name and the refusal_text.
void print_open_error(Text_state& state, std::string_view text, Bytes name, Open_refusal refusal);
inline void print_open_error(Text_state& state, std::string_view text, const File_name& name,
                             Open_refusal refusal) {
    print_open_error(state, text, name.view(), refusal);
}
// An error message naming the line: the text, " at line number" and the line counter.
void print_error_at_line(Text_state& state, std::string_view text);
// The word-expected message of a section: the type word in double quotes, " word expected".
void print_word_expected(Text_state& state, std::string_view type_word);

} // namespace zebu

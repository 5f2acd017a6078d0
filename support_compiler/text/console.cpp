/*
 * Prints progress texts and error messages on the console and copies errors and warnings to
 * standard error as one line with the source name and line number. A Console_message writes each
 * piece to the console as it is added and collects the text for standard error, which goes out
 * only when end() is called. Errors take the direct route, which ignores the silent flag; other
 * output goes through print_console, which obeys it. The flags, line counters and source name come
 * from the shared Text_state.
 */
#include "text/console.hpp"

#include "files/file_record.hpp"
#include "text/conversions.hpp"
#include "text/definition_reader.hpp"
#include "text/messages.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace zebu {

namespace {

constexpr std::array<std::uint8_t, 2> line_end{carriage_return, line_feed};
// Room for the longest word of the command tail that names a definition file.
constexpr int source_name_capacity = name_length_limit + 1;

// text() refers to the array inside the object, so the object must outlive the use of the bytes. A
// temporary lasts just to the end of its full expression, which is enough for a single write.
struct Formatted_number {
    std::array<std::uint8_t, 16> digits{};
    int length = 0;
    Bytes text() const { return first_bytes(digits, length); }
};

Formatted_number formatted(std::int32_t number) {
    Formatted_number result;
    format_number(number, 6, result.digits, result.length);
    return result;
}

void write_number(Text_state& state, std::int32_t number, Console_route route) {
    const Formatted_number text = formatted(number);
    if (route == Console_route::direct) {
        print_direct(state, text.text());
    } else {
        print_console(state, text.text());
    }
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The line of a message: the first line of the statement continued up to the current one.
std::int32_t message_line(const Text_state& state) {
    return state.line_counter == state.continued_to && state.continued_from > 0
               ? state.continued_from
               : state.line_counter;
}

// The definition file's name as the user named it: the name ZEBU opened, in the letter case of
// the command tail's word it came from (read again here: the tail was upper-cased).
std::string shown_source_name(Text_state& state) {
    std::string name(chars_of(state.source_name));
    if (state.source_typed_position > 0) {
        const std::vector<std::uint8_t> tail = state.platform.command_tail();
        int position = state.source_typed_position;
        Fixed_text<source_name_capacity> typed;
        next_token(tail, position, typed);
        const std::string_view typed_text = chars_of(typed.view());
        // Only the length common to both is replaced, so whatever the opened name has beyond the
        // typed word stays: typed "abc" and opened "ABC.DEF" give "abc.DEF". An empty token
        // changes nothing.
        name.replace(0, std::min(typed_text.size(), name.size()),
                     typed_text.substr(0, std::min(typed_text.size(), name.size())));
    }
    return name;
}

} // namespace

Console_message& Console_message::on_new_line() {
    start_message_line(state_);
    return *this;
}

Console_message& Console_message::text(Bytes text) {
    write(text);
    text_.append(chars_of(text));
    return *this;
}

Console_message& Console_message::name(Bytes name) {
    return text(name);
}

// The console gets the padded form, the standard error text the bare digits after a single blank:
// for "size" and a padded "    42" it collects "size 42".
Console_message& Console_message::number(std::int32_t number) {
    const Formatted_number padded = formatted(number);
    write(padded.text());
    if (!text_.empty() && !is_blank(text_.back())) {
        text_.push_back(' ');
    }
    std::string_view digits = chars_of(padded.text());
    // find_first_not_of gives npos when there are only blanks; the min turns that into the whole
    // length, since remove_prefix must not go past the end.
    digits.remove_prefix(std::min(digits.find_first_not_of(' '), digits.size()));
    text_.append(digits);
    return *this;
}

// Written to the console only, because report_on_standard_error puts a line number of its own in
// front. This one is the current line, that one the first line of a continued statement.
Console_message& Console_message::line_number() {
    write(text_of(messages::at_line_number));
    write(formatted(state_.line_counter).text());
    return *this;
}

Console_message& Console_message::line_end() {
    // The qualification is needed: inside the class, line_end names this method and hides the
    // constant.
    write(Bytes(zebu::line_end));
    return *this;
}

Console_message& Console_message::console_only(Bytes text) {
    write(text);
    return *this;
}

// Comes last in the chain. The collected text is not cleared, so a second call would report it
// again.
void Console_message::end() {
    report_on_standard_error(state_, kind_, text_);
}

void Console_message::write(Bytes bytes) {
    if (kind_ == Message_kind::error) {
        print_direct(state_, bytes);
    } else {
        print_console(state_, bytes);
    }
}

// Gives for example "abc.DEF:12: error: " and the text. Without a source name the line starts with
// "ZEBU" and has no number. The silent flag is not consulted here.
void report_on_standard_error(Text_state& state, Message_kind kind, std::string_view text) {
    // Pieces may carry blanks at their ends to space them on the console; they are trimmed here so
    // that the single line stays tidy.
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    std::string line = state.source_name.empty() ? std::string("ZEBU") : shown_source_name(state);
    if (const std::int32_t number = message_line(state); !state.source_name.empty() && number > 0) {
        line.append(":").append(std::to_string(number));
    }
    line.append(kind == Message_kind::error ? ": error: " : ": warning: ");
    line.append(text);
    line.append("\r\n");
    state.platform.error_write(text_of(line));
}

void print_console(Text_state& state, Bytes text) {
    if (state.silent_flag || text.empty()) {
        return;
    }
    state.platform.console_write(text);
}

void print_newline(Text_state& state) {
    print_console(state, Bytes(line_end));
}

void report_command_error(Text_state& state, Bytes word) {
    Console_message(state, Message_kind::error)
        .on_new_line()
        .text(messages::unknown_command)
        .text(word)
        .line_end()
        .end();
}

void print_direct(Text_state& state, Bytes text) {
    if (!text.empty()) {
        state.platform.console_write(text);
    }
}

void print_direct_newline(Text_state& state) {
    print_direct(state, Bytes(line_end));
}

// Breaks the line only while echo is off. It goes through print_console, so the silent flag
// suppresses this break even before an error that is itself printed.
void start_message_line(Text_state& state) {
    if (!state.echo_flag) {
        print_newline(state);
    }
}

void print_number_line(Text_state& state, std::string_view text, std::int32_t number,
                       Console_route route) {
    print_number_between(state, text, number, "", route);
}

void print_number_between(Text_state& state, std::string_view before, std::int32_t number,
                          std::string_view after, Console_route route) {
    // The direct route makes this an error, with a copy on standard error. The other route is a
    // progress text: silenced by the flag, with no line break before it and no copy.
    if (route == Console_route::direct) {
        Console_message(state, Message_kind::error)
            .on_new_line()
            .text(before)
            .number(number)
            .text(after)
            .line_end()
            .end();
    } else {
        print_console(state, before);
        write_number(state, number, route);
        print_console(state, after);
        print_newline(state);
    }
}

void print_error_line(Text_state& state, Bytes text) {
    Console_message(state, Message_kind::error).on_new_line().text(text).line_end().end();
}

// The progress counterpart of print_file_error: the silent flag suppresses it and standard error
// gets nothing.
void print_file_message(Text_state& state, std::string_view text, Bytes name) {
    start_message_line(state);
    print_console(state, text);
    print_console(state, name);
    print_newline(state);
}

void print_file_error(Text_state& state, std::string_view text, Bytes name) {
    Console_message(state, Message_kind::error)
        .on_new_line()
        .text(text)
        .name(name)
        .line_end()
        .end();
}

// An open that failed for another reason (none) gives an empty text, which adds nothing to the
// message, so print_open_error then prints the same as print_file_error.
std::string_view refusal_text(Open_refusal refusal) {
    switch (refusal) {
    case Open_refusal::not_regular:
        return messages::not_regular_file;
    case Open_refusal::unfinished:
        return messages::unfinished_file;
    case Open_refusal::none:
        break;
    }
    return {};
}

void print_open_error(Text_state& state, std::string_view text, Bytes name, Open_refusal refusal) {
    Console_message(state, Message_kind::error)
        .on_new_line()
        .text(text)
        .name(name)
        .text(refusal_text(refusal))
        .line_end()
        .end();
}

void print_error_at_line(Text_state& state, std::string_view text) {
    Console_message(state, Message_kind::error)
        .on_new_line()
        .text(text)
        .line_number()
        .line_end()
        .end();
}

void print_word_expected(Text_state& state, std::string_view type_word) {
    Console_message(state, Message_kind::error)
        .on_new_line()
        .text("\"")
        .text(type_word)
        .text("\"")
        .text(messages::word_expected)
        .line_end()
        .end();
}

// Upper-cases the caller's word in place, so a rejected word is reported in upper case. On false
// the error is already printed and the echo flag is unchanged.
bool apply_echo_word(Text_state& state, Byte_buffer word) {
    upper_case(word);
    if (is_keyword(word, "OFF")) {
        state.echo_flag = false;
        return true;
    }
    if (is_keyword(word, "ON")) {
        state.echo_flag = true;
        return true;
    }
    report_command_error(state, word);
    return false;
}

} // namespace zebu

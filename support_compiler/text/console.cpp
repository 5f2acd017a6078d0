#include "text/console.hpp"

#include "files/file_record.hpp"
#include "text/conversions.hpp"
#include "text/definition_reader.hpp"
#include "text/messages.hpp"

#include <array>

namespace zebu {

namespace {

constexpr std::array<std::uint8_t, 2> line_end{carriage_return, line_feed};

void write_number(Text_state& state, std::int32_t number, Console_route route) {
    std::array<std::uint8_t, 16> digits{};
    int length = 0;
    format_number(number, 6, digits, length);
    const Bytes text = first_bytes(digits, length);
    if (route == Console_route::direct) {
        print_direct(state, text);
    } else {
        print_console(state, text);
    }
}

} // namespace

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
    start_message_line(state);
    print_console(state, messages::unknown_command);
    print_console(state, word);
    print_newline(state);
}

void print_line_number(Text_state& state) {
    print_console(state, messages::at_line_number);
    write_number(state, state.line_counter, Console_route::silenceable);
}

void print_direct(Text_state& state, Bytes text) {
    if (!text.empty()) {
        state.platform.console_write(text);
    }
}

void print_direct_newline(Text_state& state) {
    print_direct(state, Bytes(line_end));
}

void start_message_line(Text_state& state) {
    if (!state.echo_flag) {
        print_newline(state);
    }
}

void print_number_line(Text_state& state, std::string_view text, std::int32_t number,
                       Console_route route) {
    if (route == Console_route::direct) {
        start_message_line(state);
        print_direct(state, text);
        write_number(state, number, route);
        print_direct_newline(state);
    } else {
        print_console(state, text);
        write_number(state, number, route);
        print_newline(state);
    }
}

void print_number_between(Text_state& state, std::string_view before, std::int32_t number,
                          std::string_view after, Console_route route) {
    if (route == Console_route::direct) {
        start_message_line(state);
        print_direct(state, before);
        write_number(state, number, route);
        print_direct(state, after);
        print_direct_newline(state);
    } else {
        print_console(state, before);
        write_number(state, number, route);
        print_console(state, after);
        print_newline(state);
    }
}

void print_error_line(Text_state& state, Bytes text) {
    start_message_line(state);
    print_direct(state, text);
    print_direct_newline(state);
}

void print_file_message(Text_state& state, std::string_view text, Bytes name) {
    start_message_line(state);
    print_console(state, text);
    print_console(state, name_text(name));
    print_newline(state);
}

void print_file_error(Text_state& state, std::string_view text, Bytes name) {
    print_open_error(state, text, name, Open_refusal::none);
}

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
    start_message_line(state);
    print_direct(state, text);
    print_direct(state, name_text(name));
    print_direct(state, refusal_text(refusal));
    print_direct_newline(state);
}

void print_error_at_line(Text_state& state, std::string_view text) {
    start_message_line(state);
    print_direct(state, text);
    print_direct(state, messages::at_line_number);
    write_number(state, state.line_counter, Console_route::direct);
    print_direct_newline(state);
}

void print_word_expected(Text_state& state, std::string_view type_word) {
    start_message_line(state);
    print_direct(state, "\"");
    print_direct(state, type_word);
    print_direct(state, "\"");
    print_direct(state, messages::word_expected);
    print_direct_newline(state);
}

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

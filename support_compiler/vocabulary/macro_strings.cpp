/*
 * Turns the two strings of a MACRO line into bytes and back into dump text, and opens the file of
 * a macro section. Reading expands character codes and dumping encodes them again, so a non-empty
 * string survives the round trip. FILE releases the old file, opens the new one and ends in
 * start_existing_file, with or without NEW.
 */
#include "vocabulary/macro_strings.hpp"

#include "text/console.hpp"
#include "text/conversions.hpp"
#include "text/definition_reader.hpp"
#include "text/dump_writer.hpp"

#include <array>

namespace zebu {

namespace {

// Reads one string; false (after the report) when it is empty.
bool read_string(Compiler_state& state, Section_line& line, Macro_string& text,
                 std::string_view missing) {
    next_word(state, line);
    text = line.word;
    // Codes are expanded before the empty test, so what counts is the length of the stored string,
    // not of the typed word.
    expand_char_codes(text.used(), text.length);
    if (!text.empty()) {
        return true;
    }
    print_error_line(state, text_of(missing));
    print_direct_newline(state);
    return false;
}

} // namespace

Macro_line read_macro_strings(Compiler_state& state, Section_line& line, Macro_string& first,
                              Macro_string& second) {
    // The test stops at a missing first string, so one line gives one report; first may be
    // overwritten although the line is skipped.
    if (!read_string(state, line, first, "missing first string") ||
        !read_string(state, line, second, "missing second string")) {
        return Macro_line::skipped;
    }
    return Macro_line::complete;
}

std::string dump_word(Bytes text) {
    std::string word = "\"";
    for (const std::uint8_t byte : text) {
        // A bare quote would end the word early: a"b is dumped as "a#34#b".
        if (byte == '"') {
            word += "#34#";
            continue;
        }
        std::array<std::uint8_t, 8> code{};
        int length = 0;
        encode_char_codes(Bytes(&byte, 1), code, 1, length);
        word.append(chars_of(first_bytes(code, length)));
    }
    word += '"';
    return word;
}

bool write_macro_line(File_record& dump, Bytes first, Bytes second, std::string_view separator) {
    std::string text = "  MACRO " + dump_word(first);
    text.append(separator);
    text += dump_word(second);
    write_dump_line(dump, text);
    // The line has been written by now, even when an empty string makes the result false.
    return !first.empty() && !second.empty();
}

Command_result Macro_section::file_command(Compiler_state& state, Section_line& line) {
    next_word(state, line);
    Section_line::Text upper = line.word;
    upper_case(upper.used());
    Bytes name_word = upper.view(); // the name in capitals, as FILE reads it
    if (is_keyword(upper.view(), "NEW")) {
        next_word(state, line);
        // After NEW the name is not put through upper_case, unlike the name of a plain FILE.
        name_word = line.word_text();
    }
    // The old file goes first, so it is already released when the new name turns out too long.
    if (!release_file(state)) {
        return Command_result::finish_with_error;
    }
    if (!make_file_name(name_word, default_extension(), file_name_)) {
        return Command_result::file_name_too_long;
    }
    write_failure_reported_ = false;
    support_file_.mode = Open_mode::update; // FILE NEW too: the final header cuts the file
    open_file(support_file_, support_file_name());
    if (support_file_.status != File_status::ok) {
        print_number_between(state, "file creation error", static_cast<int>(support_file_.status),
                             refusal_text(support_file_.refusal), Console_route::direct);
        support_file_.handle = 0;
        return Command_result::finish_with_error;
    }
    return start_existing_file(state);
}

Command_result Macro_section::dump_command(Compiler_state& state, Section_line& line) {
    if (!support_file_open()) {
        return pass_over(state, "DUMP ignored: no support file open");
    }
    return Section_compiler::dump_command(state, line);
}

} // namespace zebu

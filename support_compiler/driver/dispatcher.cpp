/*
 * Reads top-level lines of the open definition file in a loop and acts on the first word. BEGIN
 * hands control to a section compiler picked from the table; that compiler takes over the shared
 * state and, once it returns without error or stop, the loop goes on with the next top-level line.
 * The caller learns the outcome from error_flag and state.stop_requested together.
 */
#include "driver/dispatcher.hpp"

#include "skeleton/section_skeleton.hpp"
#include "text/console.hpp"
#include "text/definition_reader.hpp"

namespace zebu {

void dispatch_definition_file(Compiler_state& state, const File_name& definition_name,
                              bool& error_flag) {
    dispatch_definition_file(state, section_table(), definition_name, error_flag);
}

void dispatch_definition_file(Compiler_state& state, Section_table table,
                              const File_name& definition_name, bool& error_flag) {
    error_flag = false;
    Top_level_text line;
    Top_level_text word; // as long as the line: a word always fits
    for (;;) {
        // Running out of lines before END counts as an error.
        if (!read_top_level_line(state, line)) {
            error_flag = true;
            return;
        }
        const Bytes text = line.view();
        int position = 1;
        next_token(text, position, word);
        // A view into word, not a copy: the next call of next_token refills word, so first must
        // not be used after it.
        const Byte_buffer first = word.used();
        upper_case(first);
        if (is_keyword(first, "BEGIN")) {
            next_token(text, position, word);
            const Byte_buffer section_word = word.used();
            upper_case(section_word);
            Section_entry compile = nullptr;
            for (const Section_table_entry& entry : table) {
                if (is_keyword(section_word, entry.word)) {
                    compile = entry.compile;
                    break;
                }
            }
            if (compile == nullptr) {
                report_command_error(state, section_word);
                error_flag = true;
                return;
            }
            compile(state, definition_name, error_flag);
            // A requested stop leaves error_flag as the section set it, so the caller has to test
            // stop_requested too.
            if (error_flag || state.stop_requested) {
                return;
            }
        } else if (is_keyword(first, "ECHO")) {
            next_token(text, position, word);
            if (!apply_echo_word(state, word.used())) {
                error_flag = true;
                return;
            }
        } else if (is_keyword(first, "END")) {
            return;
        } else {
            report_command_error(state, first);
            error_flag = true;
            return;
        }
    }
}

} // namespace zebu

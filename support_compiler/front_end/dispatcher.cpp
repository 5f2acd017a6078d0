/*
 * Runs the top level of a definition file: each pass of the loop reads one line and acts on its
 * first word. BEGIN looks up the next word in the section table and calls the entry found, which
 * works on the same compiler state; when it returns without an error or a stop request, the loop
 * reads on. ECHO is applied at once and END leaves the loop. error_flag is cleared on entry and
 * carries the outcome back to the caller.
 */
#include "front_end/dispatcher.hpp"

#include "front_end/console.hpp"
#include "front_end/definition_reader.hpp"
#include "front_end/section_skeleton.hpp"
#include "vocabulary/message_section.hpp"
#include "vocabulary/vocabulary_section.hpp"

namespace zebu {

namespace {

// Line and word buffers share this size, so a word as long as its line still fits.
constexpr int top_level_capacity = 100;

// The sections in the order BEGIN tests them. A word whose entry is still nullptr is reported
// like any unknown section word; an entry is filled in when its section compiler is built.
constexpr std::array<Section_table_entry, 12> sections{{
    {"CONFIG", nullptr},
    {"DDIF", nullptr},
    {"GCP", nullptr},
    {"HELP", nullptr},
    {"KEYMACRO", nullptr},
    {"STRINGMACRO", nullptr},
    {"TABLET", nullptr},
    {"MOD", nullptr},
    {"MSG", compile_message_section},
    {"SCREEN", nullptr},
    {"TFONT", nullptr},
    {"VNP", compile_vocabulary_section},
}};

} // namespace

Section_table section_table() {
    return sections;
}

void dispatch_definition_file(Compiler_state& state, Bytes definition_name, int& error_flag) {
    dispatch_definition_file(state, section_table(), definition_name, error_flag);
}

void dispatch_definition_file(Compiler_state& state, Section_table table, Bytes definition_name,
                              int& error_flag) {
    error_flag = 0;
    std::array<std::uint8_t, top_level_capacity> line{};
    std::array<std::uint8_t, top_level_capacity> word{};
    for (;;) {
        int length = 0;
        read_definition_line(state, state.definition_file, line, length, state.echo_flag);
        // Tested before any word is taken, so a rejected line is never acted on.
        if (reject_overflow(state)) {
            error_flag = 1;
            return;
        }
        const Bytes text = first_bytes(line, length);
        int position = 1;
        int word_length = 0;
        next_token(state, text, position, word, word_length);
        // A view of the word buffer, not a copy: the next_token calls in the branches below
        // overwrite it, so first must not be used after them.
        Byte_buffer first(word.data(), static_cast<std::size_t>(word_length));
        upper_case(first);
        if (is_keyword(first, "BEGIN")) {
            next_token(state, text, position, word, word_length);
            const Byte_buffer section_word(word.data(), static_cast<std::size_t>(word_length));
            upper_case(section_word);
            const Section_entry* compile = nullptr;
            for (const Section_table_entry& entry : table) {
                if (is_keyword(section_word, entry.word)) {
                    // Pointing at the entry's field keeps the lookup to one test below: a null
                    // pointer is an unknown word, a pointer to nullptr a section without a
                    // compiler.
                    compile = &entry.compile;
                    break;
                }
            }
            if (compile == nullptr || *compile == nullptr) {
                report_command_error(state, section_word);
                error_flag = 1;
                return;
            }
            (*compile)(state, definition_name, error_flag);
            // A stop request ends the run too, with error_flag left as the section set it.
            if (error_flag == 1 || state.stop_requested) {
                return;
            }
        } else if (is_keyword(first, "ECHO")) {
            next_token(state, text, position, word, word_length);
            if (!apply_echo_word(state,
                                 Byte_buffer(word.data(), static_cast<std::size_t>(word_length)))) {
                error_flag = 1;
                return;
            }
        } else if (is_keyword(first, "END")) {
            return;
        } else {
            report_command_error(state, first);
            error_flag = 1;
            return;
        }
    }
}

} // namespace zebu

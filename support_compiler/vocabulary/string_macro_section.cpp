// The STRINGMACRO section: writes each macro to the string macro file (".SMC") as its line is
// read, and dumps such a file back as definition text.
#include "formats/string_macro_layout.hpp"
#include "skeleton/section_skeleton.hpp"
#include "text/console.hpp"
#include "text/definition_reader.hpp"
#include "text/dump_writer.hpp"
#include "vocabulary/macro_strings.hpp"

#include <array>
#include <string>

namespace zebu {

using namespace string_macro_layout;

class String_macro_section final : public Macro_section {
  public:
    static constexpr Section_description description{.type_word = "STRINGMACRO",
                                                     .default_extension = "SMC",
                                                     .missing_file =
                                                         Missing_file_rule::open_anyway};
    using Macro_section::Macro_section;

    Command_result content_command(Compiler_state& state, Section_line& line) override {
        if (!is_keyword(line.word_text(), "MACRO")) {
            return Command_result::not_a_command;
        }
        return add_macro(state, line);
    }

    Command_result start_existing_file(Compiler_state&) override {
        position_ = 0;
        return Command_result::next_line;
    }

    // The end byte at the write position, and the file cut after it: no record of an older,
    // longer file stays behind it.
    void write_final_header(Compiler_state&) override {
        write_support(position_, Bytes(&end_byte, 1));
        cut_support(position_ + 1);
    }

    void write_dump_opening(Compiler_state&, File_record& dump) override {
        write_dump_line(dump, "");
        write_dump_line(dump, "BEGIN STRINGMACRO");
        write_dump_line(dump, "");
        write_dump_line(dump, "FILE NEW.SMC");
        write_dump_line(dump, "");
    }

    // The records from the write position on, up to a first length of 0 or the end of the
    // file; the position moves past each complete record, so that it ends on the end byte. A
    // record of an empty second string is reported.
    bool write_dump_content(Compiler_state& state, File_record& dump) override {
        bool complete = true;
        for (int macro = 1;; ++macro) {
            std::array<std::uint8_t, 1> length{};
            if (!read_support(position_, length) || length[0] == end_byte) {
                return complete;
            }
            std::array<std::uint8_t, 2 * 256> strings{};
            const Byte_buffer first = Byte_buffer(strings).first(length[0]);
            std::array<std::uint8_t, 1> second_length{};
            if ((!first.empty() && !read_support(position_ + 1, first)) ||
                !read_support(position_ + 1 + length[0], second_length)) {
                return complete; // a record cut short by the end of the file
            }
            const Byte_buffer second = Byte_buffer(strings).subspan(256, second_length[0]);
            if (!second.empty() && !read_support(position_ + 2 + length[0], second)) {
                return complete;
            }
            if (!write_macro_line(dump, first, second, " ")) {
                report_dump_error(state, "empty string", "string macro " + std::to_string(macro));
                complete = false;
            }
            position_ += 2 + length[0] + second_length[0];
        }
    }

    void write_dump_closing(Compiler_state&, File_record& dump) override {
        write_dump_line(dump, "");
        write_dump_line(dump, "END STRINGMACRO");
    }

  protected:
    bool release_file(Compiler_state& state) override { return close_support_file(state); }

  private:
    Command_result add_macro(Compiler_state& state, Section_line& line) {
        Macro_string first;
        Macro_string second;
        switch (read_macro_strings(state, line, first, second)) {
        case Macro_line::complete:
            break;
        case Macro_line::skipped:
            return Command_result::next_line;
        }
        if (first.length + second.length + 2 > record_capacity) {
            print_error_line(state, text_of("macro size exceeded, reduce length of macro"));
            return Command_result::finish_with_error;
        }
        if (!support_file_open()) {
            return pass_over(state, "MACRO checked and ignored: no support file open");
        }
        // The record and the end byte behind it: what a DUMP reads ends after every macro.
        const Record record = encode(first.view(), second.view());
        write_support(position_, first_bytes(record.bytes, record.length + 1));
        position_ += record.length;
        return Command_result::next_line;
    }

    std::int64_t position_ = 0; // where the next record goes
};

template void compile_section<String_macro_section>(Compiler_state&, const File_name&, bool&);

} // namespace zebu

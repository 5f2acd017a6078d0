// The GCP section: keeps the GCP file's table of words and values in memory while the section
// runs, writes it whole when the section finishes, and dumps a GCP file as definition text.
#include "formats/gcp_layout.hpp"
#include "skeleton/section_skeleton.hpp"
#include "text/console.hpp"
#include "text/conversions.hpp"
#include "text/definition_reader.hpp"
#include "text/dump_writer.hpp"
#include "text/messages.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace zebu {

using namespace gcp_layout;

class Gcp_section final : public Section_compiler {
  public:
    static constexpr Section_description description{.type_word = "GCP",
                                                     .default_extension = "GCP",
                                                     .size_lines = true,
                                                     .missing_file =
                                                         Missing_file_rule::open_anyway};
    using Section_compiler::Section_compiler;

    Command_result content_command(Compiler_state& state, Section_line& line) override {
        if (!is_keyword(line.word_text(), "WORD")) {
            return Command_result::not_a_command;
        }
        return add_word(state, line);
    }

    // A GCP file that is open is closed unwritten: only the finish writes.
    Command_result file_command(Compiler_state& state, Section_line& line) override {
        if (support_file_open()) {
            close_file(support_file_);
        }
        return Section_compiler::file_command(state, line);
    }

    // FILE NEW reads nothing: the words given before stay.
    Command_result start_new_file(Compiler_state&) override { return Command_result::next_line; }

    // The stored words replace those in memory; a new or empty file leaves them. A file that
    // cannot be read is closed unwritten.
    Command_result start_existing_file(Compiler_state& state) override {
        if (read_table(state, table_)) {
            return Command_result::next_line;
        }
        close_file(support_file_);
        return Command_result::finish_with_error;
    }

    // The whole file in one write: a failure leaves the file as it was.
    void write_final_header(Compiler_state&) override {
        std::array<std::uint8_t, max_file_size> bytes{};
        const int size = encode(table_, bytes);
        write_support(0, first_bytes(bytes, size));
    }

    void print_size_lines(Compiler_state& state) override {
        print_number_line(state, "GCP file size:", file_size(table_.count),
                          Console_route::silenceable);
    }

    // The file as it is on the disk (words of this section not yet written do not show).
    Command_result dump_command(Compiler_state& state, Section_line& line) override {
        Table stored;
        if (support_file_open() && !read_table(state, stored)) {
            return Command_result::finish_with_error;
        }
        if (const Command_result opened = open_text_output(state, line);
            opened != Command_result::next_line) {
            return opened;
        }
        File_record& dump = state.dump_file;
        bool complete = true;
        if (support_file_open()) {
            write_dump_line(dump, "");
            write_dump_line(dump, "BEGIN GCP");
            write_dump_line(dump, "");
            write_dump_line(dump, "FILE NEW.GCP");
            write_dump_line(dump, "");
            for (std::size_t i = 0; i < static_cast<std::size_t>(stored.count); ++i) {
                complete = write_word_line(state, dump, stored, i) && complete;
            }
            write_dump_line(dump, "");
            write_dump_line(dump, "END GCP");
            write_dump_line(dump, "");
        }
        write_dump_line(dump, "END");
        return close_text_output(state) && complete ? Command_result::next_line
                                                    : Command_result::finish_with_error;
    }

  private:
    // WORD, the value in 4 columns and the word with all its characters, quoted when
    // next_token would not give it back as it is. False after reporting a value or a word
    // that no WORD line gives back (written as it is).
    static bool write_word_line(Compiler_state& state, File_record& dump, const Table& stored,
                                std::size_t i) {
        const std::string record = "GCP word " + std::to_string(i + 1);
        bool complete = true;
        write_dump_text(dump, "WORD ");
        if (!write_dump_number(dump, stored.values[i], 4)) {
            report_dump_error(state, "value too wide", record);
            complete = false;
        }
        write_dump_text(dump, " ");
        const Bytes word(stored.words[i]);
        std::string token;
        if (!dump_token(word, static_cast<std::size_t>(trimmed_length(word)), token)) {
            report_dump_error(state, "line end or both kinds of quote", record);
            token = chars_of(word);
            complete = false;
        }
        write_dump_line(dump, token);
        return complete;
    }

    // WORD value word: the value by parse_short (0 when missing), the word cut to 8 characters. A
    // value of asterisks (a dump's value too wide for its columns) is refused.
    Command_result add_word(Compiler_state& state, Section_line& line) {
        if (table_.count == max_words) {
            print_error_at_line(state, "more than 240 GCP words");
            return Command_result::finish_with_error;
        }
        if (refuse_asterisk_field(state, line, line.position, "invalid GCP value")) {
            return Command_result::finish_with_error;
        }
        const std::int16_t value = next_short(line);
        next_word(state, line);
        const std::size_t n = static_cast<std::size_t>(table_.count);
        table_.values[n] = value;
        table_.words[n].fill(' ');
        const Bytes word = line.word_text();
        std::copy_n(word.begin(), std::min<std::size_t>(word.size(), word_size),
                    table_.words[n].begin());
        ++table_.count;
        return Command_result::next_line;
    }

    // Reads the open file into a table; an empty file leaves the table as it is. False after
    // a reported error.
    bool read_table(Compiler_state& state, Table& into) {
        std::array<std::uint8_t, count_size> count_bytes{};
        if (!read_support(0, count_bytes)) {
            if (support_file_.status == File_status::short_transfer && support_file_size() == 0) {
                return true; // new or empty: nothing stored
            }
            report_file_problem(state, support_file_.status == File_status::short_transfer
                                           ? messages::file_too_short
                                           : messages::error_reading_file);
            return false;
        }
        const int count = get_i16(count_bytes, 0);
        if (count < 0 || count > max_words) {
            report_file_problem(state, "damaged GCP file ");
            return false;
        }
        std::array<std::uint8_t, max_file_size> entries{};
        const int size = file_size(count) - count_size;
        if (size > 0 &&
            !read_support_or_report(state, count_size, Byte_buffer(entries).first(size))) {
            return false;
        }
        decode_entries(entries, count, into);
        return true;
    }

    Table table_;
};

template void compile_section<Gcp_section>(Compiler_state&, const File_name&, bool&);

} // namespace zebu

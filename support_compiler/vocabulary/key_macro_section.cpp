// The KEYMACRO section: collects numbered sets of key macros and writes the key macro file
// (".MAC") whole when the section ends; dumps such a file back as definition text.
#include "formats/key_macro_layout.hpp"
#include "skeleton/section_skeleton.hpp"
#include "text/console.hpp"
#include "text/conversions.hpp"
#include "text/definition_reader.hpp"
#include "text/dump_writer.hpp"
#include "vocabulary/macro_strings.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace zebu {

using namespace key_macro_layout;

class Key_macro_section final : public Macro_section {
  public:
    static constexpr Section_description description{.type_word = "KEYMACRO",
                                                     .default_extension = "MAC",
                                                     .missing_file =
                                                         Missing_file_rule::open_anyway};
    using Macro_section::Macro_section;

    Command_result content_command(Compiler_state& state, Section_line& line) override {
        if (is_keyword(line.word_text(), "SET")) {
            return select_set(state, line);
        }
        if (is_keyword(line.word_text(), "MACRO")) {
            return add_macro(state, line);
        }
        return Command_result::not_a_command;
    }

    Command_result start_existing_file(Compiler_state&) override {
        return Command_result::next_line;
    }

    // The end of the section: the collected sets go into the open file, unless the section
    // dumped a file. The percentage belongs to the writing (a dumping section shows none), so
    // it is printed here rather than as the skeleton's size lines.
    void write_final_header(Compiler_state& state) override {
        if (dumped_) {
            return;
        }
        Header header;
        if (largest_set_ >= 1) {
            write_sets(header);
        }
        if (support_file_.write_failed) {
            return; // reported by the skeleton, without the percentage
        }
        if (!state.silent_flag && state.echo_flag) {
            std::array<char, 16> percent{};
            std::snprintf(percent.data(), percent.size(), "%5.1f",
                          static_cast<double>(static_cast<float>(header.data_size) /
                                              static_cast<float>(macro_space) * 100.0F));
            print_newline(state);
            print_console(state, " ");
            print_console(state, percent.data());
            print_console(state, "% of macro space is used");
            print_newline(state);
            print_newline(state);
        }
    }

    void write_dump_opening(Compiler_state&, File_record& dump) override {
        write_dump_line(dump, "");
        write_dump_line(dump, "BEGIN KEYMACRO");
        write_dump_line(dump, "");
        write_dump_line(dump, "FILE NEW.MAC");
    }

    bool write_dump_content(Compiler_state& state, File_record& dump) override {
        dumped_ = true;
        if (support_file_size() == 0) {
            return true; // created by this FILE line: no sets
        }
        std::array<std::uint8_t, header_size> header_bytes{};
        if (!read_support_header(state, header_bytes)) {
            return false;
        }
        const Header header = decode_header(header_bytes);
        if (header.data_size < 0) {
            report_file_problem(state, "damaged key macro file ");
            return false;
        }
        std::vector<std::uint8_t> data(static_cast<std::size_t>(header.data_size));
        if (!data.empty() && !read_support_or_report(state, header_size, data)) {
            return false;
        }
        bool complete = true;
        for (int s = 1; s <= set_count; ++s) {
            const int position = header.sets[static_cast<std::size_t>(s - 1)];
            if (position == 0) {
                continue;
            }
            write_dump_line(dump, "");
            write_dump_text(dump, "  SET ");
            write_dump_number(dump, s, 2);
            write_dump_line(dump, "");
            write_dump_line(dump, "");
            if (!dump_set(state, dump, data, position, s, complete)) {
                return false;
            }
        }
        return complete;
    }

    void write_dump_closing(Compiler_state&, File_record& dump) override {
        write_dump_line(dump, "");
        write_dump_line(dump, "END KEYMACRO");
        write_dump_line(dump, "");
    }

  protected:
    // A second FILE line closes the first file unchanged.
    bool release_file(Compiler_state&) override {
        if (support_file_open()) {
            close_file(support_file_);
        }
        return true;
    }

  private:
    // One set's macros; the end byte is added when it is written.
    using Set_data = Fixed_text<set_capacity - 1>;

    Command_result select_set(Compiler_state& state, Section_line& line) {
        const std::int16_t number = next_short(line);
        if (number < 1 || number > set_count) {
            print_number_line(state, "invalid macro set number", number, Console_route::direct);
            return Command_result::finish_with_error;
        }
        current_set_ = number;
        largest_set_ = std::max(largest_set_, static_cast<int>(number));
        return Command_result::next_line;
    }

    // A macro that would break a limit is not kept: the file never holds more than the
    // product's macro space or a set or string it cannot hold.
    Command_result add_macro(Compiler_state& state, Section_line& line) {
        if (current_set_ == 0) {
            print_error_line(state, text_of("must use SET command before MACRO command"));
            return Command_result::finish_with_error;
        }
        Macro_string first;
        Macro_string second;
        switch (read_macro_strings(state, line, first, second)) {
        case Macro_line::complete:
            break;
        case Macro_line::skipped:
            return Command_result::next_line;
        }
        if (first.length > string_capacity || second.length > string_capacity) {
            print_error_line(state, text_of("macro string longer than 255 bytes, reduce length "
                                            "of macro"));
            return Command_result::finish_with_error;
        }
        const int size = 2 + first.length + second.length;
        if (space_used_ + size > macro_space) {
            print_error_line(state, text_of("macro size exceeded, reduce number of macros"));
            return Command_result::finish_with_error;
        }
        Set_data& set = sets_[static_cast<std::size_t>(current_set_ - 1)];
        if (set.length + size > Set_data::capacity) {
            print_error_line(state, text_of("macro set larger than 400 bytes, reduce number of "
                                            "macros"));
            return Command_result::finish_with_error;
        }
        for (const Macro_string* text : {&first, &second}) {
            const std::uint8_t length = static_cast<std::uint8_t>(text->length);
            set.append(Bytes(&length, 1));
            set.append(text->view());
        }
        space_used_ += size;
        return Command_result::next_line;
    }

    // Each set with macros, then the header that takes them in; the file is cut to what was
    // written.
    void write_sets(Header& header) {
        for (int s = 1; s <= set_count; ++s) {
            const Set_data& set = sets_[static_cast<std::size_t>(s - 1)];
            if (set.empty()) {
                continue;
            }
            Fixed_text<set_capacity> data;
            const std::uint8_t end_byte = 0;
            data.append(set.view());
            data.append(Bytes(&end_byte, 1));
            write_support(header_size + header.data_size, data.view());
            header.sets[static_cast<std::size_t>(s - 1)] =
                static_cast<std::int16_t>(header.data_size + 1);
            header.data_size = static_cast<std::int16_t>(header.data_size + data.length);
        }
        write_support(0, encode(header));
        cut_support(header_size + header.data_size);
    }

    // The macros of set s, whose data starts at data-area position (from 1). A set without
    // macros, or a macro of an empty string, which no MACRO line gives, is reported and
    // complete cleared; false when the data does not hold together (reported).
    bool dump_set(Compiler_state& state, File_record& dump, Bytes data, int position, int s,
                  bool& complete) {
        std::size_t at = static_cast<std::size_t>(position - 1);
        const std::string set = "key macro set " + std::to_string(s);
        for (int macro = 1;; ++macro) {
            if (position < 1 || at >= data.size()) {
                report_file_problem(state, "damaged key macro file ");
                return false;
            }
            if (data[at] == 0) {
                if (macro == 1) {
                    report_dump_error(state, "no macros", set);
                    complete = false;
                }
                return true;
            }
            std::array<Bytes, 2> strings;
            for (Bytes& text : strings) {
                if (at >= data.size() || data[at] >= data.size() - at) {
                    report_file_problem(state, "damaged key macro file ");
                    return false;
                }
                text = data.subspan(at + 1, data[at]);
                at += 1 + data[at];
            }
            if (!write_macro_line(dump, strings[0], strings[1], "  ")) {
                report_dump_error(state, "empty string", set + " macro " + std::to_string(macro));
                complete = false;
            }
        }
    }

    std::array<Set_data, set_count> sets_{};
    int current_set_ = 0;
    int largest_set_ = 0;
    int space_used_ = 0;
    bool dumped_ = false;
};

template void compile_section<Key_macro_section>(Compiler_state&, const File_name&, bool&);

} // namespace zebu

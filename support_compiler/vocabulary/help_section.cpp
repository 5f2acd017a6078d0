// The HELP section: builds the help file (".HLP") in two passes over the same lines. The first
// checks every line, matches modifier words against the modifier file and sizes the index area;
// the second writes the entries and their text blocks. Every console text of this section is
// silenced by /SO.
#include "formats/help_layout.hpp"
#include "formats/modifier_layout.hpp"
#include "skeleton/section_skeleton.hpp"
#include "text/console.hpp"
#include "text/conversions.hpp"
#include "text/definition_reader.hpp"
#include "text/messages.hpp"
#include "vocabulary/modifier_file.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zebu {

using namespace help_layout;

namespace {

// Help indexes are positive 16-bit numbers.
constexpr std::size_t help_index_count = 32768;
// Text block bytes written at a time.
constexpr std::size_t text_chunk = 16384;

constexpr std::array<std::string_view, 5> match_words{"DEFAULT", "EXACT", "ANY", "ALL", "NONE"};

// The next word of the line read as a number with parse_short; false (and 0) when the line
// has no further word.
bool next_number(Compiler_state& state, Section_line& line, std::int16_t& number) {
    number = 0;
    if (!next_word(state, line)) {
        return false;
    }
    int position = 1;
    parse_short(line.word_text(), position, number);
    return true;
}

// A text block ends at a line whose first character other than blanks and tabs is "@".
bool is_block_end(Bytes line) {
    const auto first = std::find_if(line.begin(), line.end(),
                                    [](std::uint8_t c) { return c != ' ' && c != '\t'; });
    return first != line.end() && *first == '@';
}

// The 1-based position of the first listed word that the word (upper-cased) matches: they
// agree over the listed word's leading run of capital letters, positions beyond the end of the
// word counting as blanks. 0 when none matches.
int matching_position(const modifier_file::Names& names, Bytes word) {
    for (int k = 0; k < names.count; ++k) {
        const modifier_layout::Name& listed = names.names[static_cast<std::size_t>(k)];
        bool matches = true;
        for (std::size_t i = 0; i < listed.size() && listed[i] >= 'A' && listed[i] <= 'Z'; ++i) {
            const std::uint8_t c = i < word.size() ? word[i] : ' ';
            if (c != listed[i]) {
                matches = false;
                break;
            }
        }
        if (matches) {
            return k + 1;
        }
    }
    return 0;
}

enum class Last_below { none, modifiers, data };

// What the first pass found for a MODIFIERS line, written by the second.
struct Modifier_plan {
    std::int16_t modifier_index = 0;
    std::int16_t help = 0;
    Match_rule rule = Match_rule::default_rule;
    std::vector<std::int16_t> positions;
};

} // namespace

class Help_section final : public Section_compiler {
  public:
    static constexpr Section_description description{.type_word = "HELP",
                                                     .default_extension = "HLP",
                                                     .first_pass = true,
                                                     .main_pass_echo = false};

    Help_section(Compiler_state& state, const Section_description& section_description,
                 const File_name& definition_name)
        : Section_compiler(state, section_description, definition_name),
          modifier_file_(state.platform) {
        modifier_file_.notices = &notices_; // a rollback of the modifier file is told
    }
    ~Help_section() override { close_modifier_file(); }
    Help_section(const Help_section&) = delete;
    Help_section& operator=(const Help_section&) = delete;

    void first_pass_starting(Compiler_state& state) override {
        print_newline(state);
        print_console(state, "doing syntax check and determining size");
        print_console(state, " of help file index....");
        print_newline(state);
    }

    Command_result first_pass_line(Compiler_state& state, Section_line& line) override {
        const Bytes word = line.word_text();
        if (is_keyword(word, "VNP")) {
            return check_command(state, line);
        }
        if (is_keyword(word, "HELP")) {
            return check_help(state, line);
        }
        if (is_keyword(word, "MODINDEX")) {
            return check_modifier_index(state, line);
        }
        if (is_keyword(word, "MODIFIERS")) {
            return check_modifiers(state, line);
        }
        if (is_keyword(word, "GETDATA")) {
            return check_data(state, line);
        }
        if (is_keyword(word, "FILE")) {
            return file_line(state, line);
        }
        Console_message(state, Message_kind::error)
            .on_new_line()
            .text(messages::unknown_command)
            .text(word)
            .line_end()
            .line_number()
            .line_end()
            .end();
        return Command_result::finish_with_error;
    }

    // Between the passes: the END line, the help file, the references; then the header.
    Command_result first_pass_finished(Compiler_state& state, Section_line& line) override {
        if (!is_keyword(line.word_text(), "END")) {
            print_help_error(state, "End of file before END HELP");
            return Command_result::finish_with_error;
        }
        next_word(state, line, Letter_case::upper);
        if (!is_keyword(line.word_text(), "HELP")) {
            print_help_error_at_line(state, "\"HELP\" keyword expected");
            line_error_ = true;
        }
        if (!support_file_open()) {
            print_help_error(state, "Missing FILE command");
            return Command_result::finish_with_error;
        }
        for (const std::int16_t index : referenced_) {
            if (!defined_[static_cast<std::size_t>(index)]) {
                Console_message(state, Message_kind::error)
                    .text("Help index")
                    .number(index)
                    .text(" not defined")
                    .line_end()
                    .end();
                file_error_ = true;
            }
        }
        if (!defined_[1]) {
            Console_message(state, Message_kind::warning)
                .text("Warning: standard HELP index 1 not defined")
                .line_end()
                .end();
        }
        if (file_error_) {
            return Command_result::finish_with_error;
        }
        const std::int64_t index_size =
            index_area_size(commands_, modifier_lines_, words_, data_lines_, help_lines_, related_);
        if (index_size > INT32_MAX) {
            print_help_error(state, "Help file index too large");
            return Command_result::finish_with_error;
        }
        write_support(0, encode_header());
        index_position_ = header_size;
        text_position_ = index_size;
        print_console(state, "now making help file....");
        print_newline(state);
        return Command_result::next_line;
    }

    Command_result content_command(Compiler_state& state, Section_line& line) override {
        const Bytes word = line.word_text();
        if (is_keyword(word, "VNP")) {
            return write_command(state, line);
        }
        if (is_keyword(word, "MODINDEX")) {
            return Command_result::next_line; // the first pass found what it selects
        }
        if (is_keyword(word, "MODIFIERS")) {
            return write_modifiers(state);
        }
        if (is_keyword(word, "GETDATA")) {
            return write_data(state, line);
        }
        if (is_keyword(word, "HELP")) {
            return write_help(state, line);
        }
        return Command_result::not_a_command;
    }

    // The second pass passes over FILE lines: the first pass opened the files.
    Command_result file_command(Compiler_state&, Section_line&) override {
        return Command_result::next_line;
    }

    Command_result end_command(Compiler_state& state, Section_line& line) override {
        if (!line_error_) {
            return Command_result::finish;
        }
        show_error_line(state, line);
        return Command_result::finish_with_error;
    }

    // Not reached: the first pass makes the help file itself (file_line) and the second pass
    // passes over FILE lines.
    Command_result start_new_file(Compiler_state&) override { return Command_result::next_line; }
    Command_result start_existing_file(Compiler_state&) override {
        return Command_result::next_line;
    }

  private:
    // First pass.

    // A line error (the text, the line number); with echo off also the line itself.
    Command_result line_error(Compiler_state& state, const Section_line& line,
                              std::string_view text) {
        print_help_error_at_line(state, text);
        show_error_line(state, line);
        return Command_result::finish_with_error;
    }

    // An error message of the section: the text (with " at line number" and the line counter)
    // and a line end, where the cursor is.
    static void print_help_error(Compiler_state& state, std::string_view text) {
        Console_message(state, Message_kind::error).text(text).line_end().end();
    }
    static void print_help_error_at_line(Compiler_state& state, std::string_view text) {
        Console_message(state, Message_kind::error).text(text).line_number().line_end().end();
    }

    void show_error_line(Compiler_state& state, const Section_line& line) {
        if (state.echo_flag) {
            return;
        }
        // A part of the error message before it: written directly as that is.
        print_direct(state, "Line with error:");
        print_direct_newline(state);
        print_direct(state, line.line());
        print_direct_newline(state);
    }

    void reference(std::int16_t index) {
        if (index > 0 && !referenced_set_[static_cast<std::size_t>(index)]) {
            referenced_set_[static_cast<std::size_t>(index)] = true;
            referenced_.push_back(index);
        }
    }

    // The text block after an entry's line, passed over.
    Command_result skip_text_block(Compiler_state& state) {
        Section_line::Text text;
        for (;;) {
            if (!read_text_line(state, text)) {
                return Command_result::line_too_long;
            }
            if (is_block_end(text.view())) {
                return Command_result::next_line;
            }
            if (state.definition_file.status != File_status::ok) {
                print_help_error_at_line(state, "End of file inside a text block");
                return Command_result::finish_with_error;
            }
        }
    }

    // VNP command-index [help-index]: a new command; clears the modifier selection.
    Command_result check_command(Compiler_state& state, Section_line& line) {
        std::int16_t command = 0;
        std::int16_t help = 0;
        next_number(state, line, command);
        if (next_number(state, line, help) && help <= 0) {
            return line_error(state, line, "Can not use help index less than 0");
        }
        reference(help);
        ++commands_;
        have_command_ = true;
        selected_ = 0;
        modifiers_since_command_ = false;
        return skip_text_block(state);
    }

    // HELP help-index [related-index ...]: defines a help topic.
    Command_result check_help(Compiler_state& state, Section_line& line) {
        std::int16_t help = 0;
        next_number(state, line, help);
        if (help <= 0) {
            return line_error(state, line, "Can not use help index 0 or less");
        }
        if (defined_[static_cast<std::size_t>(help)]) {
            return line_error(state, line, "This help index is already defined");
        }
        std::int16_t related = 0;
        while (next_number(state, line, related)) {
            if (related == help) {
                return line_error(state, line, "Can not use same help index");
            }
            if (related <= 0) {
                return line_error(state, line, "Can not use help index 0 or less");
            }
            reference(related);
            ++related_;
        }
        defined_[static_cast<std::size_t>(help)] = true;
        ++help_lines_;
        return skip_text_block(state);
    }

    // MODINDEX modifier-index [help-index]: selects the word list of a modifier index number.
    Command_result check_modifier_index(Compiler_state& state, Section_line& line) {
        if (!is_open(modifier_file_)) {
            return line_error(state, line, "Modifiers file not open");
        }
        std::int16_t index = 0;
        next_number(state, line, index);
        if (index < 1 || index > modifier_header_.highest) {
            return line_error(state, line, "Invalid modifier index number");
        }
        std::int16_t help = 0;
        if (next_number(state, line, help) && help <= 0) {
            return line_error(state, line, "Can not use help index 0 or less");
        }
        if (index != selected_) {
            modifier_layout::Index_entry entry;
            modifier_file::Read_status status =
                modifier_file::read_entry(modifier_file_, modifier_header_, index, entry);
            if (status == modifier_file::Read_status::ok) {
                status = modifier_file::read_names(modifier_file_, entry, names_);
            }
            if (status != modifier_file::Read_status::ok) {
                print_file_line(state, "Error reading modifier file: ");
                return Command_result::finish_with_error;
            }
        }
        reference(help);
        selected_ = index;
        selected_help_ = help;
        return Command_result::next_line;
    }

    // MODIFIERS match-rule word ...: words of the selected list under the current command.
    Command_result check_modifiers(Compiler_state& state, Section_line& line) {
        if (selected_ == 0) {
            return line_error(state, line, "MODINDEX must be used first");
        }
        Modifier_plan plan;
        plan.modifier_index = selected_;
        plan.help = selected_help_;
        next_word(state, line, Letter_case::upper);
        const auto rule =
            std::find_if(match_words.begin(), match_words.end(),
                         [&](std::string_view w) { return is_keyword(line.word_text(), w); });
        if (rule == match_words.end()) {
            return line_error(state, line,
                              "Invalid MATCH keyword: " + std::string(chars_of(line.word_text())));
        }
        plan.rule = static_cast<Match_rule>(rule - match_words.begin());
        if (!have_command_) {
            return line_error(state, line, "Must use VNP before MODIFIERS");
        }
        while (next_word(state, line, Letter_case::upper)) {
            const int position = matching_position(names_, line.word_text());
            if (position == 0) {
                return line_error(state, line,
                                  "Invalid modifier word: " +
                                      std::string(chars_of(line.word_text())));
            }
            plan.positions.push_back(static_cast<std::int16_t>(position));
        }
        ++modifier_lines_;
        words_ += static_cast<std::int64_t>(plan.positions.size());
        plans_.push_back(std::move(plan));
        modifiers_since_command_ = true;
        last_below_ = Last_below::modifiers;
        return skip_text_block(state);
    }

    // GETDATA data-number [help-index]: a data request under the current modifier entry.
    Command_result check_data(Compiler_state& state, Section_line& line) {
        if (!modifiers_since_command_ && last_below_ != Last_below::data) {
            return line_error(state, line, "Must use MODIFIERS before GETDATA");
        }
        std::int16_t number = 0;
        std::int16_t help = 0;
        next_number(state, line, number);
        if (next_number(state, line, help) && help <= 0) {
            return line_error(state, line, "Can not use help index 0 or less");
        }
        reference(help);
        ++data_lines_;
        last_below_ = Last_below::data;
        return skip_text_block(state);
    }

    // FILE [NEW] name: a new help file, holding the format mark, that replaces an existing one
    // when the section closes it. FILE MODIFIERS name: the modifier file to check words against.
    Command_result file_line(Compiler_state& state, Section_line& line) {
        next_word(state, line);
        Section_line::Text upper = line.word;
        upper_case(upper.used());
        if (is_keyword(upper.view(), "MODIFIERS")) {
            next_word(state, line);
            return open_modifier_file(state, line.word_text());
        }
        Bytes name_word = upper.view(); // named in capitals as read, like every FILE name
        if (is_keyword(upper.view(), "NEW")) {
            next_word(state, line);
            name_word = line.word_text();
        }
        if (!close_support_file(state)) {
            return Command_result::finish_with_error;
        }
        if (!make_file_name(name_word, default_extension(), file_name_)) {
            return Command_result::file_name_too_long;
        }
        write_failure_reported_ = false;
        support_file_.mode = Open_mode::rebuild; // replaces an existing file at the close
        open_file(support_file_, support_file_name());
        if (support_file_.status != File_status::ok) {
            support_file_.handle = 0; // "Missing FILE command" after the first pass
            return Command_result::next_line;
        }
        std::array<std::uint8_t, 2> mark{};
        put_i16(mark, 0, format_mark);
        write_support(0, mark);
        return Command_result::next_line;
    }

    // A missing file ends the section; one that cannot be read or is of the older format is
    // reported, and the section ends after the first pass.
    Command_result open_modifier_file(Compiler_state& state, Bytes word) {
        close_modifier_file();
        if (!make_file_name(word, "", modifier_name_)) {
            return Command_result::file_name_too_long;
        }
        if (!file_exists(state.platform, modifier_name_)) {
            print_file_line(state, "Can not find modifier file: ");
            return Command_result::finish_with_error;
        }
        open_support_for_reading(modifier_file_, modifier_name_);
        if (modifier_file_.status != File_status::ok) {
            modifier_file_.handle = 0;
            print_file_line(state,
                            "Error opening modifier file: ", refusal_text(modifier_file_.refusal));
            file_error_ = true;
            return Command_result::next_line;
        }
        modifier_layout::Header header;
        if (modifier_file::read_header(modifier_file_, header) != modifier_file::Read_status::ok) {
            print_file_line(state, "Error reading modifier file: ");
            close_modifier_file();
            file_error_ = true;
            return Command_result::next_line;
        }
        if (header.format == modifier_layout::Format::older) {
            print_file_line(state, modifier_file::old_version_file);
            close_modifier_file();
            file_error_ = true;
            return Command_result::next_line;
        }
        modifier_header_ = header;
        return Command_result::next_line;
    }

    void close_modifier_file() {
        if (is_open(modifier_file_)) {
            close_file(modifier_file_);
        }
        selected_ = 0;
        names_.count = 0;
    }

    // The error text and the modifier file's name (and what follows it), on a line.
    void print_file_line(Compiler_state& state, std::string_view text,
                         std::string_view after = {}) {
        Console_message(state, Message_kind::error)
            .text(text)
            .name(modifier_name_.view())
            .text(after)
            .line_end()
            .end();
    }

    // Reads a line of a text block. A line longer than the reader's buffer is kept as far as
    // it was read (only 80 characters are stored), unless nothing but blanks was read of it:
    // false then (line_too_long).
    bool read_text_line(Compiler_state& state, Section_line::Text& text) {
        return read_raw_line(state, state.definition_file, text, false) !=
                   Read_result::line_too_long ||
               trimmed_length(text.view()) > 0;
    }

    // Second pass.

    // Writes the entry at the index position and its text block at the text position, and
    // stores the entry's offset into the link at link_position.
    Command_result add_entry(Compiler_state& state, const std::vector<std::uint8_t>& entry,
                             std::int64_t link_position, std::int64_t& entry_position) {
        entry_position = index_position_;
        write_support(index_position_, entry);
        index_position_ += static_cast<std::int64_t>(entry.size());
        if (const Command_result written = write_text_block(state);
            written != Command_result::next_line) {
            return written;
        }
        std::array<std::uint8_t, 4> link{};
        put_i32(link, 0, static_cast<std::int32_t>(entry_position));
        write_support(link_position, link);
        return Command_result::next_line;
    }

    Command_result write_text_block(Compiler_state& state) {
        std::vector<std::uint8_t> block;
        Section_line::Text text;
        for (;;) {
            if (!read_text_line(state, text)) {
                return Command_result::line_too_long;
            }
            if (is_block_end(text.view())) {
                block.push_back(end_of_text);
                break;
            }
            if (state.definition_file.status != File_status::ok) {
                return Command_result::finish_with_error; // the first pass found the block's end
            }
            const Bytes kept =
                text.view().first(static_cast<std::size_t>(std::min(text.length, text_line_limit)));
            const auto length = static_cast<std::size_t>(trimmed_length(kept));
            block.insert(block.end(), kept.begin(), kept.begin() + static_cast<long>(length));
            block.push_back(end_of_line);
        }
        for (std::size_t done = 0; done < block.size(); done += text_chunk) {
            const std::size_t count = std::min(text_chunk, block.size() - done);
            write_support(text_position_ + static_cast<std::int64_t>(done),
                          Bytes(block).subspan(done, count));
        }
        text_position_ += static_cast<std::int64_t>(block.size());
        return Command_result::next_line;
    }

    Command_result write_command(Compiler_state& state, Section_line& line) {
        std::int16_t command = 0;
        std::int16_t help = 0;
        next_number(state, line, command);
        next_number(state, line, help);
        const std::int64_t link =
            last_command_ < 0 ? first_command_field : last_command_ + next_field;
        const Command_result result = add_entry(
            state, command_entry(command, static_cast<std::int32_t>(text_position_), help), link,
            last_command_);
        current_command_ = last_command_;
        last_modifier_ = -1;
        return result;
    }

    Command_result write_modifiers(Compiler_state& state) {
        if (next_plan_ >= plans_.size() || current_command_ < 0) {
            return Command_result::finish_with_error; // the first pass saw other lines
        }
        const Modifier_plan& plan = plans_[next_plan_++];
        const std::int64_t link =
            last_modifier_ < 0 ? current_command_ + first_below_field : last_modifier_ + next_field;
        const Command_result result =
            add_entry(state,
                      modifier_entry(plan.modifier_index, static_cast<std::int32_t>(text_position_),
                                     plan.help, plan.rule, plan.positions),
                      link, last_modifier_);
        current_modifier_ = last_modifier_;
        last_data_ = -1;
        return result;
    }

    Command_result write_data(Compiler_state& state, Section_line& line) {
        if (current_modifier_ < 0) {
            return Command_result::finish_with_error; // the first pass saw other lines
        }
        std::int16_t number = 0;
        std::int16_t help = 0;
        next_number(state, line, number);
        next_number(state, line, help);
        const std::int64_t link =
            last_data_ < 0 ? current_modifier_ + first_below_field : last_data_ + next_field;
        return add_entry(state, data_entry(number, static_cast<std::int32_t>(text_position_), help),
                         link, last_data_);
    }

    Command_result write_help(Compiler_state& state, Section_line& line) {
        std::int16_t help = 0;
        next_number(state, line, help);
        std::vector<std::int16_t> related;
        std::int16_t index = 0;
        while (next_number(state, line, index)) {
            related.push_back(index);
        }
        const std::int64_t link = last_help_ < 0 ? first_help_field : last_help_ + next_field;
        return add_entry(state,
                         help_entry(help, static_cast<std::int32_t>(text_position_), related), link,
                         last_help_);
    }

    // The modifier file, open for both passes.
    File_record modifier_file_;
    File_name modifier_name_;
    modifier_layout::Header modifier_header_;
    std::int16_t selected_ = 0; // the selected modifier index number, 0 for none
    std::int16_t selected_help_ = 0;
    modifier_file::Names names_; // its words

    // First pass: the counts that size the index area, and the state of the checks.
    std::int64_t commands_ = 0;
    std::int64_t modifier_lines_ = 0;
    std::int64_t words_ = 0;
    std::int64_t data_lines_ = 0;
    std::int64_t help_lines_ = 0;
    std::int64_t related_ = 0;
    std::bitset<help_index_count> defined_;
    std::bitset<help_index_count> referenced_set_;
    std::vector<std::int16_t> referenced_; // in the order of first reference
    bool have_command_ = false;
    bool modifiers_since_command_ = false;
    Last_below last_below_ = Last_below::none;
    std::vector<Modifier_plan> plans_;
    bool file_error_ = false; // a file or reference error: no help file content is written
    bool line_error_ = false; // the END line's error: the file is written, the section fails

    // Second pass: where the next entry and the next text block go, and the chain ends.
    std::int64_t index_position_ = header_size;
    std::int64_t text_position_ = 0;
    std::int64_t last_command_ = -1;
    std::int64_t current_command_ = -1;
    std::int64_t last_modifier_ = -1;
    std::int64_t current_modifier_ = -1;
    std::int64_t last_data_ = -1;
    std::int64_t last_help_ = -1;
    std::size_t next_plan_ = 0;
};

template void compile_section<Help_section>(Compiler_state&, const File_name&, bool&);

} // namespace zebu

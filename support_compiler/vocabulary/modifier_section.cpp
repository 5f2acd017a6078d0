// The MOD section: builds the modifier file (".MOD") and dumps it back as definition text.
#include "formats/modifier_layout.hpp"
#include "skeleton/section_skeleton.hpp"
#include "text/console.hpp"
#include "text/conversions.hpp"
#include "text/definition_reader.hpp"
#include "text/dump_writer.hpp"
#include "text/messages.hpp"
#include "vocabulary/modifier_file.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace zebu {

using namespace modifier_layout;
using modifier_file::Read_status;

namespace {

// Index table entries written at a time by FILE NEW.
constexpr int table_block = 512;
constexpr int value_columns = 16;
// A text of 65 characters with its character codes ("#255#" for a byte).
constexpr int encoded_capacity = 5 * max_text_length + 5;

bool is_on_word(Bytes word) {
    for (const std::string_view on : {"ON", "YES", "SEL", "1", "T"}) {
        if (is_keyword(word, on)) {
            return true;
        }
    }
    return false;
}

// A name written as it stands would not read back as one word: it is empty, holds a separator
// or a quote, or holds a comment mark.
bool needs_quotes(Bytes name) {
    if (name.empty()) {
        return true;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const std::uint8_t c = name[i];
        if (c == ' ' || c == ',' || c == '\t' || c == '"' || c == '\'' ||
            (c == '-' && i > 0 && name[i - 1] == '-')) {
            return true;
        }
    }
    return false;
}

// The text with its character codes, between double quotes; a double quote inside is written
// as its code #34#, so that the text reads back as one word. Returns the columns written.
int write_quoted(File_record& dump, Bytes encoded) {
    int columns = 2;
    write_dump_text(dump, "\"");
    std::size_t from = 0;
    for (std::size_t i = 0; i <= encoded.size(); ++i) {
        if (i == encoded.size() || encoded[i] == '"') {
            write_dump_text(dump, encoded.subspan(from, i - from));
            columns += static_cast<int>(i - from);
            if (i < encoded.size()) {
                write_dump_text(dump, "#34#");
                columns += 4;
            }
            from = i + 1;
        }
    }
    write_dump_text(dump, "\"");
    return columns;
}

void write_blanks(File_record& dump, int count) {
    if (count > 0) {
        write_dump_text(dump, std::string(static_cast<std::size_t>(count), ' '));
    }
}

// The name in the 12 columns of the word field (wider only when its written form needs it).
void write_name(File_record& dump, const Name& name) {
    const Bytes stored(name);
    const Bytes trimmed = stored.first(static_cast<std::size_t>(trimmed_length(stored)));
    std::array<std::uint8_t, encoded_capacity> text{};
    int length = 0;
    encode_char_codes(trimmed, text, encoded_capacity, length);
    const Bytes encoded = first_bytes(text, length);
    int columns = length;
    if (needs_quotes(encoded)) {
        columns = write_quoted(dump, encoded);
    } else {
        write_dump_text(dump, encoded);
    }
    write_blanks(dump, name_size - columns);
}

// A type code as a token (only its first character counts when it is read back): as it
// stands, a "#" doubled as in every dump, a separator or a quote between quotes. False for a
// line end, which no token holds (written as it stands).
bool write_type(File_record& dump, std::uint8_t type) {
    const std::array<std::uint8_t, 2> doubled{type, type};
    std::string token;
    const bool written = dump_token(Bytes(doubled).first(1), 1, token);
    if (type == '#') {
        token = "##";
    } else if (!written) {
        token = static_cast<char>(type);
    }
    write_dump_text(dump, token);
    return written;
}

// A text value between double quotes, padded to 16 columns; an unset slot as "" and blanks.
void write_text_value(File_record& dump, Bytes text) {
    std::array<std::uint8_t, encoded_capacity> encoded{};
    int length = 0;
    encode_char_codes(text, encoded, encoded_capacity, length);
    write_blanks(dump, value_columns - write_quoted(dump, first_bytes(encoded, length)));
}

} // namespace

class Modifier_section final : public Section_compiler {
  public:
    static constexpr Section_description description{.type_word = "MOD",
                                                     .default_extension = "MOD",
                                                     .first_pass = true,
                                                     .size_lines = true,
                                                     .missing_file =
                                                         Missing_file_rule::finish_with_error};
    using Section_compiler::Section_compiler;

    Command_result first_pass_line(Compiler_state& state, Section_line& line) override {
        if (!is_keyword(line.word_text(), "MOD")) {
            return Command_result::next_line;
        }
        const std::int16_t index = next_short(line);
        if (index < 1 || index > highest_allowed) {
            print_number_line(state, "invalid modifier number", index, Console_route::direct);
            return Command_result::finish_with_error;
        }
        planned_highest_ = std::max(planned_highest_, index);
        return Command_result::next_line;
    }

    Command_result content_command(Compiler_state& state, Section_line& line) override {
        if (!is_keyword(line.word_text(), "MOD")) {
            return Command_result::not_a_command;
        }
        return add_word(state, line);
    }

    // The pending group belongs to the file open so far.
    Command_result file_command(Compiler_state& state, Section_line& line) override {
        if (!end_group(state, true)) {
            return Command_result::finish_with_error;
        }
        return Section_compiler::file_command(state, line);
    }

    Command_result end_command(Compiler_state& state, Section_line& line) override {
        const Command_result result = Section_compiler::end_command(state, line);
        if (result == Command_result::finish && !end_group(state, true)) {
            return Command_result::finish_with_error;
        }
        return result;
    }

    Command_result start_new_file(Compiler_state&) override {
        start_file({Format::current, planned_highest_});
        std::array<std::uint8_t, entry_size * table_block> none{};
        none.fill(0xFF);
        const std::int64_t table_bytes = table_end(header_) - header_size;
        for (std::int64_t done = 0; done < table_bytes;) {
            const auto count = static_cast<std::size_t>(
                std::min<std::int64_t>(table_bytes - done, static_cast<std::int64_t>(none.size())));
            write_support(header_size + done, Bytes(none).first(count));
            done += static_cast<std::int64_t>(count);
        }
        write_support(0, encode(header_));
        data_end_ = table_end(header_);
        return Command_result::next_line;
    }

    // New word blocks go after the end of the existing file.
    Command_result start_existing_file(Compiler_state& state) override {
        start_file({});
        Header header;
        const Read_status status = modifier_file::read_header(support_file(), header);
        if (status != Read_status::ok) {
            report_file_problem(state, support_file().status == File_status::short_transfer
                                           ? messages::file_too_short
                                           : messages::error_reading_file);
            return Command_result::finish_with_error;
        }
        header_ = header;
        data_end_ = support_file_size();
        return Command_result::next_line;
    }

    // When the section ends with an error, the pending group is still written if its index
    // number has no words in the file (the error itself has been reported).
    void write_final_header(Compiler_state& state) override { end_group(state, false); }

    void print_size_lines(Compiler_state& state) override {
        print_number_line(state, "MOD file size:", static_cast<std::int32_t>(data_end_),
                          Console_route::silenceable);
        print_number_line(state, "Maximum valid index number:", header_.highest,
                          Console_route::silenceable);
    }

    bool write_dump_content(Compiler_state& state, File_record& dump) override {
        Block block;
        bool complete = true; // no word was written that its MOD line does not give back
        for (int index = 1; index <= header_.highest; ++index) {
            Index_entry entry;
            Read_status status = modifier_file::read_entry(support_file(), header_, index, entry);
            if (status == Read_status::ok) {
                status = modifier_file::read_block(support_file(), header_, entry, block);
            }
            if (!reported_ok(state, status)) {
                return false;
            }
            if (text_word_count(std::span<const Word>(block.words)
                                    .first(static_cast<std::size_t>(block.count))) >
                max_text_words) {
                report_dump_error(state, "more than 6 text-type words",
                                  "modifier " + std::to_string(index));
                complete = false;
            }
            for (int k = 0; k < block.count; ++k) {
                if (!write_word_line(state, dump, index, block, k, complete)) {
                    return false;
                }
            }
            // FILE NEW makes the highest index number the highest one with words. (A file of
            // the older format is dumped as its names and types only, as it always was.)
            if (index == header_.highest && block.count == 0 && header_.format == Format::current) {
                report_dump_error(state, "highest index number without words",
                                  "modifier " + std::to_string(index));
                complete = false;
            }
            write_dump_line(dump, "");
        }
        return complete;
    }

  private:
    void start_file(const Header& header) {
        header_ = header;
        data_end_ = 0;
        group_count_ = 0;
    }

    bool reported_ok(Compiler_state& state, Read_status status) {
        switch (status) {
        case Read_status::ok:
            return true;
        case Read_status::failed:
            report_file_problem(state, messages::error_reading_file);
            return false;
        case Read_status::damaged:
            report_file_problem(state, modifier_file::damaged_file);
            return false;
        }
        return false;
    }

    // MOD index word type on-flag value attribute-A attribute-B: one word for the pending
    // group; a line with another index number ends the group first.
    Command_result add_word(Compiler_state& state, Section_line& line) {
        if (!require_open_file(state, "MOD")) {
            return Command_result::finish_with_error;
        }
        if (header_.format == Format::older) {
            report_file_problem(state, modifier_file::old_version_file);
            return Command_result::finish_with_error;
        }
        const std::int16_t index = next_short(line);
        if (index < 1 || index > header_.highest) {
            print_number_line(state, "index number out of range ", index, Console_route::direct);
            return Command_result::finish_with_error;
        }
        if (group_count_ > 0 && index != group_index_ && !end_group(state, true)) {
            return Command_result::finish_with_error;
        }
        if (group_count_ == max_words) {
            print_number_between(state, "more than", max_words, " words for one index number",
                                 Console_route::direct);
            return Command_result::finish_with_error;
        }
        Word word;
        next_word(state, line);
        expand_char_codes(line.word.bytes, line.word.length);
        if (line.word.length > name_size) {
            print_error_at_line(state, "modifier word longer than 12 characters: " +
                                           std::string(chars_of(line.word_text())));
            return Command_result::finish_with_error;
        }
        word.name.fill(' ');
        std::copy_n(line.word.bytes.begin(), line.word.length, word.name.begin());
        const std::string name(chars_of(line.word_text()));

        next_word(state, line);
        word.type = line.word.empty() ? ' ' : line.word.bytes[0];
        next_word(state, line, Letter_case::upper);
        word.on = is_on_word(line.word_text()) ? 1 : 0;
        if (is_text_type(word.type)) {
            if (text_words_ == max_text_words) {
                print_error_at_line(state,
                                    "more than 6 text-type words for one index number: " + name);
                return Command_result::finish_with_error;
            }
            next_word(state, line);
            expand_char_codes(line.word.bytes, line.word.length);
            // The format keeps 65 characters of a text value.
            word.text.assign(line.word_text().first(
                static_cast<std::size_t>(std::min(line.word.length, max_text_length))));
        } else {
            if (refuse_asterisk_field(state, line, line.position, "invalid modifier number")) {
                return Command_result::finish_with_error;
            }
            word.value = next_real(line);
        }
        const std::int16_t a = next_short(line);
        const std::int16_t b = next_short(line);
        word.attributes = attribute_byte(a, b);
        group_index_ = index;
        group_[static_cast<std::size_t>(group_count_++)] = word;
        text_words_ += is_text_type(word.type) ? 1 : 0;
        return Command_result::next_line;
    }

    // Writes the pending group unless its index number has words in the file already (then
    // reported when report is set). The block goes to the data end first, then the index
    // entry points to it: a failed write leaves at worst unused bytes at the end.
    bool end_group(Compiler_state& state, bool report) {
        if (group_count_ == 0 || !support_file_open()) {
            return true;
        }
        const int count = group_count_;
        group_count_ = 0;
        text_words_ = 0;
        Index_entry entry;
        const Read_status status =
            modifier_file::read_entry(support_file(), header_, group_index_, entry);
        if (status != Read_status::ok) {
            return report ? reported_ok(state, status) : false;
        }
        if (entry.has_words()) {
            if (report) {
                print_number_between(state, " index number", group_index_, " has already been used",
                                     Console_route::direct);
            }
            return false;
        }
        const std::vector<std::uint8_t> block =
            encode_block(std::span<const Word>(group_).first(static_cast<std::size_t>(count)));
        write_support(data_end_, block);
        const Index_entry written{static_cast<std::int32_t>(data_end_),
                                  static_cast<std::int16_t>(count)};
        write_support(entry_position(header_, group_index_), encode(written));
        data_end_ += static_cast<std::int64_t>(block.size());
        return true;
    }

    // MOD, index, word, type, then (current format) on flag, value, attributes A and B, and
    // the word's position as a comment. A type or value that the line does not give back is
    // reported and complete cleared; false after a damaged text slot (reported).
    bool write_word_line(Compiler_state& state, File_record& dump, int index, const Block& block,
                         int k, bool& complete) {
        const Word& word = block.words[static_cast<std::size_t>(k)];
        const auto report = [&](std::string_view problem) {
            report_dump_error(state, problem,
                              "modifier " + std::to_string(index) + " word " +
                                  std::to_string(k + 1));
            complete = false;
        };
        write_dump_text(dump, "MOD ");
        write_dump_number(dump, index, 4, Too_wide::widen);
        write_dump_text(dump, " ");
        write_name(dump, word.name);
        write_dump_text(dump, "  ");
        if (!write_type(dump, word.type)) {
            report("line end as the type");
        }
        write_dump_text(dump, "  ");
        if (header_.format == Format::current) {
            // A MOD line gives an on flag of 0 or 1 only.
            if (word.on > 1) {
                report("on flag " + std::to_string(word.on));
            }
            write_dump_text(dump, word.on != 0 ? "T " : "F ");
            write_dump_text(dump, "  ");
            if (is_text_type(word.type)) {
                Text text;
                const Slot slot = slot_text(block, word.value, text);
                if (slot == Slot::outside) {
                    report_file_problem(state, modifier_file::damaged_file);
                    return false;
                }
                write_text_value(dump, text.view());
            } else {
                // Six decimals in 16 columns; the two blanks before keep a wider one apart.
                if (!write_dump_real(dump, word.value, 6, value_columns, Full_field::as_is)) {
                    report("value not finite");
                }
            }
            write_dump_text(dump, "  ");
            write_dump_number(dump, word.attributes % 8, 4);
            write_dump_number(dump, word.attributes / 8, 4);
        }
        write_dump_text(dump, "        --");
        write_dump_number(dump, k + 1, 3);
        write_dump_line(dump, "");
        return true;
    }

    std::int16_t planned_highest_ = 0; // found by the first pass; sizes every FILE NEW
    Header header_;
    std::int64_t data_end_ = 0; // where the next word block goes
    // The pending group: words of one index number not yet written.
    std::int16_t group_index_ = 0;
    std::array<Word, max_words> group_{};
    int group_count_ = 0;
    int text_words_ = 0;
};

template void compile_section<Modifier_section>(Compiler_state&, const File_name&, bool&);

} // namespace zebu

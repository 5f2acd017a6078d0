#include "vocabulary/vocabulary_section.hpp"

#include "front_end/console.hpp"
#include "front_end/conversions.hpp"
#include "front_end/definition_reader.hpp"
#include "front_end/dump_writer.hpp"
#include "front_end/section_skeleton.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace zebu {

namespace {

constexpr int record_size = 16;
constexpr int word_size = 10;
// A record's byte position was formed from a 16-bit number: the header and 2047 words.
constexpr int max_records = 2048;
constexpr int max_depth = 20;
constexpr int header_record = 1;
constexpr int entries_per_page = 60;
// Fields of a record after its word.
constexpr std::size_t index_field = 10; // the header's next free record
constexpr std::size_t next_field = 12;
constexpr std::size_t below_field = 14; // the header's first top-level word

using Word = std::array<std::uint8_t, word_size>;

struct Word_record {
    Word word{};
    std::int16_t index = 0; // the header: next free record
    std::int16_t next = 0;
    std::int16_t below = 0; // the header: first top-level word
};

std::int64_t position_of(int record) {
    return static_cast<std::int64_t>(record - 1) * record_size;
}

Word padded(Bytes text) {
    Word word;
    word.fill(' ');
    std::copy(text.begin(), text.end(), word.begin());
    return word;
}

// The words of a command path, each without its trailing blanks and followed by one blank.
struct Command_text {
    std::array<std::uint8_t, max_depth*(word_size + 1)> bytes{};
    int length = 0;
    Bytes text() const { return first_bytes(bytes, length); }
};

struct Listing_entry {
    std::int16_t index = 0;
    Command_text command;
};

class Vocabulary_section final : public Section_compiler {
  public:
    explicit Vocabulary_section(Compiler_state& state) : Section_compiler(state) {}

    std::string_view type_word() const override { return "VNP"; }
    std::string_view default_extension() const override { return "VNP"; }

    Command_result content_command(Compiler_state& state, Section_line& line) override {
        if (is_keyword(line.word_text(), "CMD")) {
            return add_command(state, line);
        }
        if (is_keyword(line.word_text(), "LIST")) {
            return list_commands(state, line);
        }
        return Command_result::not_a_command;
    }

    Command_result start_new_file(Compiler_state&) override {
        Word_record header;
        header.word.fill(' ');
        header.index = 2;
        return write_word(header_record, header) ? Command_result::next_line
                                                 : Command_result::finish_with_error;
    }

    Command_result start_existing_file(Compiler_state& state) override {
        std::array<std::uint8_t, record_size> bytes{};
        if (!read_support_header(state, bytes)) {
            return Command_result::finish_with_error;
        }
        return Command_result::next_line;
    }

    bool write_dump_content(Compiler_state& state, File_record& dump) override {
        return walk_tree(state, [&](std::int16_t index, const Command_text& command) {
            std::array<std::uint8_t, 16> number{};
            int length = 0;
            format_integer(index, 7, number, length);
            write_dump_text(dump, "CMD ");
            write_dump_text(dump, first_bytes(number, length));
            write_dump_text(dump, " ");
            write_dump_line(dump, command.text());
        });
    }

  private:
    bool read_word(Compiler_state& state, int record, Word_record& into) {
        std::array<std::uint8_t, record_size> bytes{};
        if (!read_support(position_of(record), bytes)) {
            report_file_problem(state, "error reading file ");
            return false;
        }
        std::copy_n(bytes.begin(), word_size, into.word.begin());
        into.index = get_i16(bytes, index_field);
        into.next = get_i16(bytes, next_field);
        into.below = get_i16(bytes, below_field);
        return true;
    }

    bool write_word(int record, const Word_record& from) {
        std::array<std::uint8_t, record_size> bytes{};
        std::copy(from.word.begin(), from.word.end(), bytes.begin());
        put_i16(bytes, index_field, from.index);
        put_i16(bytes, next_field, from.next);
        put_i16(bytes, below_field, from.below);
        return write_support(position_of(record), bytes);
    }

    bool write_link(int record, std::size_t field, int target) {
        std::array<std::uint8_t, 2> bytes{};
        put_i16(bytes, 0, target);
        return write_support(position_of(record) + static_cast<std::int64_t>(field), bytes);
    }

    // A link read from the file must name a word record; a chain longer than the file can
    // hold words has a loop.
    bool check_link(Compiler_state& state, int record, int& steps) {
        if (record < 2 || record > max_records || ++steps > max_records - 1) {
            report_file_problem(state, "damaged vocabulary file ");
            return false;
        }
        return true;
    }

    void report_console(Compiler_state& state, std::string_view text) {
        start_message_line(state);
        print_console(state, text);
        print_newline(state);
    }

    // CMD index word [word ...]: follows the words that exist, then adds the one new last
    // word. Writes the new record, then the header that counts it, then the link to it, so
    // that a failed write leaves at worst an unused record.
    Command_result add_command(Compiler_state& state, Section_line& line) {
        if (!require_open_file(state, "CMD")) {
            return Command_result::finish_with_error;
        }
        std::int16_t index = 0;
        parse_short(line.line(), line.position, index);
        Word_record header;
        if (!read_word(state, header_record, header)) {
            return Command_result::finish_with_error;
        }
        int parent = header_record; // the record whose below field heads the current level
        int level = header.below;
        int depth = 0;
        std::int16_t last_index = 0;
        int steps = 0;
        for (;;) {
            const bool got_word = next_word(state, line, false);
            if (state.overflow != Input_overflow::none) {
                return Command_result::finish_with_error; // reported by the skeleton
            }
            if (!got_word) {
                if (depth == 0) {
                    return Command_result::finish; // an index number and no word
                }
                print_number_line(state,
                                  " not enough words for this command, last index number was",
                                  last_index, Console_route::direct);
                return Command_result::finish_with_error;
            }
            if (line.word_length > word_size) {
                report_console(state, " word too long (more than 10 chars)");
                return Command_result::finish_with_error;
            }
            const Word word = padded(line.word_text());
            ++depth;
            int last = 0;
            bool found = false;
            Word_record current;
            for (int record = level; record != 0; record = current.next) {
                if (!check_link(state, record, steps) || !read_word(state, record, current)) {
                    return Command_result::finish_with_error;
                }
                if (current.word == word) {
                    found = true;
                    parent = record;
                    break;
                }
                last = record;
            }
            if (found) {
                last_index = current.index;
                level = current.below;
                continue;
            }
            int after = line.position;
            std::array<std::uint8_t, section_line_capacity> more{};
            int more_length = 0;
            next_token(state, line.line(), after, more, more_length);
            if (more_length > 0) {
                report_console(state, " too many words for this command");
                return Command_result::finish_with_error;
            }
            if (depth > max_depth) {
                print_error_at_line(state, "command deeper than 20 words");
                return Command_result::finish_with_error;
            }
            const int free_record = header.index;
            if (free_record < 2) {
                report_file_problem(state, "damaged vocabulary file ");
                return Command_result::finish_with_error;
            }
            if (free_record > max_records) {
                print_error_at_line(state, "vocabulary file full (2048 records)");
                return Command_result::finish_with_error;
            }
            Word_record added;
            added.word = word;
            added.index = index;
            if (!write_word(free_record, added)) {
                return Command_result::finish_with_error;
            }
            header.index = static_cast<std::int16_t>(free_record + 1);
            const bool header_links = level == 0 && parent == header_record;
            if (header_links) {
                header.below = static_cast<std::int16_t>(free_record);
            }
            if (!write_word(header_record, header)) {
                return Command_result::finish_with_error;
            }
            const bool linked =
                header_links || (level == 0 ? write_link(parent, below_field, free_record)
                                            : write_link(last, next_field, free_record));
            return linked ? Command_result::next_line : Command_result::finish_with_error;
        }
    }

    // Visits every word in pre-order (a word, the words below it, then its next word) with
    // its index number and command text; false after a reported error.
    template <typename Visit> bool walk_tree(Compiler_state& state, Visit visit) {
        Word_record header;
        if (!read_word(state, header_record, header)) {
            return false;
        }
        struct Pending {
            int record;
            int depth;
        };
        std::array<Pending, max_depth> pending{};
        int pending_count = 0;
        std::array<Word, max_depth> path{};
        int record = header.below;
        int depth = 0;
        int steps = 0;
        while (record != 0 || pending_count > 0) {
            if (record == 0) {
                --pending_count;
                record = pending[static_cast<std::size_t>(pending_count)].record;
                depth = pending[static_cast<std::size_t>(pending_count)].depth;
                continue;
            }
            if (!check_link(state, record, steps)) {
                return false;
            }
            if (depth >= max_depth) {
                report_file_problem(state, "command deeper than 20 words in file ");
                return false;
            }
            Word_record current;
            if (!read_word(state, record, current)) {
                return false;
            }
            path[static_cast<std::size_t>(depth)] = current.word;
            Command_text command;
            for (int d = 0; d <= depth; ++d) {
                const Bytes word = path[static_cast<std::size_t>(d)];
                const int kept = trimmed_length(word);
                std::copy_n(word.begin(), kept, command.bytes.begin() + command.length);
                command.length += kept;
                command.bytes[static_cast<std::size_t>(command.length++)] = ' ';
            }
            visit(current.index, command);
            if (current.below != 0) {
                if (current.next != 0) {
                    pending[static_cast<std::size_t>(pending_count++)] = {current.next, depth};
                }
                record = current.below;
                ++depth;
            } else {
                record = current.next;
            }
        }
        return true;
    }

    // LIST name: every command, sorted by the absolute index number (equal ones in tree
    // order), with a page heading before every 60 entries.
    Command_result list_commands(Compiler_state& state, Section_line& line) {
        if (!require_open_file(state, "LIST")) {
            return Command_result::finish_with_error;
        }
        std::vector<Listing_entry> entries;
        const bool read = walk_tree(state, [&](std::int16_t index, const Command_text& command) {
            entries.push_back({index, command});
        });
        if (!read) {
            return Command_result::finish_with_error;
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Listing_entry& a, const Listing_entry& b) {
                             return std::abs(a.index) < std::abs(b.index);
                         });
        if (!open_text_output(state, line)) {
            return Command_result::finish_with_error;
        }
        File_record& listing = state.dump_file;
        int number = 0;
        for (const Listing_entry& entry : entries) {
            if (number % entries_per_page == 0) {
                if (number > 0) {
                    for (int i = 0; i < 4; ++i) {
                        write_dump_line(listing, "");
                    }
                }
                write_dump_line(listing, "          Index  Command Words");
                write_dump_line(listing, "");
            }
            ++number;
            std::array<std::uint8_t, 16> digits{};
            int length = 0;
            format_integer(number, 5, digits, length);
            write_dump_text(listing, first_bytes(digits, length));
            write_dump_text(listing, "  ");
            format_integer(entry.index, 8, digits, length);
            write_dump_text(listing, first_bytes(digits, length));
            write_dump_text(listing, "  ");
            write_dump_line(listing, entry.command.text());
        }
        return close_text_output(state) ? Command_result::next_line
                                        : Command_result::finish_with_error;
    }
};

} // namespace

void compile_vocabulary_section(Compiler_state& state, Bytes, int& error_flag) {
    Vocabulary_section section(state);
    run_section(state, section, error_flag);
}

} // namespace zebu

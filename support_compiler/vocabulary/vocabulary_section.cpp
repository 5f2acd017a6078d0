// The VNP section: builds the command vocabulary file (".VNP") and writes it back as
// definition text (DUMP) or as a listing sorted by index number (LIST).
#include "formats/vocabulary_layout.hpp"
#include "skeleton/section_skeleton.hpp"
#include "text/console.hpp"
#include "text/conversions.hpp"
#include "text/definition_reader.hpp"
#include "text/dump_writer.hpp"
#include "text/messages.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace zebu {

using namespace vocabulary_layout;

namespace {

constexpr int max_depth = 20;
constexpr int entries_per_page = 60;

Word padded(Bytes text) {
    Word word;
    word.fill(' ');
    std::copy(text.begin(), text.end(), word.begin());
    return word;
}

// The words of a command path, each without its trailing blanks and followed by one blank.
using Command_text = Fixed_text<max_depth*(word_size + 1)>;

struct Listing_entry {
    std::int16_t index = 0;
    Command_text command;
};

} // namespace

class Vocabulary_section final : public Section_compiler {
  public:
    static constexpr Section_description description{.type_word = "VNP",
                                                     .default_extension = "VNP"};
    using Section_compiler::Section_compiler;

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
        write_word(header_record, header);
        return Command_result::next_line;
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
            write_dump_text(dump, "CMD ");
            write_dump_number(dump, index, 7);
            write_dump_text(dump, " ");
            write_dump_line(dump, command.view());
        });
    }

  private:
    bool read_word(Compiler_state& state, int record, Word_record& into) {
        std::array<std::uint8_t, record_size> bytes{};
        if (!read_support_or_report(state, position_of(record), bytes)) {
            return false;
        }
        into = decode(bytes);
        return true;
    }

    void write_word(int record, const Word_record& from) {
        write_support(position_of(record), encode(from));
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
        print_error_line(state, text_of(text));
    }

    // CMD index word [word ...]: follows the words that exist, then adds the one new last
    // word. Writes the new record, then the header that counts it, then the link to it, so
    // that a failed write leaves at worst an unused record.
    Command_result add_command(Compiler_state& state, Section_line& line) {
        if (!require_open_file(state, "CMD")) {
            return Command_result::finish_with_error;
        }
        const std::int32_t wide_index = next_integer(line);
        if (wide_index < INT16_MIN || wide_index > INT16_MAX) {
            print_number_line(state, "index number out of range ", wide_index,
                              Console_route::direct);
            return Command_result::finish_with_error;
        }
        const auto index = static_cast<std::int16_t>(wide_index);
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
            if (!next_word(state, line)) {
                if (depth == 0) {
                    return Command_result::finish; // an index number and no word
                }
                print_number_line(state,
                                  " not enough words for this command, last index number was",
                                  last_index, Console_route::direct);
                return Command_result::finish_with_error;
            }
            if (line.word.length > word_size) {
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
            Section_line::Text more;
            next_token(line.line(), after, more);
            if (!more.empty()) {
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
            write_word(free_record, added);
            header.index = static_cast<std::int16_t>(free_record + 1);
            const bool header_links = level == 0 && parent == header_record;
            if (header_links) {
                header.below = static_cast<std::int16_t>(free_record);
            }
            write_word(header_record, header);
            if (!header_links) {
                write_link(level == 0 ? parent : last, level == 0 ? below_field : next_field,
                           free_record);
            }
            return Command_result::next_line;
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
                command.append(word.first(static_cast<std::size_t>(trimmed_length(word))));
                command.append(" ");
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
        if (const Command_result opened = open_text_output(state, line);
            opened != Command_result::next_line) {
            return opened;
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
            write_dump_number(listing, number, 5, Too_wide::widen);
            write_dump_text(listing, "  ");
            write_dump_number(listing, entry.index, 8);
            write_dump_text(listing, "  ");
            write_dump_line(listing, entry.command.view());
        }
        return close_text_output(state) ? Command_result::next_line
                                        : Command_result::finish_with_error;
    }
};

template void compile_section<Vocabulary_section>(Compiler_state&, const File_name&, bool&);

} // namespace zebu

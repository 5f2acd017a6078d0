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
#include <set>
#include <span>
#include <string>
#include <utility>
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

// The words of the open file in memory, for a file whose links form a tree: the records by
// number, the last word of each level by the record above it, and an index by (record above,
// word) that finds the first word of a level with that text. Adding a command is then
// constant work; the records are still written to the file as they are added.
class Word_tree {
  public:
    void clear() {
        records_.assign(max_records + 1, Word_record{});
        parents_.assign(max_records + 1, 0);
        last_below_.assign(max_records + 1, 0);
        slots_.assign(slot_count, 0);
    }
    Word_record& header() { return records_[header_record]; }
    const Word_record& record(int number) const {
        return records_[static_cast<std::size_t>(number)];
    }
    // The last word of the level below parent, 0 when it has none.
    int last_below(int parent) const { return last_below_[static_cast<std::size_t>(parent)]; }

    // The first word with this text in the level below parent, 0 when there is none.
    int find(int parent, const Word& word) const {
        for (std::size_t slot = slot_of(parent, word);; slot = (slot + 1) & (slot_count - 1)) {
            const int number = slots_[slot];
            if (number == 0) {
                return 0;
            }
            if (parents_[static_cast<std::size_t>(number)] == parent &&
                records_[static_cast<std::size_t>(number)].word == word) {
                return number;
            }
        }
    }

    // Links a new record number after last, or below parent when last is 0.
    void link(int parent, int last, int number) {
        if (last == 0) {
            records_[static_cast<std::size_t>(parent)].below = static_cast<std::int16_t>(number);
        } else {
            records_[static_cast<std::size_t>(last)].next = static_cast<std::int16_t>(number);
        }
    }

    // Takes record number (at most max_records) in as the last word of the level below parent.
    void append(int parent, int number, const Word_record& record) {
        const auto at = static_cast<std::size_t>(number);
        records_[at] = record;
        parents_[at] = static_cast<std::int16_t>(parent);
        if (find(parent, record.word) == 0) {
            std::size_t slot = slot_of(parent, record.word);
            while (slots_[slot] != 0) {
                slot = (slot + 1) & (slot_count - 1);
            }
            slots_[slot] = static_cast<std::int16_t>(number);
        }
        last_below_[static_cast<std::size_t>(parent)] = static_cast<std::int16_t>(number);
    }

  private:
    // A power of two, twice the records: the probe sequences stay short.
    static constexpr std::size_t slot_count = 2 * max_records;

    static std::size_t slot_of(int parent, const Word& word) {
        std::uint32_t hash = 2166136261U ^ static_cast<std::uint32_t>(parent);
        for (const std::uint8_t c : word) {
            hash = (hash ^ c) * 16777619U;
        }
        return (hash ^ (hash >> 15)) & (slot_count - 1);
    }

    std::vector<Word_record> records_;
    std::vector<std::int16_t> parents_;
    std::vector<std::int16_t> last_below_;
    std::vector<std::int16_t> slots_; // record numbers, 0 = empty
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
        tree_.clear();
        tree_.header() = header;
        tree_usable_ = true;
        return Command_result::next_line;
    }

    Command_result start_existing_file(Compiler_state& state) override {
        std::array<std::uint8_t, record_size> bytes{};
        tree_usable_ = false;
        if (!read_support_header(state, bytes)) {
            return Command_result::finish_with_error;
        }
        tree_usable_ = load_tree(decode(bytes));
        return Command_result::next_line;
    }

    // CMD, the index number and the command's words, each as a token that reads back. A word
    // that no token gives back, or one that a word before it in its level has already (a CMD
    // line would find that one), is reported and the dump goes on.
    bool write_dump_content(Compiler_state& state, File_record& dump) override {
        bool complete = true;
        std::set<std::pair<int, Word>> levels; // (the record above, word) of the words so far
        const bool read = walk_tree(state, [&](const Walk_step& step) {
            const auto report = [&](std::string_view problem) {
                report_dump_error(state, problem,
                                  "vocabulary record " + std::to_string(step.record));
                complete = false;
            };
            if (!levels.insert({step.parent, step.path.back()}).second) {
                report("word twice in one level");
            }
            write_dump_text(dump, "CMD ");
            write_dump_number(dump, step.index, 7);
            write_dump_text(dump, " ");
            for (const Word& word : step.path) {
                const Bytes stored(word);
                const auto length = static_cast<std::size_t>(trimmed_length(stored));
                // A word of blanks is one quoted blank.
                const Bytes significant = length == 0 ? text_of(" ") : stored.first(length);
                std::string token;
                if (!dump_token(significant, significant.size(), token)) {
                    token = chars_of(significant);
                    if (&word == &step.path.back()) {
                        report("line end or both kinds of quote");
                    }
                }
                write_dump_text(dump, token);
                write_dump_text(dump, " ");
            }
            write_dump_line(dump, "");
        });
        return read && complete;
    }

  private:
    // Reads the words of an existing file into the tree; false (the file's links are then
    // followed on the file, with their reports) when a read fails or the links are not a tree
    // of the records below the header's next free one.
    bool load_tree(const Word_record& header) {
        tree_.clear();
        tree_.header() = header;
        if (header.index < 2 || header.index > max_records + 1) {
            return false;
        }
        std::vector<bool> seen(max_records + 1, false);
        struct Level {
            int parent;
            int record;
        };
        std::vector<Level> pending{{header_record, header.below}};
        while (!pending.empty()) {
            Level level = pending.back();
            pending.pop_back();
            while (level.record != 0) {
                if (level.record < 2 || level.record >= header.index ||
                    seen[static_cast<std::size_t>(level.record)]) {
                    return false;
                }
                seen[static_cast<std::size_t>(level.record)] = true;
                std::array<std::uint8_t, record_size> bytes{};
                if (!read_support(position_of(level.record), bytes)) {
                    return false;
                }
                const Word_record current = decode(bytes);
                tree_.append(level.parent, level.record, current);
                if (current.below != 0) {
                    pending.push_back({level.record, current.below});
                }
                level.record = current.next;
            }
        }
        return true;
    }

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

    // The next word of a CMD line into word (next_line), or the command's result when there is
    // none (after an index number and no word) or it is too long.
    Command_result take_word(Compiler_state& state, Section_line& line, int depth,
                             std::int16_t last_index, Word& word) {
        if (!next_word(state, line)) {
            if (depth == 0) {
                return Command_result::finish; // an index number and no word
            }
            print_number_line(state, " not enough words for this command, last index number was",
                              last_index, Console_route::direct);
            return Command_result::finish_with_error;
        }
        if (line.word.length > word_size) {
            report_console(state, " word too long (more than 10 chars)");
            return Command_result::finish_with_error;
        }
        word = padded(line.word_text());
        return Command_result::next_line;
    }

    // A new word must be the line's last and at most max_depth deep; false after reporting.
    bool last_word_fits(Compiler_state& state, Section_line& line, int depth) {
        int after = line.position;
        Section_line::Text more;
        next_token(line.line(), after, more);
        if (!more.empty()) {
            report_console(state, " too many words for this command");
            return false;
        }
        if (depth > max_depth) {
            print_error_at_line(state, "command deeper than 20 words");
            return false;
        }
        return true;
    }

    // Writes the new record, then the header that counts it, then the link to it from the last
    // word of its level (0: the level is empty, the link is parent's below field, or the
    // header's for the top level), so that a failed write leaves at worst an unused record.
    void write_added(Word_record& header, int parent, int last, int free_record,
                     const Word_record& added) {
        write_word(free_record, added);
        header.index = static_cast<std::int16_t>(free_record + 1);
        const bool header_links = last == 0 && parent == header_record;
        if (header_links) {
            header.below = static_cast<std::int16_t>(free_record);
        }
        write_word(header_record, header);
        if (!header_links) {
            write_link(last == 0 ? parent : last, last == 0 ? below_field : next_field,
                       free_record);
        }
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
        if (tree_usable_) {
            return add_to_tree(state, line, index);
        }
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
            Word word;
            if (const Command_result stop = take_word(state, line, depth, last_index, word);
                stop != Command_result::next_line) {
                return stop;
            }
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
            if (!last_word_fits(state, line, depth)) {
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
            write_added(header, parent, last, free_record, {word, index, 0, 0});
            return Command_result::next_line;
        }
    }

    // add_command on the tree in memory: the same checks, messages and writes.
    Command_result add_to_tree(Compiler_state& state, Section_line& line, std::int16_t index) {
        Word_record& header = tree_.header();
        int parent = header_record;
        int depth = 0;
        std::int16_t last_index = 0;
        for (;;) {
            Word word;
            if (const Command_result stop = take_word(state, line, depth, last_index, word);
                stop != Command_result::next_line) {
                return stop;
            }
            ++depth;
            if (const int found = tree_.find(parent, word); found != 0) {
                last_index = tree_.record(found).index;
                parent = found;
                continue;
            }
            if (!last_word_fits(state, line, depth)) {
                return Command_result::finish_with_error;
            }
            const int free_record = header.index;
            if (free_record > max_records) {
                print_error_at_line(state, "vocabulary file full (2048 records)");
                return Command_result::finish_with_error;
            }
            const int last = tree_.last_below(parent);
            const Word_record added{word, index, 0, 0};
            write_added(header, parent, last, free_record, added);
            tree_.link(parent, last, free_record);
            tree_.append(parent, free_record, added);
            return Command_result::next_line;
        }
    }

    // A word as walk_tree visits it: its record, the record above it (the header for the top
    // level), its index number, and the words of its command as stored and as text.
    struct Walk_step {
        int record;
        int parent;
        std::int16_t index;
        std::span<const Word> path;
        const Command_text& command;
    };

    // Visits every word in pre-order (a word, the words below it, then its next word); false
    // after a reported error.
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
        std::array<int, max_depth> parents{};
        parents[0] = header_record;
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
            visit(Walk_step{record, parents[static_cast<std::size_t>(depth)], current.index,
                            std::span<const Word>(path).first(static_cast<std::size_t>(depth) + 1),
                            command});
            if (current.below != 0) {
                if (current.next != 0) {
                    pending[static_cast<std::size_t>(pending_count++)] = {current.next, depth};
                }
                if (depth + 1 < max_depth) {
                    parents[static_cast<std::size_t>(depth) + 1] = record;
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
        const bool read = walk_tree(state, [&](const Walk_step& step) {
            entries.push_back({step.index, step.command});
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

    Word_tree tree_;
    bool tree_usable_ = false; // the open file's words are in tree_
};

template void compile_section<Vocabulary_section>(Compiler_state&, const File_name&, bool&);

} // namespace zebu

// The TFONT section: turns the point lists of a part file into a text font file, one glyph
// per layer 32 to 255, and dumps a font as comment lines that document it.
#include "formats/font_layout.hpp"
#include "screen_device/part_file_reader.hpp"
#include "skeleton/section_skeleton.hpp"
#include "text/console.hpp"
#include "text/conversions.hpp"
#include "text/definition_reader.hpp"
#include "text/dump_writer.hpp"
#include "text/messages.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zebu {

using namespace font_layout;
using part_file_layout::Index_record;

namespace {

constexpr std::string_view file_command_first = " file command must be used first";
// Vector words gathered before they are written.
constexpr int words_per_write = 512;

// The digits go into a local buffer and only the length that format_number reports is copied out,
// so the returned string owns its text.
std::string number_text(std::int32_t value, int width) {
    std::array<std::uint8_t, 16> digits{};
    int length = 0;
    format_number(value, width, digits, length);
    return std::string(chars_of(first_bytes(digits, length)));
}

// At least 8 columns with 3 decimals, so 1.5 gives three spaces and 1.500. A wider number pushes
// the line out, and snprintf cuts it at 31 characters and still ends the string.
std::string real_text(float value) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%8.3f", static_cast<double>(value));
    return text.data();
}

// The vector words of the font being written, gathered and written in blocks after the header.
class Vector_output {
  public:
    // Keeps a reference to the section, so the section must outlive this object. Nothing is
    // written on destruction: words still pending are lost unless flush is called.
    explicit Vector_output(Section_compiler& section) : section_(section) {}

    // Counts the words already written and those still pending, so start positions taken from it
    // are right whether or not a flush has happened.
    int bytes() const { return total_; }
    // True when one more word would pass the limit. add does not check this itself, so the caller
    // asks before each word, the end word included.
    bool full() const { return total_ + word_size > most_vector_bytes; }
    void add(Vector_word word) {
        words_[2 * pending_] = word.x;
        words_[2 * pending_ + 1] = word.y;
        ++pending_;
        total_ += word_size;
        // Flushing as soon as the block is full leaves room in words_ for the next add.
        if (pending_ == words_per_write) {
            flush();
        }
    }
    void flush() {
        if (pending_ == 0) {
            return;
        }
        // total_ already includes the pending words, so taking count off gives the place of the
        // first of them. With 600 words, the flush at word 512 writes right after the header, and
        // the last one writes 88 words 512 words further on.
        const int count = pending_ * word_size;
        pending_ = 0;
        section_.write_support(header_size + total_ - count,
                               Bytes(words_).first(static_cast<std::size_t>(count)));
    }

  private:
    Section_compiler& section_;
    std::array<std::uint8_t, words_per_write * word_size> words_{};
    int pending_ = 0;
    int total_ = 0;
};

} // namespace

// The section keeps no font data between commands: a PART command holds its tables and vector
// words in local variables and leaves the result in the support file, from which a dump reads
// everything back. FILE must therefore come before both PART and a dump.
class Font_section final : public Section_compiler {
  public:
    static constexpr Section_description description{.type_word = "TFONT",
                                                     .default_extension = "TAB",
                                                     .missing_file = Missing_file_rule::open_anyway,
                                                     // FILE with or without NEW makes a new
                                                     // font file.
                                                     .always_new_file = true};
    using Section_compiler::Section_compiler;

    Command_result content_command(Compiler_state& state, Section_line& line) override {
        if (is_keyword(line.word_text(), "PART")) {
            return convert_part_file(state, line);
        }
        return Command_result::not_a_command;
    }

    // Writes nothing, so the file stays empty until a PART command; write_dump_content has a case
    // for that.
    Command_result start_new_file(Compiler_state&) override { return Command_result::next_line; }
    Command_result start_existing_file(Compiler_state&) override {
        return Command_result::next_line;
    }

    Command_result dump_command(Compiler_state& state, Section_line& line) override {
        // Tested before the base command runs, so without a font file the dump ends here with an
        // error.
        if (!support_file_open()) {
            report_file_first(state);
            return Command_result::finish_with_error;
        }
        return Section_compiler::dump_command(state, line);
    }

    void write_dump_opening(Compiler_state&, File_record& dump) override {
        write_dump_line(dump, "");
        write_dump_line(dump, "BEGIN TFONT");
        write_dump_line(dump, "");
        write_dump_line(dump, "-- This dump documents a font file; it cannot rebuild the font, "
                              "which is made from its part file:");
        write_dump_line(dump, "--   FILE NEW NEW.TAB");
        write_dump_line(dump, "--   PART name-of-the-part-file");
        write_dump_line(dump, "-- Coordinates are in part units, widths in 1/40 units.");
        write_dump_line(dump, "");
    }

    // The file holds the header, the vector words, the start table and the width table, in that
    // order. The header gives the byte count of the words, which locates the tables, and the start
    // table then leads to each glyph. Returns false after a reported error, with the lines written
    // so far left in the dump.
    bool write_dump_content(Compiler_state& state, File_record& dump) override {
        const std::int64_t size = support_file_size();
        if (size == 0) {
            write_dump_line(dump, "-- The font file is empty: no part file was converted.");
            return true;
        }
        std::array<std::uint8_t, header_size> header{};
        if (!read_support_or_report(state, 0, header)) {
            return false;
        }
        const int total = get_i16(header, 2);
        // The sum is made in 64 bits and must fit in the file, so the tables can be read in full.
        // Bytes after the tables are accepted.
        if (get_i16(header, 0) != format_mark || total < 0 ||
            header_size + std::int64_t{total} + 2 * table_size > size) {
            report_damaged(state);
            return false;
        }
        // One read fetches both tables: starts in the first table_size bytes, widths in the
        // second, each with one i16 per code.
        std::array<std::uint8_t, 2 * table_size> tables{};
        if (!read_support_or_report(state, header_size + total, tables)) {
            return false;
        }
        for (int code = first_code; code <= last_code; ++code) {
            const std::size_t slot = static_cast<std::size_t>(code - first_code);
            const int start = get_i16(tables, 2 * slot);
            const int width = get_i16(tables, table_size + 2 * slot);
            std::array<std::uint8_t, 1> character{static_cast<std::uint8_t>(code)};
            std::array<std::uint8_t, 8> encoded{};
            int encoded_length = 0;
            encode_char_codes(character, encoded, 4, encoded_length);
            write_dump_line(dump, "-- code " + number_text(code, 3) + " " +
                                      std::string(chars_of(first_bytes(encoded, encoded_length))) +
                                      "  width " + number_text(width, 6));
            if (!write_glyph(state, dump, start, total)) {
                return false;
            }
        }
        return true;
    }

  private:
    void report_file_first(Compiler_state& state) {
        print_error_line(state, text_of(file_command_first));
    }

    void report_damaged(Compiler_state& state) { report_file_problem(state, "damaged font file "); }

    // The words of one glyph from its 1-based start position up to its end word.
    bool write_glyph(Compiler_state& state, File_record& dump, int start, int total) {
        std::array<std::uint8_t, word_size> word{};
        for (int at = start;; at += word_size) {
            // Stops a glyph without an end word from running on into the tables, and refuses a
            // start outside the words. With 2-byte words and a total of 4, positions 1 and 3 pass
            // and 5 is refused.
            if (at < 1 || at + word_size - 1 > total) {
                report_damaged(state);
                return false;
            }
            // Positions count from 1, file offsets from 0, hence the minus 1.
            if (!read_support_or_report(state, header_size + at - 1, word)) {
                return false;
            }
            const bool end = (word[1] & flag_bit) != 0;
            // The end flag sits in the second byte and the draw flag in the first. End is tested
            // first, so a word with both flags is shown as end.
            const char* kind = end ? "end " : (word[0] & flag_bit) != 0 ? "draw" : "move";
            write_dump_line(dump, std::string("--   ") + kind + real_text(coordinate(word[0])) +
                                      real_text(coordinate(word[1])));
            if (end) {
                return true;
            }
        }
    }

    // A part file that cannot be read on: reported, the section ends with an error.
    Command_result part_problem(Compiler_state& state, Part_read read, const File_name& name) {
        print_error_line(
            state, text_of(std::string(read == Part_read::damaged ? "damaged part file "
                                                                  : messages::error_reading_file) +
                           std::string(name.text())));
        return Command_result::finish_with_error;
    }

    // PART name. The font file is rewritten from its start: its mark is written last, so that
    // the file is marked as a font only once all of it is written.
    Command_result convert_part_file(Compiler_state& state, Section_line& line) {
        // Moves from the word PART to the file name, which line.word_text() gives from here on.
        next_word(state, line);
        File_name name;
        if (!make_file_name(line.word_text(), "", name)) {
            return Command_result::file_name_too_long;
        }
        if (!support_file_open()) {
            report_file_first(state);
            return Command_result::finish_with_error;
        }
        // A missing part file is reported and the section goes on with the next line, while one
        // that exists but cannot be opened ends it. Up to the first write_support below, a refusal
        // leaves the font file's contents as they were.
        if (!file_exists(state.platform, name)) {
            print_error_line(state, text_of("part file not found " + std::string(name.text())));
            return Command_result::next_line;
        }
        Part_file_reader part(state.platform);
        if (!part.open(name)) {
            print_error_line(state, text_of(std::string(messages::error_opening_file) +
                                            std::string(name.text()) +
                                            std::string(refusal_text(part.refusal()))));
            return Command_result::finish_with_error;
        }
        std::int16_t version = 0;
        if (const Part_read read = part.read_version(version); read != Part_read::done) {
            return part_problem(state, read, name);
        }
        if (version == part_file_layout::refused_version) {
            print_error_line(state, text_of(" can not use a version 1 part file"));
            return Command_result::next_line;
        }
        Part_fields fields;
        if (const Part_read read = part.read_fields(fields); read != Part_read::done) {
            return part_problem(state, read, name);
        }
        // The index pass: the first and last record of each layer.
        std::array<int, part_file_layout::highest_layer + 1> first{};
        std::array<int, part_file_layout::highest_layer + 1> last{};
        // Records are numbered from 1, so 0 in first can mean that a layer has none. With a count
        // of 0 or 1 the loop does not run.
        for (int i = 1; i <= fields.count - 1; ++i) {
            Index_record record;
            if (const Part_read read = part.read_record(i, record); read != Part_read::done) {
                return part_problem(state, read, name);
            }
            if (!is_entity(record)) {
                continue;
            }
            // The layer comes from the part file and is used as an array index, so it is checked
            // first. Entities of layer 65 at records 3, 7 and 9 give first 3 and last 9.
            if (record.layer >= part_file_layout::lowest_layer &&
                record.layer <= part_file_layout::highest_layer) {
                if (first[record.layer] == 0) {
                    first[record.layer] = i;
                }
                last[record.layer] = i;
            }
        }
        // No format mark until the font is whole: a section stopped part way leaves no font.
        const std::array<std::uint8_t, header_size> unmarked{};
        write_support(0, unmarked);
        print_newline(state);
        Vector_output output(*this);
        std::array<std::uint8_t, 2 * table_size> tables{};
        for (int code = first_code; code <= last_code; ++code) {
            // The results of the writes are not looked at one by one; a failure shows in this
            // flag, tested once per layer and again at the end.
            if (support_file_.write_failed) {
                return Command_result::finish_with_error; // the rest of the part is not read
            }
            // The carriage return lets each layer's message overwrite the one before; the
            // print_newline after the loop ends that line.
            print_console(state, "processing layer " + number_text(code, 3) + "\r");
            const std::size_t slot = static_cast<std::size_t>(code - first_code);
            // Taken before the glyph's words are added, and counted from 1 as write_glyph expects.
            // If the first glyph takes three 2-byte words, its start is 1 and the next one's is 7.
            put_i16(tables, 2 * slot, output.bytes() + 1);
            // A layer without a width point keeps this width and end word, so a code with no
            // entities still gets a glyph made of the end word alone.
            int width = default_width;
            Vector_word end_word{default_end_x, default_end_y};
            for (int i = first[code]; i != 0 && i <= last[code]; ++i) {
                Index_record record;
                if (const Part_read read = part.read_record(i, record); read != Part_read::done) {
                    return part_problem(state, read, name);
                }
                // Records of other layers can lie between the first and last of this one, so each
                // is tested again.
                if (record.layer != code || !is_entity(record)) {
                    continue;
                }
                const std::int64_t position =
                    part_file_layout::data_position(record, fields.a, fields.count);
                if (record.kind == part_file_layout::point_list_kind) {
                    // Reset for each point list, so every list opens with a move and goes on with
                    // draws: three points give move, draw, draw.
                    bool first_point = true;
                    bool room = true;
                    const Part_read read = part.read_points(position, [&](float x, float y) {
                        if (output.full()) {
                            room = false;
                            return false;
                        }
                        output.add(point_word(x, y, !first_point));
                        first_point = false;
                        return true;
                    });
                    // Tested before the read result, so that a stop made by the callback is
                    // reported as a full font and not as a part file problem.
                    if (!room) {
                        return font_full(state);
                    }
                    if (read != Part_read::done) {
                        return part_problem(state, read, name);
                    }
                } else {
                    float x = 0;
                    float y = 0;
                    if (const Part_read read = part.read_width_point(position, x, y);
                        read != Part_read::done) {
                        return part_problem(state, read, name);
                    }
                    // A later width point of the same layer replaces an earlier one. The end word
                    // is only added after the loop, so it closes the glyph wherever the width
                    // point stands among the records.
                    end_word = width_end_word(x, y);
                    width = static_cast<std::int16_t>(magnitude(x) & 0xFFFF);
                }
            }
            // The end word needs room as well, since a reader finds the end of a glyph only by it.
            if (output.full()) {
                return font_full(state);
            }
            output.add(end_word);
            put_i16(tables, table_size + 2 * slot, width);
        }
        print_newline(state);
        // The last block goes out first, then the tables right behind the words, then the header
        // with the mark. flush does not change bytes(), so the table position and the stored total
        // agree.
        output.flush();
        write_support(header_size + output.bytes(), tables);
        std::array<std::uint8_t, header_size> header{};
        put_i16(header, 0, format_mark);
        put_i16(header, 2, output.bytes());
        write_support(0, header);
        if (support_file_.write_failed) {
            return Command_result::finish_with_error; // reported by the skeleton, no warning
        }
        // The font is complete and marked by now; the warning changes nothing in the file.
        if (output.bytes() > warning_bytes) {
            Console_message(state, Message_kind::warning)
                .text(" warning, more than 3584 vectors in font file")
                .line_end()
                .end();
        }
        return Command_result::next_line;
    }

    // Both passes use this test. It lets two kinds through, which is why the else branch in
    // convert_part_file can take a record that is not a point list as a width point.
    static bool is_entity(const Index_record& record) {
        return record.kind == part_file_layout::point_list_kind ||
               record.kind == part_file_layout::width_point_kind;
    }

    // More vector words than the i16 start table can address.
    Command_result font_full(Compiler_state& state) {
        // Reached before the header is written, so the file stays without its mark.
        print_error_line(state,
                         text_of("font file full: more than " +
                                 number_text(most_vector_bytes / word_size, 0) + " vector words"));
        return Command_result::finish_with_error;
    }
};

// Font_section is defined in this source file only, so the template is instantiated here for
// callers elsewhere to link to.
template void compile_section<Font_section>(Compiler_state&, const File_name&, bool&);

} // namespace zebu

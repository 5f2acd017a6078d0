// The TABLET section: builds the tablet file (".TAB") of a digitizer menu and dumps it back as
// definition text.
//
// The key table stays on the file: every key access reads or writes one entry. Texts live in
// the data area (narrow allocator); with a DUP radius, a key takes the block of an equal text
// within that radius, and a change to a key of a shared group changes the whole group.
#include "formats/tablet_layout.hpp"
#include "screen_device/data_area_allocator.hpp"
#include "screen_device/tablet_key_index.hpp"
#include "skeleton/section_skeleton.hpp"
#include "text/console.hpp"
#include "text/conversions.hpp"
#include "text/definition_reader.hpp"
#include "text/dump_writer.hpp"
#include "text/messages.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zebu {

using namespace tablet_layout;

namespace {

// A command text holds at most 1000 bytes. Written with character codes it may take up to
// five characters a byte ("#255#"); the definition text is read into a buffer that holds
// that much, so that the dump of any text the section stored reads back whole.
constexpr int text_capacity = 1000;
constexpr int written_text_capacity = 5 * text_capacity;
// The highest column or row count the i16 header fields hold.
constexpr int most_keys_a_side = 32767;

std::string number_text(std::int32_t value) {
    std::array<std::uint8_t, 16> digits{};
    int length = 0;
    format_number(value, 0, digits, length);
    return std::string(chars_of(first_bytes(digits, length)));
}

// A key count of the grid, or -1 when the single-precision value is not a count of 1 to 32767.
int grid_count(float low, float high, float key) {
    const float count = (high - low) / key + 0.5F;
    if (!(count >= 1.0F && count < most_keys_a_side + 1.0F)) {
        return -1;
    }
    return static_cast<int>(count); // truncated toward zero
}

} // namespace

class Tablet_section final : public Section_compiler, public Data_area_owner {
  public:
    static constexpr Section_description description{
        .type_word = "TABLET", .default_extension = "TAB", .size_lines = true};
    using Section_compiler::Section_compiler;

    // Data-area owner: the narrow variant over the tablet file.
    Data_area_variant data_area_variant() const override { return Data_area_variant::narrow; }
    File_record& data_area_file() override { return support_file(); }
    Data_area_fields& data_area_fields() override { return header_.area; }
    Free_list& data_area_free_list() override { return free_list_; }
    bool write_data_area_header() override { return write_header(); }

    Command_result content_command(Compiler_state& state, Section_line& line) override {
        const Bytes word = line.word_text();
        if (is_keyword(word, "DUP")) {
            duplicate_radius_ = next_short(line);
            return Command_result::next_line;
        }
        if (is_keyword(word, "TABLET") || is_keyword(word, "TAB")) {
            next_word(state, line, Letter_case::upper);
            if (is_keyword(line.word_text(), "CMD")) {
                return key_command(state, line);
            }
            if (is_keyword(line.word_text(), "AREA")) {
                return read_reals(state, line, header_.tablet_area);
            }
            report_command_error(state, line.word_text());
            return Command_result::finish_with_error;
        }
        if (is_keyword(word, "KEY")) {
            next_word(state, line, Letter_case::upper);
            if (is_keyword(line.word_text(), "SIZE")) {
                std::array<float, 2> size{};
                if (read_reals(state, line, size) != Command_result::next_line) {
                    return Command_result::finish_with_error;
                }
                header_.key_width = size[0];
                header_.key_height = size[1];
                return Command_result::next_line;
            }
            report_command_error(state, line.word_text());
            return Command_result::finish_with_error;
        }
        if (is_keyword(word, "SCREEN")) {
            return read_reals(state, line, header_.screen_area);
        }
        return Command_result::not_a_command;
    }

    // The grid of a new file is checked before the skeleton deletes and creates anything. The
    // file that was open is closed without a header write.
    Command_result file_command(Compiler_state& state, Section_line& line) override {
        Section_line ahead = line;
        next_word(state, ahead, Letter_case::upper);
        if (is_keyword(ahead.word_text(), "NEW") && !grid_fits(state)) {
            return Command_result::finish_with_error;
        }
        switching_files_ = true;
        const Command_result result = Section_compiler::file_command(state, line);
        switching_files_ = false;
        return result;
    }

    Command_result start_new_file(Compiler_state&) override {
        header_valid_ = false;
        header_.columns = static_cast<std::int16_t>(
            grid_count(header_.tablet_area[0], header_.tablet_area[2], header_.key_width));
        header_.rows = static_cast<std::int16_t>(
            grid_count(header_.tablet_area[1], header_.tablet_area[3], header_.key_height));
        header_.key_table_offset = key_table_start;
        const std::int64_t keys = static_cast<std::int64_t>(header_.columns) * header_.rows;
        const std::array<std::uint8_t, entry_size> no_text{0xFF, 0xFF, 0xFF, 0xFF};
        fill_support(entry_position(header_, 0), no_text, keys);
        header_.area = {static_cast<std::int32_t>(key_table_start + entry_size * keys), 0, -1};
        free_list_.forget();
        key_index_.start(); // no key holds a text
        write_header();
        header_valid_ = true;
        return Command_result::next_line;
    }

    Command_result start_existing_file(Compiler_state& state) override {
        header_valid_ = false;
        std::array<std::uint8_t, header_size> bytes{};
        if (!read_support_header(state, bytes)) {
            return Command_result::finish_with_error;
        }
        const Header header = decode_header(bytes);
        if (!area_fits_file(header.area, support_file_size())) {
            report_damaged(state);
            return Command_result::finish_with_error;
        }
        header_ = header;
        free_list_.forget();
        key_index_.forget();
        header_valid_ = true;
        return Command_result::next_line;
    }

    void write_final_header(Compiler_state&) override {
        if (header_valid_ && !switching_files_) {
            write_header();
        }
        header_valid_ = false;
    }

    void print_size_lines(Compiler_state& state) override {
        print_number_line(state, "Tablet file data area size:", header_.area.used_size,
                          Console_route::silenceable);
    }

    // The opening lines come from the header as it is on the file.
    void write_dump_opening(Compiler_state& state, File_record& dump) override {
        std::array<std::uint8_t, header_size> bytes{};
        dump_header_read_ = read_support_or_report(state, 0, bytes);
        if (!dump_header_read_) {
            return;
        }
        dump_header_ = decode_header(bytes);
        write_dump_line(dump, "BEGIN TABLET");
        write_dump_line(dump, "");
        // Every line is written, whatever the one before held. A key grid that the tablet area
        // and key size do not give (they were changed after FILE NEW, or the file is damaged) is
        // made by a tablet area of one unit a key, and the stored lines follow FILE NEW.
        const Grid_source grid = grid_source(dump_header_);
        if (grid == Grid_source::none) {
            report_dump_error(state, "key grid that no tablet area gives", "tablet header");
        }
        const bool stored_after = grid == Grid_source::unit_keys;
        bool complete = grid != Grid_source::none;
        if (stored_after) {
            write_real_line(state, dump, "TABLET AREA ",
                            std::array<float, 4>{0, 0, static_cast<float>(dump_header_.columns),
                                                 static_cast<float>(dump_header_.rows)});
        } else {
            complete = write_area_line(state, dump) && complete;
        }
        complete = write_real_line(state, dump, "SCREEN ", dump_header_.screen_area) && complete;
        if (stored_after) {
            write_real_line(state, dump, "KEY SIZE ", std::array<float, 2>{1, 1});
            write_dump_line(dump, "FILE NEW NEW.TAB");
            complete = write_area_line(state, dump) && complete;
        }
        complete = write_key_size_line(state, dump) && complete;
        dump_header_complete_ = complete;
        if (!stored_after) {
            write_dump_line(dump, "FILE NEW NEW.TAB");
        }
        write_dump_line(dump, "");
    }

    // "END TABLET" after an empty line; the frame's empty line and "END" follow.
    void write_dump_closing(Compiler_state&, File_record& dump) override {
        write_dump_line(dump, "");
        write_dump_line(dump, "END TABLET");
    }

    bool write_dump_content(Compiler_state& state, File_record& dump) override {
        if (!dump_header_read_) {
            return false;
        }
        Fixed_text<text_capacity> text;
        std::vector<std::uint8_t> encoded(written_text_capacity + 8);
        bool complete = dump_header_complete_;
        for (int row = 1; row <= dump_header_.rows; ++row) {
            for (int column = 1; column <= dump_header_.columns; ++column) {
                std::int32_t entry = no_text;
                if (!read_entry(state, dump_header_, key_index(dump_header_, column, row), entry)) {
                    return false;
                }
                int stored = 0;
                if (!read_block(state, dump_header_, entry, text, stored)) {
                    return false;
                }
                if (stored <= 0) {
                    continue;
                }
                int encoded_length = 0;
                encode_char_codes(text.view(), encoded, written_text_capacity, encoded_length);
                // Only a file not made by ZEBU holds longer texts; the dump must read back.
                if (stored > text_capacity) {
                    print_error_line(state, text_of("text cut in the dump of tablet key " +
                                                    number_text(column) + " " + number_text(row)));
                    complete = false;
                }
                write_dump_text(dump, "TABLET CMD ");
                write_dump_number(dump, column, 5);
                write_dump_number(dump, row, 5);
                write_dump_quoted_line(dump, text_of(" "), first_bytes(encoded, encoded_length),
                                       section_line_capacity - 21);
            }
        }
        return complete;
    }

  private:
    enum class Block_read { read, damaged, failed }; // failed: a read failed (reported)

    // The reals of a header line. A field of asterisks (a dump's value that is not finite) is
    // refused, and nothing is changed.
    template <std::size_t N>
    static Command_result read_reals(Compiler_state& state, Section_line& line,
                                     std::array<float, N>& to) {
        std::array<float, N> values{};
        for (float& value : values) {
            if (refuse_asterisk_field(state, line, line.position, "invalid tablet value")) {
                return Command_result::finish_with_error;
            }
            value = next_real(line);
        }
        to = values;
        return Command_result::next_line;
    }

    // A header line of reals; false after reporting a value that is not finite (written as
    // asterisks, which no line reads back).
    template <std::size_t N>
    static bool write_real_line(Compiler_state& state, File_record& dump, std::string_view text,
                                const std::array<float, N>& values) {
        write_dump_text(dump, text);
        bool finite = true;
        for (const float value : values) {
            finite = write_dump_real(dump, value, 3, 8) && finite;
        }
        write_dump_line(dump, "");
        if (!finite) {
            report_dump_error(state, "value not finite",
                              "tablet header line " + std::string(text.substr(0, text.size() - 1)));
        }
        return finite;
    }

    bool write_area_line(Compiler_state& state, File_record& dump) const {
        return write_real_line(state, dump, "TABLET AREA ", dump_header_.tablet_area);
    }
    bool write_key_size_line(Compiler_state& state, File_record& dump) const {
        return write_real_line(
            state, dump, "KEY SIZE ",
            std::array<float, 2>{dump_header_.key_width, dump_header_.key_height});
    }

    // How a dump's FILE NEW makes the stored key grid: from the stored tablet area and key size,
    // from an area of one unit a key (the stored lines then follow FILE NEW), or not at all (no
    // key, or more keys than a new file addresses).
    enum class Grid_source { stored_lines, unit_keys, none };
    static Grid_source grid_source(const Header& header) {
        const std::int64_t end =
            key_table_start + static_cast<std::int64_t>(entry_size) * header.columns * header.rows;
        if (header.columns < 1 || header.rows < 1 || end > INT32_MAX) {
            return Grid_source::none;
        }
        const bool stored = header.key_width != 0 && header.key_height != 0 &&
                            grid_count(header.tablet_area[0], header.tablet_area[2],
                                       header.key_width) == header.columns &&
                            grid_count(header.tablet_area[1], header.tablet_area[3],
                                       header.key_height) == header.rows;
        return stored ? Grid_source::stored_lines : Grid_source::unit_keys;
    }

    bool write_header() { return write_support(0, encode(header_)); }

    // The data area starts after the header and its used bytes lie inside the file: a used
    // size beyond the file would place the next block far past its end.
    static bool area_fits_file(const Data_area_fields& area, std::int64_t size) {
        return area.area_offset >= header_size && area.used_size >= 0 &&
               std::int64_t{area.area_offset} + area.used_size <= size;
    }

    // A new file's key grid from the tablet area and the key size: refused with a message when
    // a key size is 0, when it gives no key, or more than the header and the file can address.
    bool grid_fits(Compiler_state& state) {
        if (header_.key_width == 0 || header_.key_height == 0) {
            print_error_at_line(state, "key width or height 0 for a new tablet file");
            return false;
        }
        const int columns =
            grid_count(header_.tablet_area[0], header_.tablet_area[2], header_.key_width);
        const int rows =
            grid_count(header_.tablet_area[1], header_.tablet_area[3], header_.key_height);
        if (columns < 1 || rows < 1) {
            print_error_at_line(state, "tablet area and key size give no key grid");
            return false;
        }
        const std::int64_t end =
            key_table_start + static_cast<std::int64_t>(entry_size) * columns * rows;
        if (end > INT32_MAX) {
            print_error_at_line(state, "key grid too large for a tablet file");
            return false;
        }
        return true;
    }

    bool read_entry(Compiler_state& state, const Header& header, std::int64_t index,
                    std::int32_t& entry) {
        std::array<std::uint8_t, entry_size> bytes{};
        if (!read_support_or_report(state, entry_position(header, index), bytes)) {
            return false;
        }
        entry = get_i32(bytes, 0);
        return true;
    }

    bool write_entry(std::int64_t index, std::int32_t entry) {
        std::array<std::uint8_t, entry_size> bytes{};
        put_i32(bytes, 0, entry);
        return write_support(entry_position(header_, index), bytes);
    }

    // The key's entry goes from one block to another, on the file and in the key index.
    bool set_entry(std::int64_t index, std::int32_t from, std::int32_t to) {
        if (key_index_.known()) {
            if (from != no_text) {
                key_index_.drop(index, from);
            }
            if (to != no_text) {
                key_index_.hold(index, to);
            }
        }
        return write_entry(index, to);
    }

    // The key index from the key table and the blocks its entries name; false after a failed
    // read (reported).
    bool load_key_index(Compiler_state& state) {
        key_index_.start();
        const std::int64_t keys = static_cast<std::int64_t>(header_.columns) * header_.rows;
        Fixed_text<text_capacity> text;
        for (std::int64_t index = 0; index < keys; ++index) {
            std::int32_t entry = no_text;
            if (!read_entry(state, header_, index, entry)) {
                key_index_.forget();
                return false;
            }
            if (entry == no_text) {
                continue;
            }
            if (!key_index_.has_block(entry)) {
                int stored = 0;
                const Block_read read = read_block_quietly(state, header_, entry, text, stored);
                if (read == Block_read::failed) {
                    key_index_.forget();
                    return false;
                }
                set_indexed_block(entry, read, stored, text);
            }
            key_index_.hold(index, entry);
        }
        return true;
    }

    // What the block at entry gives the search for an equal text.
    void set_indexed_block(std::int32_t entry, Block_read read, int stored,
                           const Fixed_text<text_capacity>& text) {
        using Kind = Tablet_key_index::Block_kind;
        const Kind kind = read == Block_read::damaged             ? Kind::damaged
                          : stored > 0 && stored <= text_capacity ? Kind::text
                                                                  : Kind::no_text;
        key_index_.set_block(entry, kind, chars_of(text.view()));
    }

    bool key_index_ready(Compiler_state& state) {
        return key_index_.known() || load_key_index(state);
    }

    void report_damaged(Compiler_state& state) {
        report_file_problem(state, "damaged tablet file ");
    }

    // The text block a key entry names, into text (stored: its length as the file gives it;
    // at most text's capacity is read). No block (-1) gives length 0. A block outside the data
    // area is damaged.
    template <std::size_t N>
    Block_read read_block_quietly(Compiler_state& state, const Header& header, std::int32_t entry,
                                  Fixed_text<N>& text, int& stored) {
        text.clear();
        stored = 0;
        if (entry == no_text) {
            return Block_read::read;
        }
        const std::int64_t used = header.area.used_size;
        if (entry < 0 || entry + std::int64_t{text_length_size} > used) {
            return Block_read::damaged;
        }
        std::array<std::uint8_t, text_length_size> length_bytes{};
        if (!read_support_or_report(state, block_position(header, entry), length_bytes)) {
            return Block_read::failed;
        }
        stored = get_i16(length_bytes, 0);
        if (stored <= 0) {
            return Block_read::read;
        }
        if (entry + std::int64_t{text_length_size} + stored > used) {
            return Block_read::damaged;
        }
        text.length = std::min(stored, Fixed_text<N>::capacity);
        return read_support_or_report(state, block_position(header, entry) + text_length_size,
                                      text.used())
                   ? Block_read::read
                   : Block_read::failed;
    }

    // As read_block_quietly; damage is reported.
    template <std::size_t N>
    bool read_block(Compiler_state& state, const Header& header, std::int32_t entry,
                    Fixed_text<N>& text, int& stored) {
        const Block_read read = read_block_quietly(state, header, entry, text, stored);
        if (read == Block_read::damaged) {
            report_damaged(state);
        }
        return read == Block_read::read;
    }

    // The allocator's outcome; false after reporting damage or a failed read (a failed write
    // is reported by the skeleton).
    bool area_done(Compiler_state& state, Data_area_result result) {
        if (result == Data_area_result::damaged) {
            report_damaged(state);
        } else if (result == Data_area_result::io_failed && !support_file().write_failed) {
            report_file_problem(state, "error reading file ");
        }
        return result == Data_area_result::done;
    }

    // The first key, row by row, within the duplicate radius of (column, row) whose text
    // equals text; its entry goes to shared (-1 when none). A damaged block met before it is
    // reported.
    bool find_shared(Compiler_state& state, int column, int row, Bytes text, std::int32_t& shared) {
        shared = no_text;
        if (!key_index_ready(state)) {
            return false;
        }
        const int d = duplicate_radius_;
        const Tablet_key_index::Window window{.columns = header_.columns,
                                              .first_column = std::max(1, column - d),
                                              .last_column =
                                                  std::min<int>(header_.columns, column + d),
                                              .first_row = std::max(1, row - d),
                                              .last_row = std::min<int>(header_.rows, row + d)};
        const Tablet_key_index::Hit hit = key_index_.first_hit(window, chars_of(text));
        if (hit.kind == Tablet_key_index::Block_kind::damaged) {
            report_damaged(state);
            return false;
        }
        if (hit.kind == Tablet_key_index::Block_kind::text) {
            shared = hit.block;
        }
        return true;
    }

    // Every key entry of the table holding from becomes to, in key table order; with members,
    // the keys changed are collected there.
    bool replace_entries(Compiler_state& state, std::int32_t from, std::int32_t to,
                         std::vector<std::int64_t>* members) {
        if (!key_index_ready(state)) {
            return false;
        }
        for (const std::int64_t index : key_index_.holders(from)) {
            if (!set_entry(index, from, to)) {
                return false;
            }
            if (members != nullptr) {
                members->push_back(index);
            }
        }
        return true;
    }

    // TABLET CMD column row text. The block of the old text is given back only once no key
    // holds it (the group is first set to no text, then to the new block), so the file stays
    // consistent whichever write fails; the final bytes are those of release, allocate, write,
    // then propagation over the group.
    Command_result key_command(Compiler_state& state, Section_line& line) {
        const std::int16_t column = next_short(line);
        const std::int16_t row = next_short(line);
        std::array<std::uint8_t, written_text_capacity> text{};
        int length = 0;
        if (const Read_result read = collect_text(state, line, text, length);
            read != Read_result::ok) {
            return too_long_result(read);
        }
        expand_char_codes(text, length); // a text that is not empty stays so
        if (length > text_capacity) {
            print_error_at_line(state, messages::text_too_long);
            return Command_result::finish_with_error;
        }
        if (!support_file_open() || !header_valid_) {
            return pass_over(state, "TABLET CMD ignored: no tablet file open");
        }
        if (!key_in_grid(header_, column, row)) {
            print_error_at_line(state, "tablet key " + number_text(column) + " " +
                                           number_text(row) + " outside the " +
                                           number_text(header_.columns) + " x " +
                                           number_text(header_.rows) + " key grid");
            return Command_result::finish_with_error;
        }
        const std::int64_t index = key_index(header_, column, row);
        std::int32_t old = no_text;
        if (!read_entry(state, header_, index, old)) {
            return Command_result::finish_with_error;
        }
        if (length == 0) {
            // The key and its whole group lose their text, then the block is given back.
            if (old == no_text) {
                return Command_result::next_line;
            }
            if (!replace_entries(state, old, no_text, nullptr) ||
                !area_done(state, release_block(*this, old))) {
                return Command_result::finish_with_error;
            }
            return Command_result::next_line;
        }
        const Bytes new_text = first_bytes(text, length);
        std::int32_t shared = no_text;
        if (duplicate_radius_ > 0 && !find_shared(state, column, row, new_text, shared)) {
            return Command_result::finish_with_error;
        }
        if (shared != no_text) {
            if (shared == old) {
                return Command_result::next_line;
            }
            set_entry(index, old, shared);
            if (old != no_text && !replace_entries(state, old, shared, nullptr)) {
                return Command_result::finish_with_error;
            }
            return Command_result::next_line;
        }
        std::vector<std::int64_t> group;
        if (old != no_text) {
            if (!replace_entries(state, old, no_text, &group) ||
                !area_done(state, release_block(*this, old))) {
                return Command_result::finish_with_error;
            }
        } else {
            group.push_back(index);
        }
        std::int32_t offset = no_text;
        if (!area_done(state, allocate_block(*this, length + text_length_size, offset))) {
            return Command_result::finish_with_error;
        }
        std::array<std::uint8_t, text_length_size + text_capacity> block{};
        put_i16(block, 0, length);
        std::copy(new_text.begin(), new_text.end(), block.begin() + text_length_size);
        write_support(block_position(header_, offset),
                      first_bytes(block, length + text_length_size));
        if (key_index_.known()) {
            key_index_.set_block(offset, Tablet_key_index::Block_kind::text, chars_of(new_text));
        }
        write_header();
        for (const std::int64_t member : group) {
            set_entry(member, no_text, offset);
        }
        return Command_result::next_line;
    }

    Header header_;                // the header image, written whole at offset 0
    Free_list free_list_;          // of the open file's data area
    Tablet_key_index key_index_;   // of the open file's key table
    bool header_valid_ = false;    // a tablet file is open and the image is its header
    bool switching_files_ = false; // FILE closes the open file: no header write
    int duplicate_radius_ = 0;
    Header dump_header_;
    bool dump_header_read_ = false;
    bool dump_header_complete_ = true; // the header lines read back as they are
};

template void compile_section<Tablet_section>(Compiler_state&, const File_name&, bool&);

} // namespace zebu

// The SCREEN section's class, shared by its two files: screen_section.cpp (the commands that
// build the screen menu file, ".MNU") and screen_dump.cpp (its dump as definition text and the
// export of its menu images as menu image files).
#pragma once

#include "files/file_record.hpp"
#include "formats/screen_layout.hpp"
#include "platform/bytes.hpp"
#include "screen_device/data_area_allocator.hpp"
#include "screen_device/menu_box_index.hpp"
#include "skeleton/section_skeleton.hpp"
#include "text/conversions.hpp"
#include "text/dump_writer.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zebu {

class Screen_section final : public Section_compiler, private Data_area_owner {
  public:
    static constexpr Section_description description{
        .type_word = "SCREEN", .default_extension = "MNU", .size_lines = true};

    using Section_compiler::Section_compiler;

    Command_result content_command(Compiler_state& state, Section_line& line) override;
    Command_result start_new_file(Compiler_state& state) override;
    Command_result start_existing_file(Compiler_state& state) override;
    void write_final_header(Compiler_state&) override;
    void print_size_lines(Compiler_state& state) override;
    Command_result dump_command(Compiler_state& state, Section_line& line) override;
    void write_dump_opening(Compiler_state&, File_record& dump) override;
    void write_dump_closing(Compiler_state&, File_record& dump) override;

  private:
    // The most bytes of a box text.
    static constexpr int text_capacity = 1000;
    // An encoded text may grow to five characters a byte ("#255#").
    static constexpr int encoded_capacity = 5 * text_capacity;

    enum class Header_load { loaded, version_failed, failed };

    // A line of dump text (or a size line), built in memory and written in one go.
    class Dump_line {
      public:
        Dump_line& text(std::string_view part) {
            line_.append(part);
            return *this;
        }
        Dump_line& text(Bytes part) { return text(chars_of(part)); }
        // The number right-aligned in width columns. One that fills its columns or is wider is
        // written whole, after a blank when it would otherwise run into the field before it,
        // so that the line reads back as the same numbers.
        Dump_line& number(std::int32_t value, int width) {
            std::array<std::uint8_t, 16> digits{};
            int length = 0;
            format_number(value, width, digits, length);
            if (digits[0] != ' ' && !line_.empty() && line_.back() != ' ') {
                line_.push_back(' ');
            }
            return text(first_bytes(digits, length));
        }
        // The number without blanks.
        Dump_line& bare_number(std::int32_t value) { return number(value, 0); }
        Bytes bytes() const { return text_of(line_); }
        void write(File_record& dump) const { write_dump_line(dump, bytes()); }

      private:
        std::string line_;
    };

    // Closes a file record that is still open when the command ends.
    struct Close_when_done {
        File_record& file;
        ~Close_when_done() {
            if (is_open(file)) {
                close_file(file);
            }
        }
    };

    // The data area as the allocator sees it.
    Data_area_variant data_area_variant() const override { return Data_area_variant::wide; }
    File_record& data_area_file() override { return support_file(); }
    Data_area_fields& data_area_fields() override { return area_; }
    Free_list& data_area_free_list() override { return free_list_; }
    bool write_data_area_header() override { return write_header(); }

    // The version word and the header, bytes 0 to 251.
    bool write_header();
    void print_size_line(Compiler_state& state, std::string_view text, std::int32_t number);
    void write_empty_records(std::int64_t position, int count);
    // Reads and checks the version word and the header of the open file. A wrong version
    // closes the file and stops the program; a header that does not fit the file is reported.
    Header_load load_header(Compiler_state& state);
    // Every table lies after the header and inside the file, the data area after the tables
    // and its used bytes inside the file, the counts within their tables and the free list
    // head inside the data area.
    static bool fits_file(const screen_layout::Header& header, std::int64_t size);
    Command_result area_result(Compiler_state& state, Data_area_result result);
    // A block of request bytes (the length prefix and the payload).
    Command_result allocate(Compiler_state& state, std::int64_t request, std::int32_t& offset);
    bool read_table_record(Compiler_state& state, std::int64_t position,
                           screen_layout::Table_record& record);
    void write_table_record(std::int64_t position, const screen_layout::Table_record& record);
    // The box index from the records of boxes 1 to the box count; false after a failed read.
    bool load_box_index(Compiler_state& state);
    // Writes the record of a box and keeps the box index in step.
    void write_box(int box, const screen_layout::Table_record& record);
    std::int64_t block_position(std::int32_t offset) const {
        return std::int64_t{area_.area_offset} + offset;
    }
    // The length prefix of a block, which must lie with its first bytes inside the data area.
    bool read_block_length(Compiler_state& state, std::int32_t offset, std::int32_t& length);

    // MAX IMAGE n, MAX MENU n: the sizes of the next FILE NEW; ignored while a file is open.
    // What this and the next two ignore gets a warning on standard error (pass_over).
    Command_result max_command(Compiler_state& state, Section_line& line);
    Command_result stop_program(Compiler_state& state, std::string_view text);
    // WINDOW ALPHA n a1 ... a8, WINDOW GRAPHICS n g1 ... g7; ignored while no file is open.
    Command_result window_command(Compiler_state& state, Section_line& line);
    // MENU ICN / CMD / ACTIVE; ignored while no file is open, as is another second word.
    Command_result menu_command(Compiler_state& state, Section_line& line);
    // MENU CMD g x1 y1 x2 y2 text: replaces the box of group g whose corners lie within 2 of
    // the new ones, or takes a free slot, or adds a box at the end of the table.
    Command_result define_box(Compiler_state& state, Section_line& line);
    // MENU ACTIVE g g ...: the list up to the first 0, at most the list's capacity.
    Command_result set_active_list(Compiler_state&, Section_line& line);
    // MENU ICN g name: the menu image file becomes the image of group g. A missing file is
    // skipped without a message on the console (a warning on standard error).
    Command_result import_image(Compiler_state& state, Section_line& line);

    // The dump (screen_dump.cpp).
    // The dump's content lines, from MENU ACTIVE to the boxes; false after a reported error.
    bool write_menu_dump(Compiler_state& state, File_record& dump, Bytes prefix);
    // The lines of a group's image and, with a name prefix, its menu image file. A record
    // whose group number is not its own (no MENU ICN line gives it back) is reported and
    // complete becomes false.
    bool dump_image(Compiler_state& state, File_record& dump, int group, Bytes prefix,
                    bool& complete);
    // The group's image written out as the menu image file of that name.
    bool export_image(Compiler_state& state, const screen_layout::Table_record& record,
                      const std::string& exported);
    // "MENU CMD" with the box's group, corners and text; a text that cannot be written back
    // within a section's text capacity is cut and reported, as is a group number above MAX
    // IMAGE (complete becomes false).
    bool dump_box(Compiler_state& state, File_record& dump, int box, bool& complete);

    std::int16_t max_image_ = screen_layout::default_max_image; // for the next FILE NEW
    std::int16_t max_menu_ = screen_layout::default_max_menu;
    screen_layout::Header header_;
    Data_area_fields area_;
    Free_list free_list_;
    Menu_box_index box_index_;
    bool header_valid_ = false; // the header on the file is one to keep up to date
};

} // namespace zebu

// The SCREEN section's DUMP: the screen menu file as definition text that rebuilds it, and,
// with a name prefix, its menu images exported as menu image files.
#include "formats/screen_layout.hpp"
#include "screen_device/menu_image.hpp"
#include "screen_device/screen_section.hpp"
#include "skeleton/section_skeleton.hpp"
#include "text/console.hpp"
#include "text/conversions.hpp"
#include "text/dump_writer.hpp"
#include "text/messages.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace zebu {

using namespace screen_layout;

namespace {

// A name that the tokenizer would not give back as one word is quoted.
bool needs_quotes(std::string_view name) {
    // Two hyphens are looked for as a pair because they start a comment, as in the dump's own
    // image group lines: A-B stays bare, A--B is quoted.
    return name.find_first_of(" ,\t'\"") != std::string_view::npos ||
           name.find("--") != std::string_view::npos;
}

} // namespace

// Opens the text output, loads the header afresh from the menu file and writes the definition text
// between the opening and closing lines. With no menu file open just the end of the dump is
// written. Once the output is open, each way out goes through close_text_output.
Command_result Screen_section::dump_command(Compiler_state& state, Section_line& line) {
    if (const Command_result opened = open_text_output(state, line);
        opened != Command_result::next_line) {
        return opened;
    }
    next_word(state, line);
    const Bytes prefix_word = line.word_text();
    const std::string prefix(chars_of(
        prefix_word.first(std::min<std::size_t>(prefix_word.size(), menu_image::prefix_capacity))));
    File_record& dump = state.dump_file;
    bool content_ok = true;
    if (support_file_open()) {
        const Header_load loaded = load_header(state);
        // A version failure has already asked for the program to stop, so it ends with finish; a
        // damaged or unreadable header is an error of this command.
        if (loaded != Header_load::loaded) {
            close_text_output(state);
            return loaded == Header_load::version_failed ? Command_result::finish
                                                         : Command_result::finish_with_error;
        }
        write_dump_opening(state, dump);
        content_ok = write_menu_dump(state, dump, text_of(prefix));
        write_dump_closing(state, dump);
    }
    write_dump_end(dump);
    // Closed before the results are combined: inside the && below, a false content_ok would skip
    // the close.
    const bool written = close_text_output(state);
    return content_ok && written ? Command_result::next_line : Command_result::finish_with_error;
}

// The MAX lines must stand before FILE NEW, because max_command passes over MAX once a file is
// open and start_new_file sizes the tables from these two values.
void Screen_section::write_dump_opening(Compiler_state&, File_record& dump) {
    write_dump_line(dump, "");
    write_dump_line(dump, "BEGIN SCREEN");
    write_dump_line(dump, "");
    Dump_line().text("MAX IMAGE ").number(header_.max_image, 6).write(dump);
    Dump_line().text("MAX MENU ").number(header_.max_menu, 6).write(dump);
    write_dump_line(dump, "");
    write_dump_line(dump, "FILE NEW NEW.MNU");
    write_dump_line(dump, "");
}

void Screen_section::write_dump_closing(Compiler_state&, File_record& dump) {
    write_dump_line(dump, "");
    write_dump_line(dump, "END SCREEN");
}

// Writes the active list, the windows, the images and the boxes in that order. Two kinds of
// failure are kept apart: a failed read or a helper that returns false ends the dump at once,
// while complete turns false for a record that was written with a loss, and the rest still
// follows.
bool Screen_section::write_menu_dump(Compiler_state& state, File_record& dump, Bytes prefix) {
    Dump_line active;
    active.text("MENU ACTIVE ");
    for (int i = 0; i < header_.active_count; ++i) {
        if (i > 0) {
            active.text(" ");
        }
        active.bare_number(header_.active[static_cast<std::size_t>(i)]);
    }
    active.write(dump);
    for (int n = 1; n <= alpha_windows; ++n) {
        std::array<std::uint8_t, alpha_record_size> bytes{};
        if (!read_support_or_report(state, alpha_position(header_, n), bytes)) {
            return false;
        }
        const Alpha_window window = decode_alpha(bytes);
        // start_new_file fills both window tables with zeros, so a slot that no WINDOW command has
        // set is left out.
        if (window.defined != 1) {
            continue;
        }
        Dump_line out;
        out.text("WINDOW ALPHA ").number(n, 3).text("  ");
        for (int i = 0; i < 4; ++i) {
            out.number(window.values[static_cast<std::size_t>(i)], 5);
        }
        out.text("    ");
        for (int i = 4; i < 8; ++i) {
            out.number(window.values[static_cast<std::size_t>(i)], 3);
        }
        out.write(dump);
    }
    for (int n = 1; n <= graphics_windows; ++n) {
        std::array<std::uint8_t, graphics_record_size> bytes{};
        if (!read_support_or_report(state, graphics_position(header_, n), bytes)) {
            return false;
        }
        const Graphics_window window = decode_graphics(bytes);
        if (window.defined != 1) {
            continue;
        }
        Dump_line out;
        out.text("WINDOW GRAPHICS ").number(n, 3).text("  ");
        for (const std::int16_t corner : window.corners) {
            out.number(corner, 5);
        }
        // The 0 stands for the sixth number, which window_command reads and drops. Without it g7
        // would be read in sixth place and lost.
        out.text("  ").number(window.g5, 3).number(0, 3).number(window.g7, 3);
        out.write(dump);
    }
    bool complete = true;
    for (int group = 1; group <= header_.max_image; ++group) {
        // No more images are exported once the dump itself cannot be written.
        if (dump.write_failed || !dump_image(state, dump, group, prefix, complete)) {
            return false;
        }
    }
    write_dump_line(dump, "");
    for (int box = 1; box <= header_.box_count; ++box) {
        if (dump.write_failed || !dump_box(state, dump, box, complete)) {
            return false;
        }
    }
    return complete;
}

bool Screen_section::dump_image(Compiler_state& state, File_record& dump, int group, Bytes prefix,
                                bool& complete) {
    Table_record record;
    if (!read_table_record(state, group_position(header_, group), record)) {
        return false;
    }
    // -1 marks a group without an image, which needs no line.
    if (record.block == -1) {
        return true;
    }
    // The slot's place in the table gives the expected number. On a mismatch the dump goes on with
    // the number in the record, but no longer counts as complete.
    if (record.group != group) {
        report_dump_error(state, "group number " + std::to_string(record.group),
                          "menu image group " + std::to_string(group));
        complete = false;
    }
    write_dump_line(dump, "");
    Dump_line comment;
    comment.text("--MENU IMAGE GROUP ").number(record.group, 4).text(" ");
    for (const std::int16_t word : record.words) {
        comment.number(word, 5);
    }
    comment.write(dump);
    Dump_line icn;
    icn.text("MENU ICN ").number(record.group, 4).text(" ");
    // Without a prefix, XX fills the place of the file name. Read back, such a line is passed over
    // with a warning unless a file of that name exists.
    if (prefix.empty()) {
        icn.text("XX      --NO MENU IMAGE FILE MADE").write(dump);
        return true;
    }
    const std::string exported = menu_image::export_name(prefix, record.group);
    if (needs_quotes(exported)) {
        std::vector<std::uint8_t> quoted(exported.begin(), exported.end());
        // quote_text works in place, so room is made first: a name of 8 characters gets 48 bytes,
        // while length still says 8.
        quoted.resize(5 * exported.size() + 8);
        int length = static_cast<int>(exported.size());
        quote_text(quoted, length);
        icn.text(first_bytes(quoted, length));
    } else {
        icn.text(exported);
    }
    icn.write(dump);
    return export_image(state, record, exported);
}

// Writes one group's image as the eight header bytes followed by the contents of its block. The
// name and the block's length are checked before the file is opened, so a refused name or a
// damaged length creates no file.
bool Screen_section::export_image(Compiler_state& state, const Table_record& record,
                                  const std::string& exported) {
    File_name name;
    if (!make_file_name(text_of(exported), "", name)) {
        return false; // never: a prefix of 5 characters, a group number and ".ICN" fit
    }
    // Opening for output would replace a file that is in use, so the names of support files and of
    // the dump text itself are turned down.
    if (names_support_file(state, name) || same_file_name(name, text_output_name_)) {
        print_file_error(state, messages::would_replace_support_file, name);
        return false;
    }
    std::int32_t length = 0;
    if (!read_block_length(state, record.block, length)) {
        return false;
    }
    File_record image(state.platform);
    image.mode = Open_mode::output;
    open_file(image, name);
    if (image.status != File_status::ok) {
        image.handle = 0;
        print_file_error(state, messages::error_opening_file, name);
        return false;
    }
    const Close_when_done closer{image};
    bool read_ok = true;
    if (menu_image::write_bytes(image, 0, menu_image::encode_words(record.words))) {
        // The 4 skips the length stored ahead of the image in its block. Just a failed read is
        // noted here; a failed write shows in write_failed, which is looked at after the close
        // because the close may still write.
        read_ok = menu_image::copy_bytes_between(support_file_, block_position(record.block) + 4,
                                                 image, menu_image::header_words_size, length,
                                                 menu_image::export_piece) !=
                  menu_image::Copy_result::read_failed;
    }
    close_file(image); // writes back what the cache still holds
    if (image.write_failed) {
        print_file_error(state, messages::error_writing_file, name);
        return false;
    }
    if (!read_ok) {
        report_file_problem(state, messages::error_reading_file);
        return false;
    }
    return true;
}

// Writes one box as a MENU CMD line, with an empty text when the box has no block. Text that does
// not fit is cut and reported, and the line is written all the same.
bool Screen_section::dump_box(Compiler_state& state, File_record& dump, int box, bool& complete) {
    Table_record record;
    if (!read_table_record(state, box_position(header_, box), record)) {
        return false;
    }
    std::array<std::uint8_t, text_capacity> text{};
    int length = 0;
    bool cut = false;
    if (record.block != -1) {
        std::int32_t stored = 0;
        if (!read_block_length(state, record.block, stored)) {
            return false;
        }
        length = std::min(stored, text_capacity);
        cut = stored > text_capacity;
        if (length > 0 && !read_support_or_report(state, block_position(record.block) + 4,
                                                  Byte_buffer(text).first(length))) {
            return false;
        }
    }
    std::array<std::uint8_t, encoded_capacity + 5> encoded{};
    int encoded_length = 0;
    encode_char_codes(first_bytes(text, length), encoded, encoded_capacity, encoded_length);
    // Codes can make the text longer than it is stored. define_box collects the encoded text in a
    // buffer of text_capacity, so a longer one is encoded again within that limit.
    if (encoded_length > text_capacity) {
        cut = true;
        encode_char_codes(first_bytes(text, length), Byte_buffer(encoded).first(text_capacity),
                          text_capacity, encoded_length);
    }
    if (cut) {
        print_number_line(state, "text cut in the dump of menu box", box, Console_route::direct);
        complete = false;
    }
    // A MENU CMD line gives a group from 1 to MAX IMAGE (one below 1 is taken as 1).
    if (record.group > header_.max_image) {
        // The line is still written, although define_box would stop the program on such a group
        // when it is read back.
        report_dump_error(state, "group number above MAX IMAGE", "menu box " + std::to_string(box));
        complete = false;
    } else if (record.group < 1) {
        report_dump_error(state, "group number below 1", "menu box " + std::to_string(box));
        complete = false;
    }
    Dump_line prefix;
    prefix.text("MENU CMD ").number(record.group, 4);
    for (const std::int16_t corner : record.words) {
        prefix.number(corner, 5);
    }
    prefix.text(" ");
    write_dump_quoted_line(dump, prefix.bytes(), first_bytes(encoded, encoded_length),
                           section_line_capacity);
    return true;
}

} // namespace zebu

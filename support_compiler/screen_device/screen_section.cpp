// The SCREEN section: builds the screen menu file (".MNU"); its dump is in screen_dump.cpp.
//
// Every command changes the file at once; nothing of the tables is kept in memory but the
// header. Texts and images are blocks of the wide data-area variant. Writes are ordered so that
// a failed one leaves every record pointing at a complete block: a block is written before the
// record that points at it, and a record whose block is replaced is first written without it.
#include "screen_device/screen_section.hpp"

#include "formats/screen_layout.hpp"
#include "screen_device/data_area_allocator.hpp"
#include "screen_device/menu_image.hpp"
#include "skeleton/section_skeleton.hpp"
#include "text/console.hpp"
#include "text/conversions.hpp"
#include "text/definition_reader.hpp"
#include "text/messages.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <string>

namespace zebu {

using namespace screen_layout;

namespace {

constexpr std::string_view damaged_file = "damaged menu file ";

// The header image (bytes 2 to 251 of the last menu file opened or made) lives for the whole
// run: the reserved bytes of a menu file opened earlier go into the next new one.
struct Screen_run_state final : Section_run_state {
    // Index 0 is header byte version_size, so copies to and from a header's raw bytes start there.
    std::array<std::uint8_t, header_end - version_size> header_image{};
};

// What a warning says of a command whose second word is none of those it knows.
std::string ignored_word(std::string_view command, const Section_line& line,
                         std::string_view expected) {
    // Gives, for example, "MENU FOO ignored: CMD, ICN or ACTIVE expected".
    std::string text(command);
    text.append(" ").append(chars_of(line.word_text())).append(" ignored: ");
    return text.append(expected).append(" expected");
}

void print_stop_message(Compiler_state& state, std::string_view text) {
    print_error_line(state, text_of(text));
}

} // namespace

// Chooses the method by the first word of the line. An unknown first word is handed back as
// not_a_command, while an unknown second word is passed over with a warning by the method chosen
// here.
Command_result Screen_section::content_command(Compiler_state& state, Section_line& line) {
    const Bytes word = line.word_text();
    if (is_keyword(word, "MAX")) {
        return max_command(state, line);
    }
    if (is_keyword(word, "WINDOW")) {
        return window_command(state, line);
    }
    if (is_keyword(word, "MENU")) {
        return menu_command(state, line);
    }
    return Command_result::not_a_command;
}

// Lays out an empty menu file from front to back: header, alpha windows, graphics windows, image
// groups, boxes, data area. Each table starts where the one before it ends, so max_image_ and
// max_menu_ fix the positions for the life of the file. header_valid_ stays false until the header
// is written, which keeps write_final_header from writing a half-made one.
Command_result Screen_section::start_new_file(Compiler_state& state) {
    header_valid_ = false;
    Header header;
    const auto& image = section_run_state<Screen_run_state>(state).header_image;
    std::copy(image.begin(), image.end(), header.raw.begin() + version_size);
    // Has to follow the copy, which would otherwise bring back the earlier file's values in these
    // fields.
    for (const std::size_t field : cleared_fields) {
        put_i32(header.raw, field, 0);
    }
    header.alpha_table = first_table;
    const std::array<std::uint8_t, alpha_windows * alpha_record_size> alpha{};
    write_support(header.alpha_table, alpha);
    header.graphics_table = header.alpha_table + alpha_windows * alpha_record_size;
    const std::array<std::uint8_t, graphics_windows * graphics_record_size> graphics{};
    write_support(header.graphics_table, graphics);
    header.group_table = header.graphics_table + graphics_windows * graphics_record_size;
    header.max_image = max_image_;
    write_empty_records(header.group_table, max_image_);
    header.box_count = 0;
    // With max_image_ at 10 the box table starts ten records after the group table; at 0 both
    // start at the same byte.
    header.box_table = header.group_table + record_size * max_image_;
    header.max_menu = max_menu_;
    write_empty_records(header.box_table, max_menu_);
    header.data_area = header.box_table + record_size * max_menu_;
    header.used_size = 0;
    // -1 means that there is no free block; 0 would be a valid offset.
    header.free_head = -1;
    header.capacity = active_capacity;
    header.active_count = 0;
    header.active.fill(0);
    header_ = header;
    // write_header copies area_ into the header, so area_ has to be set before it runs. The free
    // list and the box index may still describe an earlier file and are dropped.
    area_ = {header.data_area, header.used_size, header.free_head};
    free_list_.forget();
    box_index_.forget();
    write_header();
    header_valid_ = true;
    return Command_result::next_line;
}

Command_result Screen_section::start_existing_file(Compiler_state& state) {
    switch (load_header(state)) {
    case Header_load::loaded:
        return Command_result::next_line;
    case Header_load::version_failed:
        return Command_result::finish;
    case Header_load::failed:
        break;
    }
    return Command_result::finish_with_error;
}

void Screen_section::write_final_header(Compiler_state&) {
    // After a failed load header_ may still hold the values of an earlier file, which must not
    // reach this one.
    if (header_valid_) {
        write_header();
    }
}

void Screen_section::print_size_lines(Compiler_state& state) {
    print_size_line(state, "Screen file data area size:", area_.used_size);
    print_size_line(state, "number of menu boxes defined:", header_.box_count);
}

// area_ holds the working values of the three data area fields, so they are copied back before the
// header is encoded. Box count and active list are changed in header_ directly.
bool Screen_section::write_header() {
    header_.data_area = area_.area_offset;
    header_.used_size = area_.used_size;
    header_.free_head = area_.free_head;
    return write_support(0, encode(header_));
}

void Screen_section::print_size_line(Compiler_state& state, std::string_view text,
                                     std::int32_t number) {
    print_console(state, Dump_line().text(text).text(" ").bare_number(number).bytes());
    print_newline(state);
}

void Screen_section::write_empty_records(std::int64_t position, int count) {
    fill_support(position, encode(Table_record{}), count);
}

// Reads and checks the header and only then takes it over, so on failure header_, area_ and the
// two limits stay as they were. The version is read by itself first, because a file of another
// version need not follow the layout decoded below; a version that cannot be read counts as a
// wrong one.
Screen_section::Header_load Screen_section::load_header(Compiler_state& state) {
    header_valid_ = false;
    std::array<std::uint8_t, version_size> version_bytes{};
    if (!read_support(0, version_bytes) || get_i16(version_bytes, 0) != version) {
        close_file(support_file_);
        print_stop_message(state, "Old menu file is an incompatiable version");
        request_program_stop(state);
        return Header_load::version_failed;
    }
    std::array<std::uint8_t, header_end> bytes{};
    if (!read_support_header(state, bytes)) {
        return Header_load::failed;
    }
    const Header header = decode_header(bytes);
    if (!fits_file(header, support_file_size())) {
        report_file_problem(state, damaged_file);
        return Header_load::failed;
    }
    header_ = header;
    area_ = {header.data_area, header.used_size, header.free_head};
    free_list_.forget();
    box_index_.forget();
    // A later FILE NEW without MAX lines thus takes its table sizes from this file.
    max_image_ = header.max_image;
    max_menu_ = header.max_menu;
    std::copy(header.raw.begin() + version_size, header.raw.end(),
              section_run_state<Screen_run_state>(state).header_image.begin());
    header_valid_ = true;
    return Header_load::loaded;
}

// Checks the header's offsets and counts against the file's size, because record and block
// positions are computed from them later. Sums are made in 64 bits, so a large offset cannot wrap.
// With data_area 1000 and used_size 200, a size of 1200 passes and 1199 fails, and free_head may
// be -1 or from 0 to 199.
bool Screen_section::fits_file(const Header& header, std::int64_t size) {
    auto table_fits = [&](std::int64_t start, std::int64_t count, int bytes) {
        // A table must begin behind the header and end no later than the data area starts, which
        // keeps tables and blocks apart.
        return start >= header_end && count >= 0 && start + count * bytes <= size &&
               start + count * bytes <= header.data_area;
    };
    return table_fits(header.alpha_table, alpha_windows, alpha_record_size) &&
           table_fits(header.graphics_table, graphics_windows, graphics_record_size) &&
           table_fits(header.group_table, header.max_image, record_size) &&
           table_fits(header.box_table, header.max_menu, record_size) && header.data_area <= size &&
           header.used_size >= 0 && std::int64_t{header.data_area} + header.used_size <= size &&
           std::int64_t{header.data_area} + header.used_size <= INT32_MAX &&
           header.box_count >= 0 && header.box_count <= header.max_menu && header.capacity >= 0 &&
           header.capacity <= active_capacity && header.active_count >= 0 &&
           header.active_count <= header.capacity &&
           (header.free_head == -1 ||
            (header.free_head >= 0 && header.free_head < header.used_size));
}

// Turns the result of a block operation into that of the command. When a write has failed, no
// message is printed here; the read error is for the remaining case.
Command_result Screen_section::area_result(Compiler_state& state, Data_area_result result) {
    switch (result) {
    case Data_area_result::done:
        return Command_result::next_line;
    case Data_area_result::damaged:
        report_file_problem(state, damaged_file);
        break;
    case Data_area_result::io_failed:
        if (!support_file_.write_failed) {
            report_file_problem(state, messages::error_reading_file);
        }
        break;
    }
    return Command_result::finish_with_error;
}

// Reserves request bytes, the 4 of the length included, and gives the block's offset within the
// data area. The limit is tested as if the block went behind the used part: with area_offset 1000
// and used_size 500 the largest request is 2147482147. Passing that test also means that the cast
// to 32 bits loses nothing.
Command_result Screen_section::allocate(Compiler_state& state, std::int64_t request,
                                        std::int32_t& offset) {
    if (std::int64_t{area_.area_offset} + area_.used_size + request > INT32_MAX) {
        print_error_at_line(state, "menu file data area full");
        return Command_result::finish_with_error;
    }
    return area_result(state, allocate_block(*this, static_cast<std::int32_t>(request), offset));
}

bool Screen_section::read_table_record(Compiler_state& state, std::int64_t position,
                                       Table_record& record) {
    std::array<std::uint8_t, record_size> bytes{};
    if (!read_support_or_report(state, position, bytes)) {
        return false;
    }
    record = decode_record(bytes);
    return true;
}

void Screen_section::write_table_record(std::int64_t position, const Table_record& record) {
    write_support(position, encode(record));
}

// start marks the index known before anything is read, so a failed read has to forget it again.
// Otherwise the next MENU CMD would search a half-filled table and could miss the box it should
// replace.
bool Screen_section::load_box_index(Compiler_state& state) {
    box_index_.start();
    for (int box = 1; box <= header_.box_count; ++box) {
        Table_record record;
        if (!read_table_record(state, box_position(header_, box), record)) {
            box_index_.forget();
            return false;
        }
        box_index_.set(box, record.group, record.words);
    }
    return true;
}

// Box records are written through here so that the record on file and its index entry change
// together.
void Screen_section::write_box(int box, const Table_record& record) {
    write_table_record(box_position(header_, box), record);
    box_index_.set(box, record.group, record.words);
}

// The offset counts from the start of the data area. The 4 length bytes and the bytes they
// announce must both lie in the used part: with used_size 100 and offset 90 a length of 6 passes
// and 7 is damaged. After success callers can take that many bytes from offset + 4 without another
// range check.
bool Screen_section::read_block_length(Compiler_state& state, std::int32_t offset,
                                       std::int32_t& length) {
    if (offset < 0 || std::int64_t{offset} + 4 > area_.used_size) {
        report_file_problem(state, damaged_file);
        return false;
    }
    std::array<std::uint8_t, 4> bytes{};
    if (!read_support_or_report(state, block_position(offset), bytes)) {
        return false;
    }
    length = get_i32(bytes, 0);
    if (length < 0 || std::int64_t{offset} + 4 + length > area_.used_size) {
        report_file_problem(state, damaged_file);
        return false;
    }
    return true;
}

Command_result Screen_section::max_command(Compiler_state& state, Section_line& line) {
    // The tables of an open file are already laid out, so a new limit could not take effect in it.
    if (support_file_open()) {
        return pass_over(state, "MAX ignored: it sizes the next FILE NEW, a file is open");
    }
    next_word(state, line, Letter_case::upper);
    const bool image = is_keyword(line.word_text(), "IMAGE");
    if (!image && !is_keyword(line.word_text(), "MENU")) {
        return pass_over(state, ignored_word("MAX", line, "IMAGE or MENU"));
    }
    const std::int16_t count = next_short(line);
    if (count < 0) {
        print_error_at_line(state, image ? "MAX IMAGE below 0" : "MAX MENU below 0");
        return Command_result::finish_with_error;
    }
    (image ? max_image_ : max_menu_) = count;
    return Command_result::next_line;
}

Command_result Screen_section::stop_program(Compiler_state& state, std::string_view text) {
    print_stop_message(state, text);
    request_quiet_program_stop(state);
    return Command_result::finish;
}

Command_result Screen_section::window_command(Compiler_state& state, Section_line& line) {
    if (!support_file_open()) {
        return pass_over(state, "WINDOW ignored: no menu file open");
    }
    next_word(state, line, Letter_case::upper);
    const bool alpha = is_keyword(line.word_text(), "ALPHA");
    if (!alpha && !is_keyword(line.word_text(), "GRAPHICS")) {
        return pass_over(state, ignored_word("WINDOW", line, "ALPHA or GRAPHICS"));
    }
    const std::int16_t number = next_short(line);
    // Checked before a position is computed: windows count from 1 and the tables have a fixed
    // size, so a number outside would address bytes that belong to something else.
    if (number < 1 || number > (alpha ? alpha_windows : graphics_windows)) {
        return stop_program(state, "Window number too big or too small");
    }
    if (alpha) {
        Alpha_window window;
        for (std::int16_t& value : window.values) {
            value = next_short(line);
        }
        window.defined = 1;
        write_support(alpha_position(header_, number), encode(window));
    } else {
        Graphics_window window;
        for (std::int16_t& value : window.corners) {
            value = next_short(line);
        }
        window.g5 = next_short(line);
        next_short(line); // the sixth number has no place in the record
        window.g7 = next_short(line);
        window.defined = 1;
        write_support(graphics_position(header_, number), encode(window));
    }
    return Command_result::next_line;
}

Command_result Screen_section::menu_command(Compiler_state& state, Section_line& line) {
    if (!support_file_open()) {
        return pass_over(state, "MENU ignored: no menu file open");
    }
    next_word(state, line, Letter_case::upper);
    const Bytes word = line.word_text();
    if (is_keyword(word, "CMD")) {
        return define_box(state, line);
    }
    if (is_keyword(word, "ICN")) {
        return import_image(state, line);
    }
    if (is_keyword(word, "ACTIVE")) {
        return set_active_list(state, line);
    }
    return pass_over(state, ignored_word("MENU", line, "CMD, ICN or ACTIVE"));
}

// Reads group, corners and text, picks the slot, releases the block of a replaced box, stores the
// new text and writes the record. A box of the same group with nearly equal corners is replaced;
// failing that the first free slot is taken, and failing that a box is added at the end. The line
// is read in full before the file is changed, so a text that is too long leaves the old box as it
// was.
Command_result Screen_section::define_box(Compiler_state& state, Section_line& line) {
    std::int16_t group = next_short(line);
    if (group > header_.max_image) {
        return stop_program(state, "Group number too big");
    }
    std::array<std::int16_t, 4> corners{};
    for (std::int16_t& value : corners) {
        value = next_short(line);
    }
    // Length and text share one buffer so that they go out in a single write; text is the part
    // behind the first 4 bytes.
    std::array<std::uint8_t, 4 + text_capacity> block{};
    const Byte_buffer text = Byte_buffer(block).subspan(4);
    int length = 0;
    if (const Read_result read = collect_text(state, line, text, length); read != Read_result::ok) {
        return too_long_result(read);
    }
    // A group of 0 or less becomes 1, so the stored box cannot pass for a free slot.
    group = std::max<std::int16_t>(group, 1);

    if (!box_index_.known() && !load_box_index(state)) {
        return Command_result::finish_with_error;
    }
    int box = box_index_.first_match(group, corners);
    const bool replaced = box != 0;
    if (box == 0) {
        box = box_index_.first_free();
    }
    const bool appended = box == 0;
    if (appended) {
        if (header_.box_count >= header_.max_menu) {
            print_error_at_line(state, "more menu boxes than MAX MENU");
            return Command_result::finish_with_error;
        }
        box = header_.box_count + 1;
    }
    Table_record record;
    if (!read_table_record(state, box_position(header_, box), record)) {
        return Command_result::finish_with_error;
    }

    // Has to come before the length is used below, because the block is sized and labelled by the
    // expanded text.
    expand_char_codes(text, length);
    Table_record updated = record;
    updated.group = group;
    updated.words = corners;
    // Stays -1 for an empty text; otherwise the offset is filled in once the block has been
    // written.
    updated.block = -1;
    if (replaced && record.block != -1) {
        // The record lets go of its block before the block is released: a command that stops
        // after the release leaves no record pointing into the free list.
        write_box(box, updated);
        if (const Command_result released = area_result(state, release_block(*this, record.block));
            released != Command_result::next_line) {
            return released;
        }
    }
    if (length > 0) {
        std::int32_t offset = -1;
        // A text of 5 characters asks for 9 bytes and is stored as the number 5 followed by the
        // characters.
        if (const Command_result allocated = allocate(state, length + 4, offset);
            allocated != Command_result::next_line) {
            return allocated;
        }
        put_i32(block, 0, length);
        write_support(block_position(offset), first_bytes(block, length + 4));
        updated.block = offset;
    }
    write_box(box, updated);
    // The count goes up after the record is written, so the header does not cover a box before its
    // record has gone out.
    if (appended) {
        ++header_.box_count;
        write_header();
    }
    return Command_result::next_line;
}

// Replaces the whole list. A 0 ends it and so cannot be an entry; a list that has reached the
// capacity ends too, and the number just read is dropped.
Command_result Screen_section::set_active_list(Compiler_state&, Section_line& line) {
    header_.active_count = 0;
    header_.active.fill(0);
    for (;;) {
        const std::int16_t group = next_short(line);
        if (group == 0 || header_.active_count >= header_.capacity) {
            break;
        }
        header_.active[static_cast<std::size_t>(header_.active_count++)] = group;
    }
    write_header();
    return Command_result::next_line;
}

// Copies a menu image file into the data area: its header words go into the group's record, the
// remaining bytes into a block behind a 4-byte length. The file is checked, opened and its header
// words read before the old block is released, so an unusable file leaves the old image in place.
// A failure after the release leaves the group without an image.
Command_result Screen_section::import_image(Compiler_state& state, Section_line& line) {
    std::int16_t group = next_short(line);
    if (group > header_.max_image) {
        return stop_program(state, "Group number too big");
    }
    next_word(state, line);
    File_name name;
    if (!make_file_name(line.word_text(), "", name)) {
        return Command_result::file_name_too_long;
    }
    // A missing image file is no error: the line is passed over, which also lets a dump made
    // without a prefix be compiled.
    if (!file_exists(state.platform, name)) {
        write_header();
        return pass_over(state,
                         "MENU ICN ignored: menu image file not found " + std::string(name.text()));
    }
    if (state.platform.special_file(name.text())) {
        print_open_error(state, messages::error_opening_file, name.view(),
                         Open_refusal::not_regular);
        return Command_result::finish_with_error;
    }
    std::int32_t size = 0;
    file_size(state.platform, name, size);
    if (size < menu_image::header_words_size) {
        print_file_error(state, "menu image file shorter than 8 bytes ", name);
        return Command_result::finish_with_error;
    }
    group = std::max<std::int16_t>(group, 1);
    if (group > header_.max_image) {
        return stop_program(state, "Group number too big"); // a file without groups
    }
    // Cannot be negative after the size test. A file of 8008 bytes gives a length of 8000, a
    // request of 8004 and a copy in one piece; a file of 8 bytes gives an empty block.
    const std::int32_t length = size - menu_image::header_words_size;
    File_record image(state.platform);
    image.mode = Open_mode::read_only;
    open_file(image, name);
    if (image.status != File_status::ok) {
        image.handle = 0;
        print_file_error(state, messages::error_opening_file, name);
        return Command_result::finish_with_error;
    }
    const Close_when_done closer{image};
    std::array<std::uint8_t, menu_image::header_words_size> words{};
    if (!menu_image::read_bytes(image, 0, words)) {
        print_file_error(state, messages::error_reading_file, name);
        return Command_result::finish_with_error;
    }
    const std::int64_t position = group_position(header_, group);
    Table_record record;
    if (!read_table_record(state, position, record)) {
        return Command_result::finish_with_error;
    }
    if (record.block != -1) {
        Table_record emptied = record;
        emptied.block = -1;
        write_table_record(position, emptied); // before the release, as in menu_command

        if (const Command_result released = area_result(state, release_block(*this, record.block));
            released != Command_result::next_line) {
            return released;
        }
    }
    std::int32_t offset = -1;
    if (const Command_result allocated = allocate(state, std::int64_t{length} + 4, offset);
        allocated != Command_result::next_line) {
        return allocated;
    }
    std::array<std::uint8_t, 4> length_bytes{};
    put_i32(length_bytes, 0, length);
    write_support(block_position(offset), length_bytes);
    switch (menu_image::copy_bytes_between(image, menu_image::header_words_size, support_file_,
                                           block_position(offset) + 4, length,
                                           menu_image::import_piece)) {
    case menu_image::Copy_result::done:
        break;
    case menu_image::Copy_result::read_failed:
        print_file_error(state, messages::error_reading_file, name);
        return Command_result::finish_with_error;
    case menu_image::Copy_result::write_failed:
        return Command_result::finish_with_error;
    }
    // On file the group still points at no block up to here. Writing the record last means that a
    // copy that broke off is not linked to the group.
    record.group = group;
    record.words = menu_image::decode_words(words);
    record.block = offset;
    write_table_record(position, record);
    close_file(image);
    // Stores the data area fields, which releasing and allocating blocks may have changed.
    write_header();
    return Command_result::next_line;
}

// Generates compile_section for this section here, so that code elsewhere can link to it without
// seeing the template's definition.
template void compile_section<Screen_section>(Compiler_state&, const File_name&, bool&);

} // namespace zebu

#include "vocabulary/item_file_section.hpp"

#include "formats/item_file_layout.hpp"
#include "text/console.hpp"
#include "text/conversions.hpp"
#include "text/definition_reader.hpp"
#include "text/dump_writer.hpp"
#include "text/messages.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace zebu {

using namespace item_file_layout;

namespace {

bool is_blank(std::uint8_t c) {
    return c == ' ' || c == '\t';
}

// What keeps an item's text from coming back as the rest of its line: a line end, a blank or
// tab at either end (the reading drops them), or a comment mark outside quotes. Empty when
// nothing does.
std::string_view text_problem(Bytes text) {
    if (text.empty()) {
        return {};
    }
    if (is_blank(text.front()) || is_blank(text.back())) {
        return "blank at an end of the text";
    }
    std::uint8_t open_quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t c = text[i];
        if (c == carriage_return || c == line_feed) {
            return "line end in the text";
        }
        if (open_quote == 0 && (c == '\'' || c == '"')) {
            open_quote = c;
        } else if (c == open_quote) {
            open_quote = 0;
        } else if (open_quote == 0 && c == '-' && i > 0 && text[i - 1] == '-') {
            return "comment mark in the text";
        }
    }
    return {};
}

} // namespace

Command_result Item_file_section::content_command(Compiler_state& state, Section_line& line) {
    const Bytes text = line.line();
    int position = 1;
    std::int16_t number = 0;
    parse_short(text, position, number);
    if (number < 1) {
        return Command_result::not_a_command;
    }
    while (position <= static_cast<int>(text.size()) &&
           (text[static_cast<std::size_t>(position - 1)] == ' ' ||
            text[static_cast<std::size_t>(position - 1)] == '\t')) {
        ++position;
    }
    const int end = trimmed_length(text);
    const Bytes item = text.subspan(static_cast<std::size_t>(position - 1),
                                    static_cast<std::size_t>(std::max(0, end - position + 1)));
    if (!support_file_open() || opened_ == Opened::for_dump) {
        const Command_result opened = open_for_items(state);
        if (opened != Command_result::next_line) {
            return opened;
        }
    }
    // The end mark goes behind the last item at the close.
    std::array<std::uint8_t, item_header_size + section_line_capacity + end_mark_size> bytes{};
    const int size = encode_item(number, item, bytes);
    write_support(position_, first_bytes(bytes, size));
    position_ += size;
    return Command_result::next_line;
}

Command_result Item_file_section::file_command(Compiler_state& state, Section_line& line) {
    next_word(state, line);
    Section_line::Text upper = line.word;
    upper_case(upper.used());
    Bytes name_word = upper.view(); // a name right after FILE is taken in capitals
    if (is_keyword(upper.view(), "NEW")) {
        next_word(state, line);
        name_word = line.word_text();
    }
    if (!close_support_file(state)) {
        return Command_result::finish_with_error;
    }
    if (!make_file_name(name_word, default_extension(), next_name_,
                        force_extension() ? Extension_rule::replace
                                          : Extension_rule::add_when_missing)) {
        return Command_result::file_name_too_long;
    }
    named_ = true;
    return Command_result::next_line;
}

bool Item_file_section::name_for_next_file() {
    if (!named_) {
        named_ = default_name(next_name_);
        if (!named_) {
            return false;
        }
    }
    file_name_ = next_name_;
    write_failure_reported_ = false;
    return true;
}

// Rebuilds the file: the new one holds the version and the end mark, and replaces the old one
// when it is closed.
Command_result Item_file_section::open_for_items(Compiler_state& state) {
    if (support_file_open()) {
        close_file(support_file_); // opened by DUMP: nothing to write
    }
    if (!name_for_next_file()) {
        return Command_result::file_name_too_long;
    }
    support_file_.mode = Open_mode::rebuild;
    open_file(support_file_, support_file_name());
    if (support_file_.status != File_status::ok) {
        support_file_.handle = 0;
        print_open_error(state, messages::error_opening_file, support_file_name(),
                         support_file_.refusal);
        return Command_result::finish_with_error;
    }
    opened_ = Opened::for_items;
    position_ = items_start;
    write_support(0, encode_empty());
    file_started_ = true;
    return Command_result::next_line;
}

Command_result Item_file_section::open_for_dump(Compiler_state& state) {
    if (!name_for_next_file()) {
        return Command_result::file_name_too_long;
    }
    const File_name& name = support_file_name();
    if (!file_exists(state.platform, name)) {
        print_file_error(state, messages::can_not_find_file, name);
        return Command_result::finish_with_error;
    }
    support_file_.mode = Open_mode::update; // the end mark may be written after the dump
    open_file(support_file_, name);
    if (support_file_.status != File_status::ok) {
        support_file_.handle = 0;
        print_open_error(state, messages::error_opening_file, name, support_file_.refusal);
        return Command_result::finish_with_error;
    }
    opened_ = Opened::for_dump;
    position_ = items_start;
    file_started_ = false; // until its version has been read
    return Command_result::next_line;
}

Command_result Item_file_section::dump_command(Compiler_state& state, Section_line& line) {
    if (!support_file_open()) {
        const Command_result opened = open_for_dump(state);
        if (opened != Command_result::next_line) {
            return opened;
        }
    }
    std::array<std::uint8_t, version_size> version{};
    if (!read_support_header(state, version)) {
        return Command_result::finish_with_error;
    }
    file_started_ = true;
    if (const Command_result opened = open_text_output(state, line);
        opened != Command_result::next_line) {
        return opened;
    }
    File_record& dump = state.dump_file;
    const std::int16_t stored_version = get_i16(version, 0);
    write_dump_heading(dump, stored_version);
    // The rebuilt file has the version every new file has.
    const bool version_ok = stored_version == format_version;
    if (!version_ok) {
        report_dump_error(state, "version " + std::to_string(stored_version), "file header");
    }
    const bool complete = dump_items(state, dump) && version_ok;
    write_dump_ending(dump);
    const bool written = close_text_output(state);
    return complete && written ? Command_result::next_line : Command_result::finish_with_error;
}

bool Item_file_section::dump_items(Compiler_state& state, File_record& dump) {
    std::vector<std::uint8_t> text;
    std::int64_t at = items_start;
    bool complete = true;
    for (int record = 1;; ++record) {
        std::array<std::uint8_t, item_header_size> bytes{};
        // The end of the file ends the items as the end mark does; so does a number below 0.
        if (!read_support(at, Byte_buffer(bytes).first(2)) || get_i16(bytes, 0) < 0) {
            break;
        }
        if (!read_support(at, bytes)) {
            break; // the file ends inside the record's header
        }
        const Item_header item = decode_item_header(bytes);
        if (item.length < 0) {
            report_file_problem(state, damaged_file_text());
            if (opened_ == Opened::for_dump) {
                file_started_ = false; // a file that does not hold together is left alone
            }
            return false;
        }
        text.resize(static_cast<std::size_t>(item.length));
        if (!text.empty() && !read_support(at + item_header_size, text)) {
            break; // the file ends inside the text
        }
        const auto report = [&](std::string_view problem) {
            report_dump_error(state, problem,
                              std::string(item_text()) + " record " + std::to_string(record));
            complete = false;
        };
        if (item.number < 1) {
            report("number below 1");
        }
        if (!write_dump_number(dump, item.number, number_width())) {
            report("number too wide");
        }
        write_dump_text(dump, " ");
        write_dump_line(dump, text);
        if (const std::string_view problem = text_problem(text); !problem.empty()) {
            report(problem);
        }
        at += item_header_size + item.length;
    }
    if (opened_ == Opened::for_dump) {
        position_ = at; // where the reading stopped: the end mark goes there
    }
    return complete;
}

void Item_file_section::write_final_header(Compiler_state&) {
    if (!file_started_) {
        return; // the version was never written: an end mark would make a file of version 0
    }
    std::array<std::uint8_t, end_mark_size> bytes{};
    put_i16(bytes, 0, end_mark);
    write_support(position_, bytes);
}

} // namespace zebu

/*
 * Builds a dump by appending at a record's current position. Numbers, reals, quoted lines and the
 * BEGIN/END frame are first turned into bytes and then pass through write_dump_text, the one place
 * here that writes and moves the position, so calls must come in the order the text is to appear.
 * dump_token and quote_text write nothing themselves: they make words and literals that fit the
 * reader's quoting rules. A false result from the number, real or token routines tells the caller
 * that the value cannot be read back, which report_dump_error then puts into words.
 */
#include "text/dump_writer.hpp"

#include "text/console.hpp"
#include "text/conversions.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace zebu {

void write_dump_text(File_record& record, Bytes text) {
    if (text.empty()) {
        return;
    }
    // The position moves only after a successful write, so it never counts bytes that were
    // refused. The failure itself is not returned to the caller.
    if (write_record(record, record.position, text) == File_status::ok) {
        record.position += static_cast<std::int32_t>(text.size());
    }
}

void write_dump_line(File_record& record, Bytes text) {
    static constexpr std::array<std::uint8_t, 2> line_end{carriage_return, line_feed};
    write_dump_text(record, text);
    write_dump_text(record, Bytes(line_end));
}

bool write_dump_number(File_record& record, std::int32_t value, int width, Too_wide too_wide) {
    std::array<std::uint8_t, 64> digits{};
    int length = 0;
    // Width 0 gives the unpadded length, which is compared with the column before the padded text
    // is made. With width 4, 12345 has length 5 and becomes four asterisks; a width of 0 never
    // does.
    format_number(value, 0, digits, length);
    const bool asterisks = length > width && too_wide == Too_wide::asterisks && width > 0;
    if (asterisks) {
        digits.fill('*');
        length = std::min(width, static_cast<int>(digits.size()));
    } else {
        format_number(value, width, digits, length);
    }
    write_dump_text(record, first_bytes(digits, length));
    return !asterisks;
}

bool write_dump_real(File_record& record, float value, int decimals, int width,
                     Full_field full_field) {
    std::array<std::uint8_t, 64> text{};
    int length = 0;
    const bool formatted = format_real(value, decimals, width, text, length);
    if (!formatted) {
        std::fill(text.begin(), text.end(), '*');
        length = std::clamp(width, 0, static_cast<int>(text.size()));
    }
    // Asterisks take this path too: they are exactly width long for widths up to 64, so they also
    // get the blank in front.
    if (length >= width && full_field == Full_field::blank_before) {
        write_dump_text(record, " "); // a full field would run into the one before
    }
    if (length < width) {
        write_dump_text(record, std::string(static_cast<std::size_t>(width - length), ' '));
    }
    write_dump_text(record, first_bytes(text, length));
    return formatted;
}

bool dump_token(Bytes word, std::size_t significant, std::string& token) {
    const std::string_view text = chars_of(word);
    // The whole word is searched for line ends, not just its significant part, because all of it
    // goes into the token.
    if (text.find_first_of("\r\n") != std::string_view::npos) {
        return false;
    }
    const std::string_view inner = text.substr(0, std::min(significant, text.size()));
    const bool quoted = inner.find_first_of(" ,\t") != std::string_view::npos ||
                        inner.find("--") != std::string_view::npos ||
                        (!inner.empty() && (inner[0] == '\'' || inner[0] == '"'));
    if (!quoted) {
        token = text;
        return true;
    }
    // The delimiter must not occur anywhere in the word, since a quoted token has no escape for
    // it; hence the choice of the other quote, and the refusal when both occur.
    const bool double_quote = text.find('"') != std::string_view::npos;
    if (double_quote && text.find('\'') != std::string_view::npos) {
        return false;
    }
    const char quote = double_quote ? '\'' : '"';
    token = quote;
    token += text;
    token += quote;
    return true;
}

void report_dump_error(Text_state& state, std::string_view problem, std::string_view record) {
    std::string text(problem);
    text += " in the dump of ";
    text += record;
    print_error_line(state, text_of(text));
}

namespace {

// Upper bound of what quote_text makes of a character, and of a whole text.
int quoted_cost(std::uint8_t c) {
    // A double quote costs five at most: close the literal, apostrophe, double quote, apostrophe,
    // open again.
    return c == '"' ? 5 : 1;
}

} // namespace

void write_dump_quoted_line(File_record& record, Bytes prefix, Bytes text, int line_capacity) {
    const int prefix_length = static_cast<int>(prefix.size());
    const int total = static_cast<int>(text.size());
    int whole_cost = 2;
    for (const std::uint8_t c : text) {
        whole_cost += quoted_cost(c);
    }
    const bool one_line = whole_cost + prefix_length <= line_capacity;
    // Two delimiters and five bytes a character always fit here, so the result of quote_text below
    // needs no check.
    std::vector<std::uint8_t> quoted(5 * text.size() + 8);
    int from = 0;
    bool first = true;
    // The body runs once even for an empty text, which gives the prefix and an empty literal. With
    // capacity 20, a prefix of 5 and 30 plain characters, the lines take 12, 17 and 1 characters;
    // the first is 5 + 14 + 1 = 20 long.
    do {
        int to = total;
        if (!one_line) {
            // Room for the closing backslash; at least one character a line.
            const int budget = line_capacity - 1 - (first ? prefix_length : 0);
            int cost = 2;
            to = from;
            while (to < total && (to == from || cost + quoted_cost(text[to]) <= budget)) {
                cost += quoted_cost(text[to]);
                ++to;
            }
        }
        const Bytes part = text.subspan(from, to - from);
        std::copy(part.begin(), part.end(), quoted.begin());
        int length = static_cast<int>(part.size());
        quote_text(quoted, length);
        if (first) {
            write_dump_text(record, prefix);
        }
        if (to < total) {
            write_dump_text(record, first_bytes(quoted, length));
            write_dump_line(record, "\\");
        } else {
            write_dump_line(record, first_bytes(quoted, length));
        }
        first = false;
        from = to;
    } while (from < total);
}

void write_dump_section_start(File_record& record, std::string_view type_word,
                              std::string_view extension) {
    write_dump_line(record, "");
    write_dump_line(record, "BEGIN " + std::string(type_word));
    write_dump_line(record, "");
    write_dump_line(record, "FILE NEW NEW." + std::string(extension));
    write_dump_line(record, "");
}

void write_dump_section_end(File_record& record, std::string_view type_word) {
    write_dump_line(record, "");
    write_dump_line(record, "END " + std::string(type_word));
    write_dump_line(record, "");
}

void write_dump_end(File_record& record) {
    write_dump_line(record, "");
    write_dump_line(record, "END");
}

bool quote_text(Byte_buffer text, int& length) {
    std::vector<std::uint8_t> output;
    output.reserve(static_cast<std::size_t>(length) + 2);
    output.push_back('"');
    for (int i = 0; i < length; ++i) {
        const std::uint8_t c = text[static_cast<std::size_t>(i)];
        if (c != '"') {
            // A double quote at the end of output can only be a literal just opened and still
            // empty. It is turned into the apostrophe instead of leaving an empty pair, so a text
            // starting with a double quote begins '"'" while a"b becomes "a"'"'"b".
            output.push_back(c);
        } else if (output.back() == '"') {
            output.back() = '\'';
            output.insert(output.end(), {'"', '\'', '"'});
        } else {
            output.insert(output.end(), {'"', '\'', '"', '\'', '"'});
        }
    }
    output.push_back('"');
    // The result is built apart from text, so nothing has been overwritten when it proves too
    // long.
    if (output.size() > text.size()) {
        return false;
    }
    std::copy(output.begin(), output.end(), text.begin());
    length = static_cast<int>(output.size());
    return true;
}

} // namespace zebu

#include "text/definition_reader.hpp"

#include "text/console.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace zebu {

namespace {

bool is_separator(std::uint8_t c) {
    return c == ' ' || c == ',' || c == '\t';
}
bool is_blank(std::uint8_t c) {
    return c == ' ' || c == '\t';
}
bool is_quote(std::uint8_t c) {
    return c == '\'' || c == '"';
}

// Reads the byte at the record's position; false at the end of the file or on an error.
inline bool read_byte(Text_state& state, File_record& record, std::uint8_t& byte, bool echo) {
    if (!read_next_byte(record, byte)) {
        return false;
    }
    if (echo) {
        print_console(state, Bytes(&byte, 1));
    }
    return true;
}

// After a carriage return: a line feed right after it belongs to the line end, any other byte
// to the next line. A file that ends after the carriage return has ended a complete line.
inline void finish_carriage_return(Text_state& state, File_record& record, bool echo) {
    std::uint8_t next = 0;
    if (read_next_byte(record, next)) {
        if (next == line_feed) {
            if (echo) {
                print_console(state, Bytes(&next, 1));
            }
        } else {
            record.position -= 1;
        }
    } else if (record.status == File_status::short_transfer) {
        record.status = File_status::ok;
    }
}

bool is_line_end(std::uint8_t byte) {
    return byte == carriage_return || byte == line_feed;
}

// A line as it is gathered: the bytes that fit are stored, the count goes on beyond the buffer
// so that a line whose excess is only a comment or trailing blanks is still accepted.
struct Line_builder {
    Byte_buffer buffer;
    int count = 0;     // significant bytes so far, stored or not
    int blank_run = 0; // blanks and tabs at the end of those bytes
    int run_before_last = 0;
    std::uint8_t last = 0; // the last significant byte

    void append(std::uint8_t byte) {
        if (static_cast<std::size_t>(count) < buffer.size()) {
            buffer[static_cast<std::size_t>(count)] = byte;
        }
        ++count;
        run_before_last = blank_run;
        blank_run = is_blank(byte) ? blank_run + 1 : 0;
        last = byte;
    }
    // Appends a run of bytes at once.
    void append_run(Bytes run) {
        const std::size_t stored = static_cast<std::size_t>(count);
        if (stored < buffer.size()) {
            std::memcpy(buffer.data() + stored, run.data(),
                        std::min(buffer.size() - stored, run.size()));
        }
        count += static_cast<int>(run.size());
        std::size_t trailing = 0;
        while (trailing < run.size() && is_blank(run[run.size() - 1 - trailing])) {
            ++trailing;
        }
        const int previous = blank_run;
        blank_run = trailing == run.size() ? blank_run + static_cast<int>(trailing)
                                           : static_cast<int>(trailing);
        if (is_blank(run.back())) {
            run_before_last = blank_run - 1;
        } else if (run.size() == 1) {
            run_before_last = previous;
        } else {
            std::size_t before = 0; // blanks right before the last byte
            while (before + 1 < run.size() && is_blank(run[run.size() - 2 - before])) {
                ++before;
            }
            run_before_last = static_cast<int>(before) + (before + 1 == run.size() ? previous : 0);
        }
        last = run.back();
    }
    // Drops the last byte (the first dash of a comment mark).
    void drop_last() {
        --count;
        blank_run = run_before_last;
    }
    int trimmed() const { return count - blank_run; }
};

// A line whose quote (as the reader follows quotes) is still open at its end: read again as
// next_token reads its words, to tell the two faults apart, each said once a line (a section
// that reads its lines again does not warn twice). A quote opens a word at the line's start,
// after a separator or right after the closing quote of a word, and only the same quote closes
// it: such a word runs to the end of the line, taking in the words, blanks and "--" after the
// quote. A quote inside a word is an ordinary byte to next_token but still keeps "--" after it
// from starting a comment.
[[gnu::cold]] void warn_unclosed_quote(Text_state& state, Bytes bytes) {
    if (state.line_counter <= state.quote_warned_to) {
        return;
    }
    std::uint8_t reader_quote = 0;
    std::uint8_t word_quote = 0;
    std::size_t closed_at = bytes.size() + 1; // the byte right after a word's closing quote
    bool kept_dashes = false; // "--" inside the reader's open quote, outside a quoted word
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t c = bytes[i];
        if (is_quote(c)) {
            if (reader_quote == 0) {
                reader_quote = c;
                kept_dashes = false;
            } else if (c == reader_quote) {
                reader_quote = 0;
            }
            if (word_quote == 0) {
                if (i == 0 || is_separator(bytes[i - 1]) || i == closed_at) {
                    word_quote = c;
                }
            } else if (c == word_quote) {
                word_quote = 0;
                closed_at = i + 1;
            }
        } else if (c == '-' && i > 0 && bytes[i - 1] == '-' && reader_quote != 0 &&
                   word_quote == 0) {
            kept_dashes = true;
        }
    }
    if (word_quote == 0 && !(kept_dashes && reader_quote != 0)) {
        return; // a quote inside a word, and nothing it changes
    }
    state.quote_warned_to = state.line_counter;
    report_on_standard_error(
        state, Message_kind::warning,
        word_quote != 0 ? "quote not closed: the text in it runs to the end of the line"
                        : "quote not closed: \"--\" after it is kept as text, not a comment");
}

// Ends a line of kept bytes: its length, cut to the buffer when it does not fit.
Read_result finish_line(const Line_builder& line, int kept, int& length) {
    if (kept > static_cast<int>(line.buffer.size())) {
        length = static_cast<int>(line.buffer.size());
        return Read_result::line_too_long;
    }
    length = kept;
    return Read_result::ok;
}

// Bytes that end a run of the line reader's fast path: the line ends, the quotes and the dash
// of a comment mark.
constexpr std::array<bool, 256> run_stops = [] {
    std::array<bool, 256> stops{};
    for (const std::uint8_t c :
         {carriage_return, line_feed, std::uint8_t{'\''}, std::uint8_t{'"'}, std::uint8_t{'-'}}) {
        stops[c] = true;
    }
    return stops;
}();

// The run of bytes ahead of the record's position up to the next byte that stops it (line end
// only, in a comment); the position moves past it.
Bytes take_run(Text_state& state, File_record& record, bool comment, bool echo) {
    const Bytes ahead = bytes_ahead(record);
    std::size_t n = 0;
    if (comment) {
        while (n < ahead.size() && !is_line_end(ahead[n])) {
            ++n;
        }
    } else {
        while (n < ahead.size() && !run_stops[ahead[n]]) {
            ++n;
        }
    }
    record.position += static_cast<std::int32_t>(n);
    const Bytes run = ahead.first(n);
    if (echo && n > 0) {
        print_console(state, run);
    }
    return run;
}

} // namespace

namespace reader_detail {

Read_result read_definition_line(Text_state& state, File_record& record, Byte_buffer line,
                                 int& length, bool echo) {
    std::uint8_t open_quote = 0;
    for (;;) {
        Line_builder builder{line};
        bool comment = false;
        std::uint8_t byte = 0;
        for (;;) {
            // Ordinary bytes in runs straight from the cached page, then one byte the slow way.
            const Bytes run = take_run(state, record, comment, echo);
            if (!run.empty() && !comment) {
                builder.append_run(run);
            }
            if (!read_byte(state, record, byte, echo)) {
                const Read_result read = finish_line(builder, builder.count, length);
                if (open_quote != 0 && read == Read_result::ok) {
                    warn_unclosed_quote(state, first_bytes(line, length));
                }
                return read == Read_result::ok && length == 0 ? Read_result::end : read;
            }
            if (is_line_end(byte)) {
                break;
            }
            if (comment) {
                continue;
            }
            if (open_quote == 0 && is_quote(byte)) {
                open_quote = byte;
            } else if (open_quote != 0 && byte == open_quote) {
                open_quote = 0;
            }
            if (byte == '-' && open_quote == 0 && builder.count >= 1 && builder.last == '-') {
                builder.drop_last();
                comment = true;
                continue;
            }
            builder.append(byte);
        }
        if (byte == carriage_return) {
            finish_carriage_return(state, record, echo);
        }
        state.line_counter += 1;
        if (builder.trimmed() > 0) {
            const Read_result read = finish_line(builder, builder.trimmed(), length);
            // A line too long for its buffer is rejected whole: its quotes are not looked at.
            if (open_quote != 0 && read == Read_result::ok) {
                warn_unclosed_quote(state, first_bytes(line, length));
            }
            return read;
        }
    }
}

Read_result read_raw_line(Text_state& state, File_record& record, Byte_buffer line, int& length,
                          bool echo) {
    Line_builder builder{line};
    std::uint8_t byte = 0;
    for (;;) {
        if (!read_byte(state, record, byte, echo)) {
            // As read, not trimmed.
            const Read_result read = finish_line(builder, builder.count, length);
            return read == Read_result::ok && length == 0 ? Read_result::end : read;
        }
        if (is_line_end(byte)) {
            break;
        }
        builder.append(byte);
    }
    if (byte == carriage_return) {
        finish_carriage_return(state, record, echo);
    }
    state.line_counter += 1;
    return finish_line(builder, builder.trimmed(), length);
}

Read_result next_token(Bytes line, int& position, Byte_buffer token, int& token_length) {
    token_length = 0;
    const std::size_t length = line.size();
    const std::uint8_t* bytes = line.data();
    auto p = static_cast<std::size_t>(position - 1); // position counts from 1
    while (p < length && is_separator(bytes[p])) {
        ++p;
    }
    if (p >= length) {
        position = std::max(position, static_cast<int>(p) + 1);
        return Read_result::ok;
    }
    std::uint8_t closing = 0;
    if (is_quote(bytes[p])) {
        closing = bytes[p];
        ++p;
    }
    const std::size_t start = p;
    if (closing != 0) {
        while (p < length && bytes[p] != closing) {
            ++p;
        }
    } else {
        while (p < length && !is_separator(bytes[p])) {
            ++p;
        }
    }
    const std::size_t count = p - start;
    if (count > 0 && !token.empty()) {
        std::memcpy(token.data(), bytes + start, std::min(count, token.size()));
    }
    position = static_cast<int>(p < length ? p + 2 : p + 1); // past the mark that ended it
    token_length = static_cast<int>(std::min(count, token.size()));
    return count > token.size() ? Read_result::word_too_long : Read_result::ok;
}

Read_result collect_text(Text_state& state, File_record& record, Byte_buffer line, int& position,
                         int& line_length, Byte_buffer text, int& text_length, bool echo) {
    Read_result result = Read_result::ok; // the first input that did not fit
    int total = 0;
    for (;;) {
        bool continues = false;
        if (line_length > 0 && line[static_cast<std::size_t>(line_length - 1)] == '\\') {
            --line_length;
            continues = true;
        }
        const Bytes current = first_bytes(line, line_length);
        while (position <= line_length) {
            int got = 0;
            if (next_token(current, position, text.subspan(static_cast<std::size_t>(total)), got) !=
                    Read_result::ok &&
                result == Read_result::ok) {
                result = Read_result::text_too_long;
            }
            total += got;
        }
        if (!continues) {
            break;
        }
        if (state.continued_to != state.line_counter) {
            state.continued_from = state.line_counter; // the statement's first line
        }
        const Read_result read = read_definition_line(state, record, line, line_length, echo);
        state.continued_to = state.line_counter;
        position = 1;
        if (read == Read_result::end) {
            break;
        }
        if (read != Read_result::ok && result == Read_result::ok) {
            result = read;
        }
    }
    text_length = total;
    return result;
}

} // namespace reader_detail

void upper_case(Byte_buffer text) {
    for (std::uint8_t& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<std::uint8_t>(c - 32);
        }
    }
}

int compare_text(Bytes a, Bytes b, Compare_mode mode) {
    const std::size_t m = std::min(a.size(), b.size());
    const bool wildcard = mode == Compare_mode::wildcard;
    for (std::size_t i = 0; i < m; ++i) {
        if (wildcard && a[i] == '?') {
            continue;
        }
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    if (wildcard && a.size() >= b.size()) {
        if (a.size() == b.size() || a[b.size()] == '?') {
            return 0;
        }
        return 1;
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

int find_text(Bytes text, Bytes key, int start) {
    if (start < 1) {
        start = 1;
    }
    const int length = static_cast<int>(text.size());
    const int key_length = static_cast<int>(key.size());
    for (int s = start; s <= length - key_length + 1; ++s) {
        if (std::equal(key.begin(), key.end(), text.begin() + (s - 1))) {
            return s;
        }
    }
    return 0;
}

} // namespace zebu

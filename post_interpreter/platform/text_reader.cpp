/*
 * Turns a byte source into characters, lines, words and numbers for a caller that reads a text
 * piece by piece. Everything passes through get and peek, which share one character of lookahead
 * and keep the line count, so the scan functions can stop before the first character that isn't
 * theirs. A number that is well formed but too large for its field counts as read: the field keeps
 * its value and the number is queued for take_range_error.
 */
#include "platform/text_reader.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kelv {

// CR LF becomes a single LF; a CR before anything else is passed on as it is.
int text_reader::next_byte() {
    int c = bytes.get();
    if (c == '\r' && bytes.peek() == '\n') {
        c = bytes.get();
    }
    return c;
}

// In lookahead, -2 means empty, -1 a seen end of input, and 0 or more a waiting character. Lines
// are counted here and not in peek, so looking ahead past a line end doesn't move the line number.
int text_reader::get() {
    int c = lookahead;
    if (c >= -1) {
        lookahead = -2;
    } else {
        c = next_byte();
    }
    // The line feed belongs to the line it ends: the next line starts with the next character.
    if (c >= 0) {
        line_number += line_ended ? 1 : 0;
        line_ended = c == '\n';
    }
    return c;
}

int text_reader::peek() {
    if (lookahead < -1) {
        lookahead = next_byte();
    }
    return lookahead;
}

bool text_reader::read_char(char& c) {
    const int next = get();
    if (next < 0) {
        return false;
    }
    c = static_cast<char>(next);
    return true;
}

// Characters beyond max_length are read and dropped, so the next call starts on a new line. An
// empty line gives true with empty text; only the end of input gives false.
bool text_reader::read_line(std::string& line, std::size_t max_length) {
    line.clear();
    int c = get();
    if (c < 0) {
        return false;
    }
    while (c >= 0 && c != '\n') {
        if (line.size() < max_length) {
            line.push_back(static_cast<char>(c));
        }
        c = get();
    }
    return true;
}

// Unlike read_line, this keeps the line feed if it fits. With max_length 3, "ab" and its line feed
// are stored whole, while "abc" is stored without the line feed, which is still consumed.
bool text_reader::read_line_start(std::string& text, std::size_t max_length) {
    text.clear();
    int c = get();
    if (c < 0) {
        return false;
    }
    while (text.size() < max_length) {
        text.push_back(static_cast<char>(c));
        if (c == '\n') {
            return true;
        }
        c = get();
        if (c < 0) {
            return true;
        }
    }
    while (c >= 0 && c != '\n') { // the rest of an over-long line
        c = get();
    }
    return true;
}

void text_reader::skip_space() {
    while (peek() >= 0 && std::isspace(peek())) {
        get();
    }
}

// Takes the longest run shaped like a number; what it took isn't put back if the scan then fails.
// With real false, "12.5" gives "12" and leaves ".5". A lone sign also returns true, so callers
// must still convert the text.
bool text_reader::collect_number(std::string& text, bool real) {
    skip_space();
    text.clear();
    const auto take = [&] { text.push_back(static_cast<char>(get())); };
    const auto digits = [&] {
        bool any = false;
        while (peek() >= 0 && std::isdigit(peek())) {
            take();
            any = true;
        }
        return any;
    };
    if (peek() == '+' || peek() == '-') {
        take();
    }
    bool mantissa = digits();
    if (real && peek() == '.') {
        take();
        // digits() stands first so that the fraction is consumed even when digits came before the
        // point.
        mantissa = digits() || mantissa;
    }
    if (real && mantissa && (peek() == 'e' || peek() == 'E')) {
        take();
        if (peek() == '+' || peek() == '-') {
            take();
        }
        digits();
    }
    return !text.empty();
}

bool text_reader::out_of_range(const std::string& text) {
    // Once max_range_errors are waiting, further ones are dropped.
    if (range_errors.size() < max_range_errors) {
        range_errors.push_back({text, line_number});
    }
    return true; // the number is taken (and matched); its field keeps its value
}

// Hands out the oldest error first and removes it; false when none is waiting.
bool text_reader::take_range_error(std::string& text, std::uint32_t& line) {
    if (range_errors.empty()) {
        return false;
    }
    text = range_errors.front().text;
    line = range_errors.front().line;
    range_errors.erase(range_errors.begin());
    return true;
}

bool text_reader::scan_integer(long long& value, long long least, long long most) {
    std::string text;
    int matched = 0;
    if (!collect_number(text, false) || std::sscanf(text.c_str(), "%d", &matched) != 1) {
        return false;
    }
    // The text is a sign and digits; one too long for 64 bits is out of range as well.
    errno = 0;
    const long long number = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || number < least || number > most) {
        return out_of_range(text);
    }
    value = number;
    return true;
}

// number starts as the old value, so a failed or out-of-range scan writes that same value back.
bool text_reader::scan_int(int& value) {
    long long number = value;
    const bool matched =
        scan_integer(number, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    value = static_cast<int>(number);
    return matched;
}

// For 40000 the result is true, value stays as it was and a range error is queued.
bool text_reader::scan_short(std::int16_t& value) {
    long long number = value;
    const bool matched = scan_integer(number, std::numeric_limits<std::int16_t>::min(),
                                      std::numeric_limits<std::int16_t>::max());
    value = static_cast<std::int16_t>(number);
    return matched;
}

bool text_reader::scan_double(double& value) {
    std::string text;
    double number = 0.0;
    if (!collect_number(text, true) || std::sscanf(text.c_str(), "%lf", &number) != 1) {
        return false;
    }
    // collect_number lets no letters of "inf" or "nan" through, so a non-finite result can only
    // come from overflow.
    if (!std::isfinite(number)) {
        return out_of_range(text); // beyond the largest double (1e400)
    }
    value = number;
    return true;
}

bool text_reader::scan_float(float& value) {
    std::string text;
    // Converted directly as a float, so 1e39 is out of range here though scan_double accepts it.
    float number = 0.0f;
    if (!collect_number(text, true) || std::sscanf(text.c_str(), "%f", &number) != 1) {
        return false;
    }
    if (!std::isfinite(number)) {
        return out_of_range(text); // beyond the largest single (about 3.4e38)
    }
    value = number;
    return true;
}

// The white space that ends the word stays unread; false means the input ended before a word
// began.
bool text_reader::scan_word(std::string& word) {
    skip_space();
    word.clear();
    while (peek() >= 0 && !std::isspace(peek())) {
        word.push_back(static_cast<char>(get()));
    }
    return !word.empty();
}

} // namespace kelv

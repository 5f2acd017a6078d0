#include "platform/text_reader.hpp"

#include <cctype>
#include <cstdio>

namespace kelv {

int text_reader::get() {
    if (lookahead >= -1) {
        const int c = lookahead;
        lookahead = -2;
        return c;
    }
    int c = bytes.get();
    if (c == '\r' && bytes.peek() == '\n') {
        c = bytes.get();
    }
    return c;
}

int text_reader::peek() {
    if (lookahead < -1) {
        lookahead = get();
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

bool text_reader::scan_int(int& value) {
    std::string text;
    return collect_number(text, false) && std::sscanf(text.c_str(), "%d", &value) == 1;
}

bool text_reader::scan_double(double& value) {
    std::string text;
    return collect_number(text, true) && std::sscanf(text.c_str(), "%lf", &value) == 1;
}

bool text_reader::scan_float(float& value) {
    std::string text;
    return collect_number(text, true) && std::sscanf(text.c_str(), "%f", &value) == 1;
}

bool text_reader::scan_word(std::string& word) {
    skip_space();
    word.clear();
    while (peek() >= 0 && !std::isspace(peek())) {
        word.push_back(static_cast<char>(get()));
    }
    return !word.empty();
}

} // namespace kelv

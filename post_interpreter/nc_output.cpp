/*
 * Buffers output bytes, ending lines with CR LF, and turns numbers into the text a format code
 * asks for. Bytes from write_raw and emit_text pass through put into the buffer, which flush hands
 * to the sink. A failed write is remembered rather than reported at once, so the result of close
 * tells whether the output is complete. format_number edits one fixed text in place, in steps
 * whose order matters.
 */
#include "nc_output.hpp"

#include "decimal_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelv {

// One call can store two bytes, CR and LF, so room for both is made first.
void nc_output::put(std::uint8_t byte) {
    if (used + 2 > buffer.size()) {
        flush();
    }
    if (byte == '\n') {
        buffer[used++] = '\r';
    }
    buffer[used++] = byte;
}

void nc_output::flush() {
    if (used == 0) {
        return;
    }
    if (sink == nullptr || !sink->write(buffer.data(), used)) {
        failed = true;
    }
    // Emptied even after a failed write, so that put finds room again.
    used = 0;
}

void nc_output::write_raw(std::string_view bytes) {
    for (const char c : bytes) {
        put(static_cast<std::uint8_t>(c));
    }
}

// Brackets stand for layout: "X1[Y2]" comes out as "X1 Y2" followed by CR LF.
void nc_output::emit_text(std::string_view text) {
    for (const char c : text) {
        put(static_cast<std::uint8_t>(c == '[' ? ' ' : c == ']' ? '\n' : c));
    }
}

bool nc_output::close() {
    flush();
    if (sink != nullptr) {
        if (!sink->close()) {
            failed = true;
        }
        sink = nullptr;
    }
    return !failed;
}

namespace {

// Editing operations on the fixed text of a formatted number.
void erase_at(formatted_number& n, std::size_t at) {
    std::memmove(n.text.data() + at, n.text.data() + at + 1, n.length - at - 1);
    --n.length;
}

bool insert_at(formatted_number& n, std::size_t at, char c) {
    if (n.length == n.text.size()) {
        return false;
    }
    std::memmove(n.text.data() + at + 1, n.text.data() + at, n.length - at);
    n.text[at] = c;
    ++n.length;
    return true;
}

// Without a point the result is the length, so the whole text counts as integer part.
std::size_t find_point(const formatted_number& n) {
    const void* point = std::memchr(n.text.data(), '.', n.length);
    return point == nullptr
               ? n.length
               : static_cast<std::size_t>(static_cast<const char*>(point) - n.text.data());
}

// The text of "%#+0.*f" (with `plus`) or "%#0.*f" and its value. Finite values go through the
// exact shortest-path conversions of the standard library, which give the same digits as
// printf; the others through printf itself.
void format_fixed(formatted_number& n, double value, int decimals, bool plus) {
    char* const first = n.text.data();
    char* const last = first + n.text.size() - 1;
    if (!std::isfinite(value)) {
        const int written =
            std::snprintf(first, n.text.size(), plus ? "%#+0.*f" : "%#0.*f", decimals, value);
        n.length = written < 0 ? 0 : std::min(static_cast<std::size_t>(written), n.text.size() - 1);
        n.rounded = std::strtod(first, nullptr);
        return;
    }
    char* at = first;
    if (plus && !std::signbit(value)) {
        *at++ = '+';
    }
    const std::to_chars_result result =
        std::to_chars(at, last, value, std::chars_format::fixed, decimals);
    at = result.ptr;
    if (decimals == 0 && at < last) {
        *at++ = '.'; // the "#" flag keeps the point
    }
    n.length = static_cast<std::size_t>(at - first);
    const char* digits = first + (first[0] == '+' ? 1 : 0);
    // The value is read back from the rounded text, without its plus sign: 0.0004 at 3 decimals
    // gives 0.
    n.rounded = parse_decimal({digits, static_cast<std::size_t>(at - digits)});
}

} // namespace

// The sign of the code decides whether a plus is shown, its decimal digits the rest. With 12103
// the value 1.5 is first "+1.500" (3 decimals), is trimmed to "+1.5" (at least 1) and padded to
// "+01.5" (at least 2 integer digits); the leading 1 keeps the point.
formatted_number format_number(double value, std::int16_t code) {
    const int a = code < 0 ? -static_cast<int>(code) : code;
    const bool keep_point = a >= 10000 && a <= 19999;
    const std::size_t min_integer_digits = static_cast<std::size_t>((a / 1000) % 10);
    const std::size_t min_decimals = static_cast<std::size_t>((a / 100) % 10);
    const int decimals = a % 10;

    formatted_number n;
    format_fixed(n, value, decimals, code > 0);
    // A negative value that rounds to zero loses its minus: -0.0004 at 3 decimals becomes "+0.000"
    // or "0.000".
    if (n.rounded == 0.0 && n.length > 0 && n.text[0] == '-') {
        if (code > 0) {
            n.text[0] = '+';
        } else {
            erase_at(n, 0);
        }
    }
    if (min_decimals < static_cast<std::size_t>(decimals)) {
        const std::size_t point = find_point(n);
        while (point < n.length && n.length - point - 1 > min_decimals &&
               n.text[n.length - 1] == '0') {
            --n.length;
        }
    }
    const std::size_t sign = n.length > 0 && (n.text[0] == '+' || n.text[0] == '-') ? 1 : 0;
    while (find_point(n) - sign < min_integer_digits && insert_at(n, sign, '0')) {
    }
    // Trimming and padding count from the point, so it can go only after them.
    if (!keep_point) {
        const std::size_t point = find_point(n);
        if (point < n.length) {
            erase_at(n, point);
        }
    }
    // With the point gone, 0.05 under code -2 is "005" here and ends as "5".
    if (a <= 19999 && min_integer_digits == 0) {
        const std::size_t start = n.length > 0 && n.text[0] == '-' ? 1 : 0;
        while (n.length > start + 1 && n.text[start] == '0') {
            erase_at(n, start);
        }
    }
    return n;
}

summary_line format_summary(double cycle_time, double total_length) {
    summary_line line;
    const int written =
        std::snprintf(line.text.data(), line.text.size(), "Cycle time = %.3f, length = %.3f\n",
                      cycle_time, total_length);
    // snprintf returns the length the full line needs, so a line that was cut is limited to what
    // the buffer holds.
    line.length =
        written < 0 ? 0 : std::min(static_cast<std::size_t>(written), line.text.size() - 1);
    return line;
}

} // namespace kelv

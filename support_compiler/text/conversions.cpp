/*
 * Turns numbers, character codes and bits into text or bytes and back, on byte spans whose
 * positions count from 1. The parsers take the position by reference and leave it after what they
 * read, so calls can be chained along one line; none of them reports bad input, and a field
 * without digits reads as 0. format_real depends on parse_real: it prints candidate texts and
 * keeps one only after parse_real has returned the same bits, so a change to the parser's rounding
 * changes what is written. The integer formatters share decimal_digits, and expand_char_codes and
 * encode_char_codes are inverses. No state is kept between calls.
 */
#include "text/conversions.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace zebu {

namespace {

bool is_digit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

// Position 1 is the first byte. There is no range check here, so callers test the position against
// the length first.
std::uint8_t at(Bytes text, int position) {
    return text[static_cast<std::size_t>(position - 1)];
}

int text_length(Bytes text) {
    return static_cast<int>(text.size());
}

// Reads an optional sign at position: -1 for "-", +1 otherwise.
int read_sign(Bytes text, int& position) {
    if (position <= text_length(text) && (at(text, position) == '+' || at(text, position) == '-')) {
        // The position moves only when a sign is there; otherwise it stays on the character that
        // the digit loop looks at next.
        return at(text, position++) == '-' ? -1 : 1;
    }
    return 1;
}

// The decimal digits of value, with "-" when negative.
int decimal_digits(std::int32_t value, std::array<std::uint8_t, 12>& digits) {
    // Negating as unsigned gives -2147483648 its magnitude 2147483648, which a signed negation
    // could not hold. The longest result is a sign and 10 digits, 11 of the 12 bytes.
    std::uint32_t magnitude =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    std::array<std::uint8_t, 12> reversed{};
    int count = 0;
    // The digits come out lowest first and are turned round below. The test stands at the end so
    // that 0 still yields one digit.
    do {
        reversed[static_cast<std::size_t>(count++)] =
            static_cast<std::uint8_t>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int length = 0;
    if (value < 0) {
        digits[static_cast<std::size_t>(length++)] = '-';
    }
    while (count > 0) {
        digits[static_cast<std::size_t>(length++)] = reversed[static_cast<std::size_t>(--count)];
    }
    return length;
}

// Room for a fixed-point text of any float with the decimals the search tries.
constexpr int real_text_capacity = 128;
// At this limit the longest text is a sign, 39 integer digits, the point and 60 decimals: 101
// characters, within real_text_capacity.
constexpr int most_decimals = 60;
// Significant digits of a mantissa beyond the first that the search tries.
constexpr int most_mantissa_digits = 16;
// How far an integer mantissa may move from the printed digits.
constexpr int most_mantissa_offset = 64;

using Real_text = std::array<char, real_text_capacity>;

std::string_view view_of(const Real_text& text, int length) {
    return {text.data(), static_cast<std::size_t>(length)};
}

// True when parse_real consumes the whole text and returns the same bits. Comparing bits instead
// of values keeps -0.0 apart from 0.0, so a zero keeps its sign.
bool reads_back(std::string_view text, float value) {
    int position = 1;
    float result = 0.0F;
    parse_real(text_of(text), position, result);
    return position == static_cast<int>(text.size()) + 1 &&
           std::bit_cast<std::uint32_t>(result) == std::bit_cast<std::uint32_t>(value);
}

// Returns the length the whole text needs, as snprintf does, even when the buffer cut it; the
// search therefore compares it with real_text_capacity before using the text.
int fixed_text(float value, int decimals, Real_text& text) {
    return std::snprintf(text.data(), text.size(), "%.*f", decimals, static_cast<double>(value));
}

// The value as printf's "%.*e" with digits decimals ("1.500000e+12"); empty when it fails.
std::string_view scientific_text(float value, int digits, Real_text& printed) {
    const int count =
        std::snprintf(printed.data(), printed.size(), "%.*e", digits, static_cast<double>(value));
    // The view points into printed, so the caller's buffer has to outlive it. An empty view has no
    // "e", which both callers turn into -1.
    return count > 0 && count < real_text_capacity ? view_of(printed, count) : std::string_view();
}

// The value with digits + 1 significant digits and an exponent as short as it goes ("1.5e-30").
int exponent_text(float value, int digits, Real_text& text) {
    Real_text printed{};
    const std::string_view whole = scientific_text(value, digits, printed);
    const std::size_t mark = whole.find('e');
    if (mark == std::string_view::npos) {
        return -1;
    }
    std::string_view exponent = whole.substr(mark + 1);
    const bool negative = exponent.front() == '-';
    exponent.remove_prefix(1); // the sign
    // At least one digit stays, so "1e+00" becomes "1e0"; "1.5e-05" becomes "1.5e-5".
    while (exponent.size() > 1 && exponent.front() == '0') {
        exponent.remove_prefix(1);
    }
    int length = 0;
    const auto put = [&](std::string_view part) {
        std::copy(part.begin(), part.end(), text.begin() + length);
        length += static_cast<int>(part.size());
    };
    // The mantissa goes in together with its "e". A plus sign is dropped, since read_sign takes a
    // missing sign as positive.
    put(whole.substr(0, mark + 1));
    put(negative ? "-" : "");
    put(exponent);
    return length;
}

// Digits as an integer mantissa and an exponent ("15e-31"), the mantissa moved by offset: where
// rounding in parse_real keeps every nearer text from reading back, one of the integers next
// to the printed digits does.
int integer_mantissa_text(float value, int digits, int offset, Real_text& text) {
    Real_text printed{};
    const std::string_view whole = scientific_text(value, digits, printed);
    const std::size_t mark = whole.find('e');
    if (mark == std::string_view::npos) {
        return -1;
    }
    long long mantissa = 0;
    // Only digits count: the point and a minus sign are passed over, and the sign is put back when
    // the text is printed.
    for (const char c : whole.substr(0, mark)) {
        if (c >= '0' && c <= '9') {
            mantissa = mantissa * 10 + (c - '0');
        }
    }
    mantissa += offset;
    // A negative offset can use up a short mantissa: 3 moved by -3 leaves 0, which is no text for
    // the value.
    if (mantissa <= 0) {
        return -1;
    }
    int position = static_cast<int>(mark) + 2; // after the "e"
    std::int32_t printed_exponent = 0;
    parse_integer(text_of(whole), position, printed_exponent);
    // Dropping the point multiplies the mantissa by 10 for each decimal, so the exponent falls by
    // as much: "1.5e-30" with digits 1 becomes 15 and -31.
    const int exponent = printed_exponent - digits;
    // With exponent 0 the shorter format is used and snprintf ignores the extra argument.
    return std::snprintf(text.data(), text.size(), exponent == 0 ? "%s%lld" : "%s%llde%d",
                         value < 0 ? "-" : "", mantissa, exponent);
}

} // namespace

bool format_real(float value, int decimals, int width, Byte_buffer destination, int& length) {
    length = 0;
    if (!std::isfinite(value)) {
        return false;
    }
    Real_text best{};
    int best_length = fixed_text(value, decimals, best);
    // The caller's own layout wins when it fits and reads back. 0.125 with 2 decimals prints as
    // "0.12", which does not read back, so the search below goes on to "0.125".
    if (best_length > width || !reads_back(view_of(best, best_length), value)) {
        // The fewest decimals that read back; a mantissa and exponent when that is shorter
        // and the fixed point text does not fit the columns.
        best_length = -1;
        // best_length stays -1 until a text reads back, and that ends the loop. What best holds
        // before then is a rejected attempt.
        for (int d = 0; d <= most_decimals && best_length < 0; ++d) {
            const int n = fixed_text(value, d, best);
            best_length =
                n > 0 && n < real_text_capacity && reads_back(view_of(best, n), value) ? n : -1;
        }
        Real_text exponent{};
        // Entered only when no fixed text was found or it is wider than width. 1e12 as a float
        // prints as 999999995904; with width 8 that is too wide and "1e12" replaces it.
        for (int digits = 0;
             digits <= most_mantissa_digits && (best_length < 0 || best_length > width); ++digits) {
            int n = exponent_text(value, digits, exponent);
            // The plain exponent text is tried first. If it does not read back, k walks the
            // mantissa outwards from the printed digits with offsets 0, -1, 1, -2, 2 up to -64 and
            // 64, so the nearest one that works is taken.
            for (int k = 0; k <= 2 * most_mantissa_offset &&
                            !(n > 0 && reads_back(view_of(exponent, n), value));
                 ++k) {
                n = integer_mantissa_text(value, digits, k % 2 == 0 ? k / 2 : -(k + 1) / 2,
                                          exponent);
            }
            if (n > 0 && reads_back(view_of(exponent, n), value)) {
                if (best_length < 0 || n < best_length) {
                    best = exponent;
                    best_length = n;
                }
                // More digits would only lengthen the text, so the first count that reads back
                // ends the search, even when the fixed text was shorter and is kept.
                break;
            }
        }
    }
    // width is a preference and not a limit: a wider text is still returned if the destination
    // holds it.
    if (best_length <= 0 || best_length > static_cast<int>(destination.size())) {
        return false;
    }
    std::copy_n(best.begin(), best_length, destination.begin());
    length = best_length;
    return true;
}

void parse_integer(Bytes text, int& position, std::int32_t& result) {
    const int length = text_length(text);
    // Tabs are not skipped here, unlike in parse_real and asterisk_field: a tab in front of the
    // number gives 0 and the position stays on the tab.
    while (position <= length && (at(text, position) == ' ' || at(text, position) == ',')) {
        ++position;
    }
    const int sign = read_sign(text, position);
    std::uint32_t value = 0;
    while (position <= length && is_digit(at(text, position))) {
        // Unsigned arithmetic makes overflow wrap instead of being undefined: 4294967297 reads as
        // 1. Negating afterwards, also unsigned, lets "-2147483648" read exactly.
        value = value * 10u + static_cast<std::uint32_t>(at(text, position) - '0');
        ++position;
    }
    if (sign < 0) {
        value = 0u - value;
    }
    result = static_cast<std::int32_t>(value);
}

bool asterisk_field(Bytes text, int position) {
    const int length = text_length(text);
    const auto separator = [&](int p) {
        return at(text, p) == ' ' || at(text, p) == ',' || at(text, p) == '\t';
    };
    while (position <= length && separator(position)) {
        ++position;
    }
    const int start = position;
    while (position <= length && at(text, position) == '*') {
        ++position;
    }
    // The run needs at least one asterisk and must end at a separator or the end of the text: "**
    // 5" is true, "*5" is false. The length test comes first because separator reads the byte.
    return position > start && (position > length || separator(position));
}

void parse_short(Bytes text, int& position, std::int16_t& result) {
    std::int32_t wide = 0;
    parse_integer(text, position, wide);
    // Values outside 16 bits wrap without notice: 70000 becomes 4464 and 65535 becomes -1.
    result =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(wide)));
}

void parse_real(Bytes text, int& position, float& result) {
    result = 0.0F;
    const int length = text_length(text);
    if (position > length) {
        return;
    }
    while (position <= length &&
           (at(text, position) == ' ' || at(text, position) == ',' || at(text, position) == '\t')) {
        ++position;
    }
    if (position > length) {
        return;
    }
    const int sign = read_sign(text, position);
    float value = 0.0F;
    while (position <= length && is_digit(at(text, position))) {
        // The mantissa is gathered in single precision, so long digit strings round at each step.
        // This is why format_real has to test its texts.
        value = value * 10.0F + static_cast<float>(at(text, position) - '0');
        ++position;
    }
    if (position <= length && at(text, position) == '.') {
        ++position;
        int count = 0;
        while (position <= length && is_digit(at(text, position))) {
            value = value * 10.0F + static_cast<float>(at(text, position) - '0');
            ++count;
            ++position;
        }
        // Fraction digits extend the same mantissa and are scaled once at the end: "1.25" gathers
        // 125 with count 2, then multiplies by 10 to the power -2.
        value = static_cast<float>(static_cast<double>(value) * std::pow(10.0, -count));
    }
    if (position <= length && (at(text, position) == 'E' || at(text, position) == 'e')) {
        ++position;
        if (position <= length) {
            const int exponent_sign = read_sign(text, position);
            int exponent = 0;
            while (position <= length && is_digit(at(text, position))) {
                // The cap keeps a long exponent from overflowing int; 100000 is already far beyond
                // the range of a double, so the power comes out the same.
                exponent = std::min(exponent * 10 + (at(text, position) - '0'), 100000);
                ++position;
            }
            value = static_cast<float>(static_cast<double>(value) *
                                       std::pow(10.0, exponent_sign * exponent));
        }
    }
    // The sign is applied last, so "-0" gives -0.0, which reads_back relies on.
    result = sign < 0 ? -value : value;
}

void format_integer(std::int32_t value, int width, Byte_buffer destination, int& length) {
    std::array<std::uint8_t, 12> digits{};
    const int count = decimal_digits(value, digits);
    const int columns = width == 0 ? count : std::abs(width);
    if (static_cast<std::size_t>(columns) > destination.size()) {
        length = static_cast<int>(std::min<std::size_t>(20, destination.size()));
        std::fill_n(destination.begin(), length, std::uint8_t{'#'});
        return;
    }
    // A text wider than its columns loses its last characters: 12345 in width 3 gives "123".
    // format_number avoids this by widening first.
    const int shown = std::min(count, columns);
    const int padding = columns - shown;
    // 42 in width 5 gets 3 blanks in front; in width -5 it starts at column 1 and the blanks
    // follow.
    const int start = width > 0 ? padding : 0;
    std::fill_n(destination.begin(), columns, std::uint8_t{' '});
    std::memcpy(destination.data() + start, digits.data(), static_cast<std::size_t>(shown));
    length = columns;
}

void format_number(std::int32_t value, int width, Byte_buffer destination, int& length) {
    std::array<std::uint8_t, 12> digits{};
    const int count = decimal_digits(value, digits);
    // Taking the larger of the two means nothing is cut: 1234567 with width 6 takes 7 columns. A
    // destination smaller than that is still filled with "#".
    format_integer(value, std::max(width, count), destination, length);
}

void expand_char_codes(Byte_buffer text, int& length) {
    const Bytes source = first_bytes(text, length);
    // The bytes before the first "#" stay as they are.
    const auto* first_mark =
        static_cast<const std::uint8_t*>(std::memchr(source.data(), '#', source.size()));
    if (source.empty() || first_mark == nullptr) {
        return;
    }
    // written is the 0-based index of the mark and i its 1-based position. Every step reads at
    // least as many bytes as it writes, so writing in place never reaches a byte still to be read.
    int written = static_cast<int>(first_mark - source.data());
    int i = written + 1;
    auto put = [&](std::uint8_t c) { text[static_cast<std::size_t>(written++)] = c; };
    while (i <= length) {
        const std::uint8_t c = at(source, i);
        if (c != '#') {
            put(c);
            ++i;
        } else if (i < length && at(source, i + 1) == '#') {
            put('#');
            i += 2;
        } else {
            int position = i + 1;
            std::int16_t number = 0;
            parse_short(source, position, number);
            // A number above 255 becomes byte 0, and a negative one keeps its low 8 bits, so -1
            // gives 255. A "#" with no number after it also gives byte 0.
            put(number <= 255 ? static_cast<std::uint8_t>(number & 0xFF) : std::uint8_t{0});
            // The closing "#" is optional when reading, but without it a digit that follows would
            // be taken into the number.
            if (position <= length && at(source, position) == '#') {
                ++position;
            }
            i = position;
        }
    }
    length = written;
}

void encode_char_codes(Bytes source, Byte_buffer destination, int capacity, int& length) {
    int count = 0;
    for (const std::uint8_t c : source) {
        // Tested before each source byte, so the last code may run past capacity: at count 9 of
        // 10, byte 13 still adds "#13#" and ends at 13. Only the destination size is a hard limit.
        if (count >= capacity) {
            break;
        }
        // The longest code is "#255#", exactly 5 bytes.
        std::array<std::uint8_t, 5> code{};
        int code_length = 0;
        if (c < 32 || c >= 159) {
            std::array<std::uint8_t, 12> digits{};
            const int n = decimal_digits(c, digits);
            code[static_cast<std::size_t>(code_length++)] = '#';
            for (int k = 0; k < n; ++k) {
                code[static_cast<std::size_t>(code_length++)] = digits[static_cast<std::size_t>(k)];
            }
            code[static_cast<std::size_t>(code_length++)] = '#';
        } else {
            code[static_cast<std::size_t>(code_length++)] = c;
            if (c == '#') { // "##" reads back as one "#"
                code[static_cast<std::size_t>(code_length++)] = c;
            }
        }
        // A code is written whole or not at all, so the text never ends in a partial code that
        // would expand to another byte.
        if (static_cast<std::size_t>(count + code_length) > destination.size()) {
            break;
        }
        std::memcpy(destination.data() + count, code.data(), static_cast<std::size_t>(code_length));
        count += code_length;
    }
    length = count;
}

int trimmed_length(Bytes text) {
    for (int p = text_length(text); p >= 1; --p) {
        if (at(text, p) != ' ') {
            return p;
        }
    }
    return 0;
}

void remove_char(Byte_buffer text, std::uint8_t c, int& length) {
    int written = 0;
    for (int i = 0; i < length; ++i) {
        if (text[static_cast<std::size_t>(i)] != c) {
            // written never passes i, so kept bytes slide down in place. Bytes beyond the new
            // length keep their old contents.
            text[static_cast<std::size_t>(written++)] = text[static_cast<std::size_t>(i)];
        }
    }
    length = written;
}

void set_bit(Byte_buffer bytes, int bit, int action) {
    if (bit < 1 || static_cast<std::size_t>((bit - 1) / 8) >= bytes.size()) {
        return;
    }
    std::uint8_t& byte = bytes[static_cast<std::size_t>((bit - 1) / 8)];
    // Bit 10 falls in the second byte, (10 - 1) / 8 = 1, with mask 0x80 >> 1 = 0x40.
    const auto mask = static_cast<std::uint8_t>(0x80u >> ((bit - 1) % 8));
    if (action > 0) {
        byte = static_cast<std::uint8_t>(byte | mask);
    } else if (action == 0) {
        byte = static_cast<std::uint8_t>(byte & ~mask);
    } else {
        byte = static_cast<std::uint8_t>(byte ^ mask);
    }
}

void differs_beyond(const std::array<std::int16_t, 4>& a, const std::array<std::int16_t, 4>& b,
                    int tolerance, int& flag) {
    // The flag is reset on each call, so results of several calls do not add up. A difference
    // equal to tolerance does not count.
    flag = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])) > tolerance) {
            flag = 1;
        }
    }
}

} // namespace zebu

#include "vm/nc_output.hpp"

#include "vm/decimal_text.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace kelv {

void nc_output::flush() {
    if (used == 0) {
        return;
    }
    if (sink == nullptr || !sink->write(buffer.data(), used)) {
        failed = true;
    }
    used = 0;
}

namespace {

// Bytes the NC writer changes: LF (written as CR LF) and the brackets of NC text.
constexpr std::array<bool, 256> make_mapped_bytes() {
    std::array<bool, 256> mapped{};
    mapped['\n'] = true;
    mapped['['] = true;
    mapped[']'] = true;
    return mapped;
}
constexpr std::array<bool, 256> mapped_bytes = make_mapped_bytes();

} // namespace

void nc_output::append(std::string_view text, bool brackets) {
    const std::size_t piece = buffer.size() / 2; // room for a piece even if every byte is LF
    if (text.size() > piece) {
        for (std::size_t at = 0; at < text.size(); at += piece) {
            append(text.substr(at, piece), brackets);
        }
        return;
    }
    if (used + 2 * text.size() > buffer.size()) {
        flush();
    }
    std::uint8_t* out = buffer.data() + used;
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (!mapped_bytes[byte]) {
            *out++ = byte;
        } else if (byte == '\n' || (brackets && byte == ']')) {
            *out++ = '\r';
            *out++ = '\n';
        } else {
            *out++ = brackets ? ' ' : byte; // "[" is a blank in NC text
        }
    }
    used = static_cast<std::size_t>(out - buffer.data());
}

void nc_output::emit_plain(std::string_view text) {
    if (text.size() > buffer.size() / 2) {
        append(text, false);
        return;
    }
    if (used + 2 * text.size() > buffer.size()) { // the same flush points as `append`
        flush();
    }
    std::uint8_t* const out = buffer.data() + used;
    const std::size_t size = text.size();
    // A number's few bytes as two moves of 4 or 8 bytes that may overlap, not a library call.
    if (size >= 8 && size <= 16) {
        std::memcpy(out, text.data(), 8);
        std::memcpy(out + size - 8, text.data() + size - 8, 8);
    } else if (size >= 4 && size < 8) {
        std::memcpy(out, text.data(), 4);
        std::memcpy(out + size - 4, text.data() + size - 4, 4);
    } else if (size < 4) {
        for (std::size_t i = 0; i < size; ++i) {
            out[i] = static_cast<std::uint8_t>(text[i]);
        }
    } else {
        std::memcpy(out, text.data(), size);
    }
    used += size;
}

void nc_output::write_raw(std::string_view bytes) {
    append(bytes, false);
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
    if (at + 1 < n.length) {
        std::memmove(n.text.data() + at, n.text.data() + at + 1, n.length - at - 1);
    }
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

std::size_t find_point(const formatted_number& n) {
    const void* point = std::memchr(n.text.data(), '.', n.length);
    return point == nullptr
               ? n.length
               : static_cast<std::size_t>(static_cast<const char*>(point) - n.text.data());
}

constexpr std::array<std::uint64_t, 10> decimal_powers = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// The quotient and remainder of `value` by 10^decimals; each case divides by a constant, which
// the compiler turns into a multiplication.
template <std::uint64_t power>
void divide_by(std::uint64_t value, std::uint64_t& q, std::uint64_t& r) {
    q = value / power;
    r = value % power;
}

void divide_by_power(std::uint64_t value, int decimals, std::uint64_t& q, std::uint64_t& r) {
    switch (decimals) {
    case 1:
        return divide_by<10>(value, q, r);
    case 2:
        return divide_by<100>(value, q, r);
    case 3:
        return divide_by<1000>(value, q, r);
    case 4:
        return divide_by<10000>(value, q, r);
    case 5:
        return divide_by<100000>(value, q, r);
    case 6:
        return divide_by<1000000>(value, q, r);
    case 7:
        return divide_by<10000000>(value, q, r);
    case 8:
        return divide_by<100000000>(value, q, r);
    case 9:
        return divide_by<1000000000>(value, q, r);
    default:
        q = value;
        r = 0;
        return;
    }
}

// round(|value| x 10^decimals) for |value| < 2^57, rounding half to even on the exact binary
// value as printf does: |value| = m x 2^e exactly, so the product is an exact integer shifted.
// product / 2^shift rounded half to even, for 0 < shift < the width of `unsigned_type`.
template <typename unsigned_type> unsigned_type shift_rounded(unsigned_type product, int shift) {
    const unsigned_type quotient = product >> shift;
    const unsigned_type remainder = product - (quotient << shift);
    const unsigned_type half = static_cast<unsigned_type>(1) << (shift - 1);
    return remainder > half || (remainder == half && (quotient & 1) != 0) ? quotient + 1 : quotient;
}

unsigned __int128 scaled_magnitude(double value, int decimals) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction_bits = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t mantissa =
        biased == 0 ? fraction_bits : fraction_bits | (std::uint64_t{1} << 52);
    const int e = (biased == 0 ? 1 : biased) - 1075;
    const std::uint64_t power = decimal_powers[static_cast<std::size_t>(decimals)];
    std::uint64_t narrow = 0;
    if (e < 0 && e > -64 && !__builtin_mul_overflow(mantissa, power, &narrow)) {
        return shift_rounded(narrow, -e); // the common case fits in 64 bits
    }
    const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * power;
    if (e >= 0) {
        return product << e;
    }
    if (e <= -100) {
        return 0; // the product is below 2^83: far below one half
    }
    return shift_rounded(product, -e);
}

// The text of "%#+0.*f" (with `plus`) or "%#0.*f" and its value; returns the position of the
// decimal point (the length when there is none). Values below 2^57 are done with exact integer
// arithmetic, the others by the standard library's exact conversion, the infinities and NaN by
// printf itself; all give printf's digits.
std::size_t format_fixed(formatted_number& n, double value, int decimals, bool plus) {
    char* const first = n.text.data();
    char* const last = first + n.text.size() - 1;
    if (!std::isfinite(value)) {
        const int written =
            std::snprintf(first, n.text.size(), plus ? "%#+0.*f" : "%#0.*f", decimals, value);
        n.length = written < 0 ? 0 : std::min(static_cast<std::size_t>(written), n.text.size() - 1);
        n.rounded = std::strtod(first, nullptr);
        return find_point(n);
    }
    char* at = first;
    const bool negative = std::signbit(value);
    if (negative || plus) {
        *at++ = negative ? '-' : '+';
    }
    if (std::fabs(value) >= 0x1p57) {
        at = std::to_chars(at, last, std::fabs(value), std::chars_format::fixed, decimals).ptr;
        if (decimals == 0 && at < last) {
            *at++ = '.'; // the "#" flag keeps the point
        }
        n.length = static_cast<std::size_t>(at - first);
        const char* digits = first + (first[0] == '+' ? 1 : 0);
        n.rounded = parse_decimal({digits, static_cast<std::size_t>(at - digits)});
        return find_point(n);
    }
    const unsigned __int128 scaled = scaled_magnitude(value, decimals);
    const std::uint64_t power = decimal_powers[static_cast<std::size_t>(decimals)];
    std::uint64_t integer = 0;
    std::uint64_t fraction = 0;
    if (scaled >> 64 == 0) {
        divide_by_power(static_cast<std::uint64_t>(scaled), decimals, integer, fraction);
    } else {
        integer = static_cast<std::uint64_t>(scaled / power);
        fraction = static_cast<std::uint64_t>(scaled % power);
    }
    at = std::to_chars(at, last, integer).ptr;
    const auto point = static_cast<std::size_t>(at - first);
    *at++ = '.';
    for (int i = decimals - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    at += decimals;
    n.length = static_cast<std::size_t>(at - first);
    if (scaled < (static_cast<unsigned __int128>(1) << 53)) {
        // Both numbers are exact, so the one division gives the correctly rounded value.
        const double magnitude =
            static_cast<double>(static_cast<std::uint64_t>(scaled)) / static_cast<double>(power);
        n.rounded = negative ? -magnitude : magnitude;
    } else {
        const char* digits = first + (first[0] == '+' ? 1 : 0);
        n.rounded = parse_decimal({digits, static_cast<std::size_t>(at - digits)});
    }
    return point;
}

// Any finite or non-finite value with any code: printf's text edited step by step.
[[gnu::noinline]] void format_any(formatted_number& n, double value, std::int16_t code) {
    const int a = code < 0 ? -static_cast<int>(code) : code;
    const bool keep_point = a >= 10000 && a <= 19999;
    const std::size_t min_integer_digits = static_cast<std::size_t>((a / 1000) % 10);
    const std::size_t min_decimals = static_cast<std::size_t>((a / 100) % 10);
    const int decimals = a % 10;

    std::size_t point = format_fixed(n, value, decimals, code > 0);
    if (n.rounded == 0.0 && n.length > 0 && n.text[0] == '-') {
        if (code > 0) {
            n.text[0] = '+';
        } else {
            erase_at(n, 0);
            --point;
        }
    }
    if (min_decimals < static_cast<std::size_t>(decimals)) {
        while (point < n.length && n.length - point - 1 > min_decimals &&
               n.text[n.length - 1] == '0') {
            --n.length;
        }
    }
    const std::size_t sign = n.length > 0 && (n.text[0] == '+' || n.text[0] == '-') ? 1 : 0;
    while (point - sign < min_integer_digits && insert_at(n, sign, '0')) {
        ++point;
    }
    if (!keep_point && point < n.length) {
        erase_at(n, point);
    }
    if (a <= 19999 && min_integer_digits == 0) {
        const std::size_t start = n.length > 0 && n.text[0] == '-' ? 1 : 0;
        while (n.length > start + 1 && n.text[start] == '0') {
            erase_at(n, start);
        }
    }
}

// Decimal digits two at a time: "00", "01", ..., "99".
constexpr std::array<char, 200> make_digit_pairs() {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}
constexpr std::array<char, 200> digit_pairs = make_digit_pairs();

constexpr std::array<std::uint64_t, 20> powers_of_ten = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& entry : powers) {
        entry = power;
        power *= 10;
    }
    return powers;
}();

// The number of decimal digits of `value` (1 for 0).
int decimal_length(std::uint64_t value) {
    const std::uint64_t odd = value | 1; // the same number of digits, and never 0
    const int guess = (static_cast<int>(std::bit_width(odd)) * 1233) >> 12;
    return guess + (odd >= powers_of_ten[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// Writes the last `count` decimal digits of `value` (with leading zeros) so that they end at
// `end`.
template <typename unsigned_type> void write_digits(char* end, unsigned_type value, int count) {
    for (; count >= 2; count -= 2) {
        const auto pair = static_cast<std::size_t>(value % 100);
        value /= 100;
        end -= 2;
        std::memcpy(end, &digit_pairs[2 * pair], 2);
    }
    if (count > 0) {
        end[-1] = static_cast<char>('0' + value % 10);
    }
}

// The same for a number of digits known when compiling.
template <int count> void write_fixed_digits(char* end, std::uint32_t value) {
    if constexpr (count >= 2) {
        const auto pair = static_cast<std::size_t>(value % 100);
        std::memcpy(end - 2, &digit_pairs[2 * pair], 2);
        write_fixed_digits<count - 2>(end - 2, value / 100);
    } else if constexpr (count == 1) {
        end[-1] = static_cast<char>('0' + value);
    }
}

// write_integer beyond 8 digits: two digits at a time.
[[gnu::noinline]] char* write_long_integer(char* at, std::uint64_t integer, int width) {
    if (integer <= 0xFFFFFFFF) {
        write_digits(at + width, static_cast<std::uint32_t>(integer), width);
    } else {
        write_digits(at + width, integer, width);
    }
    return at + width;
}

// Writes `integer` with at least `min_width` digits (leading zeros) at `at` and returns the end
// of its text. Up to 8 digits (nearly every number) are made as one group of 4 or 8 with their
// leading zeros, and the last `width` of them copied in one move of 4 or 8 bytes: up to 8 bytes
// from `at` may be set, beyond the text's own as well.
inline char* write_integer(char* at, std::uint64_t integer, int min_width) {
    const int width = std::max(decimal_length(integer), min_width);
    if (width <= 4) {
        std::array<char, 8> group{}; // the digits in [0, 4), read from 4 - width
        write_fixed_digits<4>(group.data() + 4, static_cast<std::uint32_t>(integer));
        std::memcpy(at, group.data() + 4 - width, 4);
    } else if (width <= 8) {
        std::array<char, 16> group{}; // the digits in [0, 8), read from 8 - width
        const auto value = static_cast<std::uint32_t>(integer);
        write_fixed_digits<4>(group.data() + 4, value / 10000);
        write_fixed_digits<4>(group.data() + 8, value % 10000);
        std::memcpy(at, group.data() + 8 - width, 8);
    } else {
        return write_long_integer(at, integer, width);
    }
    return at + width;
}

constexpr std::array<code_shape, 328> code_shapes = [] {
    std::array<code_shape, 328> shapes{};
    for (std::size_t hundreds = 0; hundreds < shapes.size(); ++hundreds) {
        code_shape& shape = shapes[hundreds];
        shape.min_integer_digits = static_cast<std::uint8_t>(hundreds / 10 % 10);
        shape.min_decimals = static_cast<std::uint8_t>(hundreds % 10);
        shape.keep_point = hundreds >= 100 && hundreds <= 199;
        shape.drop_leading_zeros = hundreds <= 199 && shape.min_integer_digits == 0;
    }
    return shapes;
}();

// round(|value| x 10^D), read off the binary value exactly and rounded half to even as printf
// rounds, and the value of the rounded text; `valid` is false when it reaches 2^53 (the rounded
// value is then no longer one exact division) and for the infinities and NaN.
struct scaled_value {
    std::uint64_t scaled = 0;
    double rounded = 0.0;
    bool valid = false;
};

template <int decimals> [[gnu::always_inline]] inline scaled_value scale_value(double value) {
    constexpr std::uint64_t power = powers_of_ten[decimals];
    // |value| < 2^53 / 10^D, so that round(|value| x 10^D) <= 2^53 (the infinities and NaN fail).
    constexpr double limit = 0x1p53 / static_cast<double>(power);
    if (!(std::fabs(value) < limit)) {
        return {};
    }
    // |value| = mantissa x 2^-shift exactly, and |value| x 10^D = (mantissa x 5^D) x 2^(D - shift),
    // whose product is exact in 64 bits for D up to 4 (mantissa < 2^53, 5^4 < 2^10) and in 128
    // beyond.
    using product_type = std::conditional_t<decimals <= 4, std::uint64_t, unsigned __int128>;
    constexpr int product_bits = decimals <= 4 ? 64 : 128;
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction_bits = bits & ((std::uint64_t{1} << 52) - 1);
    const std::uint64_t mantissa =
        biased == 0 ? fraction_bits : fraction_bits | (std::uint64_t{1} << 52);
    const product_type product = static_cast<product_type>(mantissa) * (power >> decimals);
    const int shift = 1075 - (biased == 0 ? 1 : biased) - decimals;
    std::uint64_t scaled = 0; // below the limit, so no shift reaches 2^53
    if (shift <= 0) {
        scaled = static_cast<std::uint64_t>(product << -shift);
    } else if (shift < product_bits) { // beyond, the product is below one half
        scaled = static_cast<std::uint64_t>(product >> shift);
        const product_type rest = product & ((product_type{1} << shift) - 1);
        const product_type half = product_type{1} << (shift - 1);
        if (rest > half || (rest == half && (scaled & 1) != 0)) {
            ++scaled;
        }
    }
    if (scaled >= std::uint64_t{1} << 53) {
        return {};
    }
    // Both numbers are exact, so the one division gives the correctly rounded value.
    const double magnitude =
        static_cast<double>(static_cast<std::int64_t>(scaled)) / static_cast<double>(power);
    return {scaled, std::signbit(value) ? -magnitude : magnitude, true};
}

// The decimals of a text that ends at `at` and whose decimals start at `decimals_start`, after
// trailing-zero suppression: "0" characters go while more than `min_decimals` remain.
template <int decimals>
[[gnu::always_inline]] inline char* drop_trailing_zeros(char* at, const char* decimals_start,
                                                        int min_decimals) {
    if (min_decimals < decimals) {
        const char* const kept = decimals_start + min_decimals;
        while (at > kept && at[-1] == '0') {
            --at;
        }
    }
    return at;
}

// The text of `value` with a code of `decimals` decimals, built in one pass from the digits of
// round(|value| x 10^D). Length 0, with nothing written, when scale_value is not valid:
// format_any does those. Sets at most `longest_exact_number` bytes at `first`; returns the text's
// length and the rounded value.
template <int decimals>
written_number format_exactly(char* const first, double value, std::int16_t code,
                              code_shape shape) {
    constexpr std::uint64_t power = powers_of_ten[decimals];
    const scaled_value v = scale_value<decimals>(value);
    if (!v.valid) {
        return {};
    }
    const std::uint64_t scaled = v.scaled;
    const double rounded = v.rounded;
    const std::uint64_t integer = scaled / power;
    const std::uint64_t fraction = scaled - integer * power;
    const bool negative = std::signbit(value);

    // A minus before a zero is never written; a positive code signs every number.
    char* at = first;
    const bool minus = negative && scaled != 0;
    const bool plus = !minus && code > 0;
    if (minus) {
        *at++ = '-';
    } else if (plus) {
        *at++ = '+';
    }
    // Leading zeros go after a "-", never after a "+"; only a zero integer part has one.
    const bool drop_integer = integer == 0 && shape.drop_leading_zeros && !plus;
    if (!drop_integer) {
        at = write_integer(at, integer, shape.min_integer_digits);
    }
    if (shape.keep_point) {
        *at++ = '.';
    }
    char* const decimals_start = at;
    at += decimals;
    write_fixed_digits<decimals>(at, static_cast<std::uint32_t>(fraction));
    at = drop_trailing_zeros<decimals>(at, decimals_start, shape.min_decimals);
    if (drop_integer && !shape.keep_point) {
        // The integer part's "0" went before its decimals: their leading zeros go too, as long
        // as a character remains.
        if (at == decimals_start) {
            *at++ = '0';
        } else {
            const char* digit = decimals_start;
            while (at - digit > 1 && *digit == '0') {
                ++digit;
            }
            const auto length = static_cast<std::size_t>(at - digit);
            std::memmove(decimals_start, digit, length);
            at = decimals_start + length;
        }
    }
    return {static_cast<std::size_t>(at - first), rounded};
}

// format_exactly for the codes that keep the point, write at least one integer digit and sign only
// negative numbers (those of most posts' coordinates): the same text with fewer decisions.
template <int decimals>
written_number format_point(char* const first, double value, std::int16_t /*code*/,
                            code_shape shape) {
    constexpr std::uint64_t power = powers_of_ten[decimals];
    const scaled_value v = scale_value<decimals>(value);
    if (!v.valid) {
        return {};
    }
    const std::uint64_t integer = v.scaled / power;
    const std::uint64_t fraction = v.scaled - integer * power;
    char* at = first;
    *at = '-'; // kept only before a number that is not zero
    at += std::signbit(value) && v.scaled != 0 ? 1 : 0;
    at = write_integer(at, integer, shape.min_integer_digits);
    *at++ = '.';
    char* const decimals_start = at;
    at += decimals;
    write_fixed_digits<decimals>(at, static_cast<std::uint32_t>(fraction));
    at = drop_trailing_zeros<decimals>(at, decimals_start, shape.min_decimals);
    return {static_cast<std::size_t>(at - first), v.rounded};
}

// format_exactly and format_point for each number of decimals D.
constexpr std::array<number_writer, 10> writers = {
    format_exactly<0>, format_exactly<1>, format_exactly<2>, format_exactly<3>, format_exactly<4>,
    format_exactly<5>, format_exactly<6>, format_exactly<7>, format_exactly<8>, format_exactly<9>};
constexpr std::array<number_writer, 10> point_writers = {
    format_point<0>, format_point<1>, format_point<2>, format_point<3>, format_point<4>,
    format_point<5>, format_point<6>, format_point<7>, format_point<8>, format_point<9>};

// Format code 0: a whole number below 2^31 in magnitude is its digits after a "-" when
// negative (never "-0"), and is its own rounded value; other values go to format_exactly<0>.
written_number format_code_zero(char* const first, double value, std::int16_t code,
                                code_shape shape) {
    if (value > -2147483648.0 && value < 2147483648.0) {
        const auto whole = static_cast<std::int32_t>(value);
        if (static_cast<double>(whole) == value) {
            char* at = first;
            std::uint32_t magnitude = static_cast<std::uint32_t>(whole);
            if (whole < 0) {
                *at++ = '-';
                magnitude = 0U - magnitude;
            }
            return {static_cast<std::size_t>(write_integer(at, magnitude, 1) - first), value};
        }
    }
    return format_exactly<0>(first, value, code, shape);
}

} // namespace

number_format select_number_format(std::int16_t code) {
    const int a = code < 0 ? -static_cast<int>(code) : code;
    const code_shape shape = code_shapes[static_cast<std::size_t>(a / 100)];
    const auto decimals = static_cast<std::size_t>(a % 10);
    if (code == 0) {
        return {code, format_code_zero, shape};
    }
    if (code < 0 && shape.keep_point && shape.min_integer_digits > 0) {
        return {code, point_writers[decimals], shape};
    }
    return {code, writers[decimals], shape};
}

namespace {

// The text of `value` with code `code` at `first` by format_exactly, which gives up (0) on the
// rare values that format_any does.
written_number format_exactly(char* first, double value, std::int16_t code) {
    const number_format format = select_number_format(code);
    return format.writer(first, value, code, format.shape);
}

} // namespace

formatted_number format_number(double value, std::int16_t code) {
    formatted_number n; // filled in place: the text is not copied on return
    const written_number exact = format_exactly(n.text.data(), value, code);
    n.length = exact.length;
    n.rounded = exact.rounded;
    if (n.length == 0) {
        format_any(n, value, code);
    }
    return n;
}

double nc_output::emit_number(double value, std::int16_t code) {
    return emit_number(value, select_number_format(code));
}

double nc_output::emit_formatted(double value, std::int16_t code) {
    const formatted_number n = format_number(value, code);
    emit_plain(n.view());
    return n.rounded;
}

summary_line format_summary(double cycle_time, double total_length) {
    summary_line line;
    const int written =
        std::snprintf(line.text.data(), line.text.size(), "Cycle time = %.3f, length = %.3f\n",
                      cycle_time, total_length);
    line.length =
        written < 0 ? 0 : std::min(static_cast<std::size_t>(written), line.text.size() - 1);
    return line;
}

} // namespace kelv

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
    std::memcpy(buffer.data() + used, text.data(), text.size());
    used += text.size();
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

} // namespace

formatted_number format_number(double value, std::int16_t code) {
    const int a = code < 0 ? -static_cast<int>(code) : code;
    const bool keep_point = a >= 10000 && a <= 19999;
    const std::size_t min_integer_digits = static_cast<std::size_t>((a / 1000) % 10);
    const std::size_t min_decimals = static_cast<std::size_t>((a / 100) % 10);
    const int decimals = a % 10;

    formatted_number n;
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
    return n;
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

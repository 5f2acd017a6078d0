/*
 * Parses a decimal in one pass, gathering its digits into one integer and counting those after the
 * point, so that exact_decimal needs a single division. A number too long for that is read again
 * from the text by from_chars.
 */
#include "vm/decimal_text.hpp"

#include <array>
#include <charconv>
#include <cstdint>

namespace kelv {
namespace {

double parse_slowly(std::string_view text) {
    double value = 0.0;
    const std::from_chars_result result =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    return result.ec == std::errc{} ? value : 0.0;
}

} // namespace

double parse_decimal(std::string_view text) {
    const char* at = text.data();
    const char* const end = at + text.size();
    const bool negative = at < end && *at == '-';
    at += negative ? 1 : 0;
    std::uint64_t mantissa = 0;
    std::size_t digits = 0;
    for (; at < end && *at >= '0' && *at <= '9'; ++at, ++digits) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*at - '0');
    }
    std::size_t decimals = 0;
    if (at < end && *at == '.') {
        for (++at; at < end && *at >= '0' && *at <= '9'; ++at, ++decimals) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*at - '0');
        }
    }
    double value = 0.0;
    // A long text may have wrapped the mantissa, but its digit count, leading zeros included, then
    // exceeds max_exact_digits and the mantissa is not used. "-12.345" gives 12345 with 5 digits
    // and 3 decimals, so -(12345 / 1000).
    return exact_decimal(mantissa, digits + decimals, decimals, negative, value)
               ? value
               : parse_slowly(text);
}

} // namespace kelv

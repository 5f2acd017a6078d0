#include "vm/decimal_text.hpp"

#include <array>
#include <charconv>
#include <cstdint>

namespace kelv {
namespace {

constexpr std::array<double, 23> powers_of_ten = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Up to this many digits the mantissa stays below 2^53, so it is exact as a double.
constexpr std::size_t max_exact_digits = 15;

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
    return exact_decimal(mantissa, digits + decimals, decimals, negative, value)
               ? value
               : parse_slowly(text);
}

bool exact_decimal(std::uint64_t mantissa, std::size_t digits, std::size_t decimals, bool negative,
                   double& value) {
    if (digits == 0) {
        value = 0.0;
        return true;
    }
    if (digits > max_exact_digits || decimals >= powers_of_ten.size()) {
        return false;
    }
    // Both operands are exact, so the one division rounds correctly.
    const double quotient = static_cast<double>(mantissa) / powers_of_ten[decimals];
    value = negative ? -quotient : quotient;
    return true;
}

} // namespace kelv

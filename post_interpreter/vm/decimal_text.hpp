// Conversion of plain decimal texts ("-12.345", ".5", "7.") to doubles, correctly rounded like
// the C library's strtod, with a fast path for the short numbers of tool paths and NC text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelv {

inline constexpr std::array<double, 23> exact_powers_of_ten = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Up to this many digits the mantissa stays below 2^53, so it is exact as a double.
inline constexpr std::size_t max_exact_digits = 15;

// The value of a decimal whose `digits` digits, `decimals` of them after the point, make
// `mantissa`, as parse_decimal gives it: false when the number is too long for the one exact
// division (parse the text then). A number of no digits is 0.0.
inline bool exact_decimal(std::uint64_t mantissa, std::size_t digits, std::size_t decimals,
                          bool negative, double& value) {
    if (digits == 0) {
        value = 0.0;
        return true;
    }
    if (digits > max_exact_digits || decimals >= exact_powers_of_ten.size()) {
        return false;
    }
    // Both operands are exact, so the one division rounds correctly.
    const double quotient = static_cast<double>(mantissa) / exact_powers_of_ten[decimals];
    value = negative ? -quotient : quotient;
    return true;
}

// The value of the longest leading "[-]digits[.digits]" of `text`; 0.0 when it holds no digit.
double parse_decimal(std::string_view text);

} // namespace kelv

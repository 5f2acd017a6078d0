// Conversion of plain decimal texts ("-12.345", ".5", "7.") to doubles, correctly rounded like
// the C library's strtod, with a fast path for the short numbers of tool paths and NC text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelv {

// The value of a decimal whose `digits` digits, `decimals` of them after the point, make
// `mantissa`, as parse_decimal gives it: false when the number is too long for the one exact
// division (parse the text then). A number of no digits is 0.0.
bool exact_decimal(std::uint64_t mantissa, std::size_t digits, std::size_t decimals, bool negative,
                   double& value);

// The value of the longest leading "[-]digits[.digits]" of `text`; 0.0 when it holds no digit.
double parse_decimal(std::string_view text);

} // namespace kelv

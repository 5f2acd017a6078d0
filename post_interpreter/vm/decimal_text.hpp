// Conversion of plain decimal texts ("-12.345", ".5", "7.") to doubles, correctly rounded like
// the C library's strtod, with a fast path for the short numbers of tool paths and NC text.
#pragma once

#include <string_view>

namespace kelv {

// The value of the longest leading "[-]digits[.digits]" of `text`; 0.0 when it holds no digit.
double parse_decimal(std::string_view text);

} // namespace kelv

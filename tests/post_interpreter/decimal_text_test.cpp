#include "vm/decimal_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// Every text made of digits, "-" and "." converts as strtod converts it (0.0 without digits).
TEST(DecimalText, ValuesAreThoseOfStrtod) {
    std::mt19937_64 random(7);
    const std::string alphabet = "0123456789012345678901234567890123456789-.";
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(1, 30);
    for (int i = 0; i < 50000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n) {
            text.push_back(alphabet[pick(random)]);
        }
        char* end = nullptr;
        double expected = std::strtod(text.c_str(), &end);
        if (end == text.c_str()) {
            expected = 0.0; // no number: +0.0 (the C runtime of Windows gives -0.0 after a "-")
        }
        const double value = kelv::parse_decimal(text);
        ASSERT_EQ(value, expected) << text;
        ASSERT_EQ(std::signbit(value), std::signbit(expected)) << text;
    }
    EXPECT_EQ(kelv::parse_decimal("-.5"), -0.5);
    EXPECT_EQ(kelv::parse_decimal("1.5-2"), 1.5);
    EXPECT_EQ(kelv::parse_decimal("12345678901234567890.25"), 12345678901234567890.25);
}

} // namespace

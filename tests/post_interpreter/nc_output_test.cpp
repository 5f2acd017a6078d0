#include "memory_platform.hpp"
#include "test_support.hpp"
#include "vm/nc_output.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct format_case {
    int code;
    double value;
    const char* text;
};

TEST(NumberFormat, WritesEachCodeAsItsDigitsSelect) {
    const format_case cases[] = {
        {-11134, 12.5, "12.5"},
        {-11134, 3, "3.0"},
        {-11134, 0.25, "0.25"},
        {-11134, -0.00001, "0.0"},
        {-11134, 12.34567, "12.3457"},
        {-11134, -7.125, "-7.125"},
        {11134, 12.5, "+12.5"},
        {11134, -0.00001, "+0.0"},
        {-1004, 1.5, "15"},
        {-1004, 0.25, "025"},
        {-1004, 2, "2"},
        {3434, 1.5, "+0015000"},
        {-10004, -0.5, "-.5"},
        {10004, 0.5, "+0.5"},
        {0, 12.4, "12"},
        {0, 0.4, "0"},
        {-10004, 0.0, "."},
        {-13004, 1.5, "001.5"},
        {-20004, 0.5, "05"},
        {-12204, 1.23456, "01.2346"},
        {-11234, 1.5, "1.50"},
        {-10009, 2.0, "2."},
        {-1004, -0.5, "-05"},
    };
    for (const format_case& c : cases) {
        const kelv::formatted_number n =
            kelv::format_number(c.value, static_cast<std::int16_t>(c.code));
        EXPECT_EQ(n.view(), c.text) << "code " << c.code << " value " << c.value;
    }
}

TEST(NumberFormat, RoundedValueIsTheNumberAtItsDecimals) {
    EXPECT_DOUBLE_EQ(kelv::format_number(12.34567, -11134).rounded, 12.3457);
    EXPECT_DOUBLE_EQ(kelv::format_number(12.4, 0).rounded, 12.0);
    EXPECT_DOUBLE_EQ(kelv::format_number(-0.00001, 11134).rounded, 0.0);
}

TEST(NumberFormat, NonFiniteValuesStayWithinTheBuffer) {
    EXPECT_EQ(kelv::format_number(INFINITY, -11134).view(), "inf");
    EXPECT_EQ(kelv::format_number(-1e308, -10009).view().size(), 311u);
}

TEST(Summary, ShowsCycleTimeAndLengthWithThreeDecimals) {
    EXPECT_EQ(kelv::format_summary(0.09, 27).view(), "Cycle time = 0.090, length = 27.000\n");
}

// A text of up to 400 characters edited in place.
struct edited_text {
    std::array<char, 400> text{};
    std::size_t length = 0;
    std::string_view view() const { return {text.data(), length}; }
    void insert(std::size_t at, char c) {
        std::memmove(&text[at + 1], &text[at], length - at);
        text[at] = c;
        ++length;
    }
    void erase(std::size_t at) {
        std::memmove(&text[at], &text[at + 1], length - at - 1);
        --length;
    }
};

// What the steps of format code `code` make of `printed`, printf's "%#.*f" text of a value with
// the code's decimals, whose value is `rounded`: the sign, the trailing zeros, the integer
// digits and the point, edited one character at a time.
edited_text edit_as_code(std::string_view printed, double rounded, int code) {
    const int a = std::abs(code);
    const std::size_t min_integer_digits = static_cast<std::size_t>(a / 1000 % 10);
    const std::size_t min_decimals = static_cast<std::size_t>(a / 100 % 10);
    const std::size_t decimals = static_cast<std::size_t>(a % 10);
    edited_text e;
    std::memcpy(e.text.data(), printed.data(), printed.size());
    e.length = printed.size();
    if (code > 0 && e.text[0] != '-') {
        e.insert(0, '+'); // "%#+.*f"
    }
    if (rounded == 0.0 && e.text[0] == '-') {
        if (code > 0) {
            e.text[0] = '+';
        } else {
            e.erase(0);
        }
    }
    std::size_t point = e.view().find('.');
    if (min_decimals < decimals) {
        while (e.length - point - 1 > min_decimals && e.text[e.length - 1] == '0') {
            --e.length;
        }
    }
    const std::size_t sign = e.text[0] == '+' || e.text[0] == '-' ? 1 : 0;
    while (point - sign < min_integer_digits) {
        e.insert(sign, '0');
        ++point;
    }
    if (a < 10000 || a > 19999) {
        e.erase(point);
    }
    if (a <= 19999 && min_integer_digits == 0) {
        const std::size_t start = e.text[0] == '-' ? 1 : 0;
        while (e.length > start + 1 && e.text[start] == '0') {
            e.erase(start);
        }
    }
    return e;
}

// The shapes of format code with `decimals` decimals: printf's text as it is (T = D, L = 1) with
// either sign rule; T = 1; leading zeros removed (L = 0) with the point kept, with either sign
// rule, and with no point; L = 1 and no point; three leading zeros, T = 4 and every number
// signed; no point from 20000 on; L = 9 and T = 9.
std::vector<int> code_shapes(int decimals) {
    const int d = decimals;
    return {-(11000 + 101 * d), 11000 + 101 * d, -(11100 + d), -(10000 + d), 10000 + d, -d,
            -(1000 + d),        3400 + d,        -(20000 + d), -(19900 + d)};
}

// `value` with each code of `codes` (all with `decimals` decimals) is written as printf's text
// edited by the code's steps, and its rounded value is the value of printf's text (the sign of
// a zero included).
void expect_as_printf(double value, int decimals, const std::vector<int>& codes) {
    std::array<char, 400> printed{};
    const int length = std::snprintf(printed.data(), printed.size(), "%#.*f", decimals, value);
    ASSERT_GT(length, 0);
    const std::string_view text(printed.data(), static_cast<std::size_t>(length));
    const double rounded = std::strtod(printed.data(), nullptr);
    for (const int code : codes) {
        const kelv::formatted_number n =
            kelv::format_number(value, static_cast<std::int16_t>(code));
        const edited_text expected = edit_as_code(text, rounded, code);
        ASSERT_EQ(n.view(), expected.view()) << std::hexfloat << value << std::defaultfloat << " ("
                                             << text << ") with code " << code;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(n.rounded), std::bit_cast<std::uint64_t>(rounded))
            << n.rounded << " for " << text << " with code " << code;
    }
}

TEST(NumberFormat, DigitsAreThoseOfPrintf) {
    std::array<std::vector<int>, 10> codes;
    for (int decimals = 0; decimals < 10; ++decimals) {
        codes[static_cast<std::size_t>(decimals)] = code_shapes(decimals);
    }
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-12, 40);
    std::uniform_int_distribution<std::int64_t> digits(-99999999, 99999999);
    std::uniform_int_distribution<int> scale(0, 10);
    // Finite doubles from the subnormals to 2^70, around the 2^53 beyond which the integer part
    // or the scaled value stop being exact in a double.
    std::uniform_int_distribution<std::uint64_t> bits(0, (std::uint64_t{1023 + 70} << 52) - 1);
    for (int i = 0; i < 300000; ++i) {
        double value = 0.0;
        switch (i % 4) {
        case 0: // magnitudes from 1e-12 to 1e40
            value = mantissa(random) * std::pow(10.0, exponent(random));
            break;
        case 1: // short decimals as tool paths hold them, many one half of a last digit away
            value = static_cast<double>(digits(random)) / std::pow(10.0, scale(random));
            break;
        case 2: // any bit pattern below 2^70, either sign
            value = std::bit_cast<double>(bits(random) | (random() & (std::uint64_t{1} << 63)));
            break;
        default: // small integers, their halves and their negative zeros
            value = static_cast<double>(digits(random) % 2000) / 2.0 * (i % 8 == 3 ? 1 : 1e-300);
            break;
        }
        const int decimals = static_cast<int>(random() % 10);
        expect_as_printf(value, decimals, codes[static_cast<std::size_t>(decimals)]);
        if (HasFailure()) {
            return;
        }
    }
    // Binary fractions whose last kept digit is followed by exactly one half: ties go to even.
    for (int denominator_bits = 1; denominator_bits <= 12; ++denominator_bits) {
        for (int numerator = -1001; numerator <= 1001; numerator += 2) {
            const double value = std::ldexp(numerator, -denominator_bits);
            for (int decimals = 0; decimals < 10; ++decimals) {
                expect_as_printf(value, decimals, codes[static_cast<std::size_t>(decimals)]);
            }
        }
    }
}

class NcFile : public ::testing::Test {
  protected:
    kelv_test::memory_platform os;
    std::unique_ptr<kelv::byte_sink> sink;
    kelv::nc_output nc;

    void SetUp() override {
        int error = 0;
        sink = os.create_output("OUT.nc2", error);
        nc.attach(*sink);
    }
};

TEST_F(NcFile, BracketRuleAndTextModeLineEnds) {
    nc.emit_text("G01[X");
    nc.emit_text("M30]");
    nc.write_raw("[raw]\n");
    EXPECT_TRUE(nc.close());
    EXPECT_EQ(os.files["OUT.nc2"], "G01 XM30\r\n[raw]\r\n");
}

TEST_F(NcFile, NumbersGoOutAsFormatNumberWritesThem) {
    // Values of every size and sign, the ones formatted apart (2^52 and above, the infinities)
    // among them, with codes of every shape; enough of them to cross several buffer flushes.
    std::mt19937_64 random(52);
    const std::int16_t codes[] = {0, -11103, -11134, 11134, -1004, 3434, 19, -9999, 32767};
    std::string expected;
    for (int i = 0; i < 20'000; ++i) {
        double value = std::bit_cast<double>(random());
        if (i % 10 != 0) {
            value = static_cast<double>(static_cast<std::int64_t>(random() % 2'000'000'001) -
                                        1'000'000'000) /
                    1000.0;
        }
        if (i % 1000 == 1) {
            value = 0x1p60 + 3.0 * i;
        }
        const std::int16_t code = codes[static_cast<std::size_t>(i) % std::size(codes)];
        const kelv::formatted_number n = kelv::format_number(value, code);
        const double rounded = nc.emit_number(value, code);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(rounded), std::bit_cast<std::uint64_t>(n.rounded))
            << value << " code " << code;
        expected += n.view();
        expected += ' ';
        nc.emit_text(" ");
    }
    EXPECT_TRUE(nc.close());
    ASSERT_LT(expected.size(), kelv_test::memory_platform::output_limit);
    EXPECT_EQ(os.files["OUT.nc2"], expected);
    EXPECT_GT(os.faults.calls(kelv_test::file_call::write), 3);
}

// Every format code that writes differently (each hundreds value of a, each number of
// decimals, either sign; the tens digit, which selects nothing, varied) on values at the edges
// of the writers' paths: zeros of both signs, ties at one half of a last digit, values that
// round up into the next integer digit, the integer digits from 4 to 5, 8 to 9 and up to 2^53,
// where the exact writers hand over to the general one, and far beyond. Each text is printf's,
// edited by the code's steps, with printf's rounded value, and emit_number writes the same text
// with the format selected once.
TEST_F(NcFile, EveryCodeWritesPrintfsTextAtThePathsEdges) {
    const double edges[] = {0.0,
                            -0.0,
                            0.5,
                            -0.5,
                            1.5,
                            2.5,
                            0.125,
                            -0.375,
                            0.0625,
                            0.00049999999999999999,
                            -0.00001,
                            1.0 / 3.0,
                            94.411,
                            -52.886,
                            0.9999999995,
                            -9.9999999999,
                            9999.9995,
                            99999999.5,
                            -12345678.25,
                            123456789.125,
                            1e14,
                            -1e14 - 0.5,
                            0x1p52 - 0.5,
                            0x1p52,
                            0x1p53 - 1.0,
                            0x1p53,
                            -0x1p60,
                            1e22,
                            4.9406564584124654e-324,
                            -2.2250738585072014e-308};
    for (int hundreds = 0; hundreds < 328; ++hundreds) {
        for (int decimals = 0; decimals < 10; ++decimals) {
            const int a = hundreds * 100 + (hundreds + decimals) % 10 * 10 + decimals;
            for (const int code : {a, -a}) {
                if (code > 32767 || code < -32768 || (a == 0 && code < 0)) {
                    continue;
                }
                for (const double value : edges) {
                    std::array<char, 400> printed{};
                    const int length =
                        std::snprintf(printed.data(), printed.size(), "%#.*f", decimals, value);
                    ASSERT_GT(length, 0);
                    const double rounded = std::strtod(printed.data(), nullptr);
                    const edited_text want = edit_as_code(
                        {printed.data(), static_cast<std::size_t>(length)}, rounded, code);
                    const kelv::formatted_number n =
                        kelv::format_number(value, static_cast<std::int16_t>(code));
                    ASSERT_EQ(n.view(), want.view()) << value << " with code " << code;
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(n.rounded),
                              std::bit_cast<std::uint64_t>(rounded))
                        << value << " with code " << code;
                    // The text is what the buffer gained, or all it holds after a flush.
                    const std::size_t before = nc.pending().size();
                    const double emitted = nc.emit_number(
                        value, kelv::select_number_format(static_cast<std::int16_t>(code)));
                    const std::string_view pending = nc.pending();
                    ASSERT_EQ(pending.size() > before ? pending.substr(before) : pending,
                              want.view())
                        << value << " with code " << code;
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(emitted),
                              std::bit_cast<std::uint64_t>(rounded))
                        << value << " with code " << code;
                }
            }
        }
    }
    EXPECT_TRUE(nc.close());
    EXPECT_GT(os.faults.calls(kelv_test::file_call::write), 10); // the flushes were crossed
}

TEST_F(NcFile, WritesInLargeBlocks) {
    for (int i = 0; i < 10000; ++i) {
        nc.emit_text("X1.0]");
    }
    EXPECT_TRUE(nc.close());
    EXPECT_EQ(os.files["OUT.nc2"].size(), 60000u);
    EXPECT_LT(os.faults.calls(kelv_test::file_call::write), 20);
}

// Every write of a longer output fails in turn, once or from then on (a full disk), until the
// output is written without a fault: each failure is remembered, and only its block is lost.
TEST(NcFileFaults, EveryFailedWriteIsRemembered) {
    const auto write_output = [](kelv_test::memory_platform& os) {
        int error = 0;
        const std::unique_ptr<kelv::byte_sink> sink = os.create_output("OUT.nc2", error);
        kelv::nc_output nc(*sink);
        for (int i = 0; i < 30000; ++i) { // several 64 KiB blocks
            nc.emit_text("N");
            const std::string number = std::to_string(i);
            nc.emit_text(number);
            nc.emit_text(" X1.0]");
        }
        const bool closed = nc.close();
        EXPECT_EQ(closed, !nc.write_failed());
        return closed;
    };
    kelv_test::memory_platform clean;
    ASSERT_TRUE(write_output(clean));
    const std::string& full = clean.files["OUT.nc2"];
    const int writes = clean.faults.calls(kelv_test::file_call::write);
    ASSERT_GT(writes, 3);

    for (const auto mode : {kelv_test::fault_mode::once, kelv_test::fault_mode::persistent}) {
        int n = 1;
        for (;; ++n) {
            kelv_test::memory_platform os;
            os.faults.arm({kelv_test::file_call::write}, n, mode);
            const bool closed = write_output(os);
            const std::string& file = os.files["OUT.nc2"];
            if (os.faults.hits() == 0) {
                EXPECT_TRUE(closed);
                EXPECT_EQ(file, full);
                break;
            }
            EXPECT_FALSE(closed) << "write " << n;
            ASSERT_LT(file.size(), full.size());
            // The output is the full text with one piece (persistent: its end) missing.
            std::size_t same = 0;
            while (file[same] == full[same]) {
                ++same;
            }
            EXPECT_TRUE(full.ends_with(file.substr(same))) << "write " << n;
            if (mode == kelv_test::fault_mode::persistent) {
                EXPECT_EQ(same, file.size());
            }
        }
        EXPECT_EQ(n - 1, writes);
    }
}

} // namespace

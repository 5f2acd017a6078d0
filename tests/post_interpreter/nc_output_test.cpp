#include "memory_platform.hpp"
#include "test_support.hpp"
#include "vm/nc_output.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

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

// With L = 1 and T = D nothing is edited: the text is exactly printf's "%#.*f" (or "%#+.*f"
// for a positive code), whatever the magnitude and the number of decimals.
void expect_printf_digits(double value, int decimals, bool plus) {
    std::array<char, 400> expected{};
    std::snprintf(expected.data(), expected.size(), plus ? "%#+.*f" : "%#.*f", decimals, value);
    if (std::strtod(expected.data(), nullptr) == 0.0) {
        return; // a rounded zero loses its minus sign
    }
    const int code = 11000 + 101 * decimals;
    const kelv::formatted_number n =
        kelv::format_number(value, static_cast<std::int16_t>(plus ? code : -code));
    ASSERT_EQ(n.view(), expected.data()) << value << " with " << decimals << " decimals";
    ASSERT_EQ(n.rounded, std::strtod(expected.data(), nullptr));
}

TEST(NumberFormat, DigitsAreThoseOfPrintf) {
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-12, 40);
    for (int i = 0; i < 20000; ++i) {
        const double value = mantissa(random) * std::pow(10.0, exponent(random));
        expect_printf_digits(value, i % 10, i % 3 == 0);
    }
    // Binary fractions whose last kept digit is followed by exactly one half: ties go to even.
    for (int denominator_bits = 1; denominator_bits <= 12; ++denominator_bits) {
        for (int numerator = -4001; numerator <= 4001; numerator += 2) {
            const double value = std::ldexp(numerator, -denominator_bits);
            for (int decimals = 0; decimals < 10; ++decimals) {
                expect_printf_digits(value, decimals, numerator % 3 == 0);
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
        for (int i = 0; i < 5000; ++i) {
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

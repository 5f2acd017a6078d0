// Number and text conversions.
#include "text/conversions.hpp"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace zebu;

namespace {

// Checks the conversions between bytes and numbers, and between plain characters and "#" codes,
// against tables of input and expected result. The parsers take a 1-based position and move it to
// the first byte they did not use, so their cases state an end position beside the value. The
// formatters write into a caller's buffer and set a length. Reals and character codes are also
// sent through both directions, where the text has to read back to the same bits or bytes.
std::string as_string(Bytes bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(Conversions, ParseInteger) {
    struct Case {
        std::string text;
        int start;
        std::int32_t value;
        int end;
    };
    // A leading comma and blanks are skipped: ", -42X" stops at position 6, the X. A tab is not
    // skipped, so "\t5" gives 0 and leaves the position at 1. 4294967297 is 2^32 + 1 and wraps to
    // 1.
    const std::vector<Case> cases = {
        {", -42X", 1, -42, 6}, {"+7", 1, 7, 3},     {"\t5", 1, 0, 1},         {"   ", 1, 0, 4},
        {"-", 1, 0, 2},        {"12 34", 3, 34, 6}, {"4294967297", 1, 1, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int position = c.start;
        std::int32_t value = -1;
        parse_integer(text_of(c.text), position, value);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(position, c.end);
    }
    int position = 1;
    // The result keeps the low 16 bits: 65537 gives 1 and 40000 gives -25536.
    std::int16_t value = 0;
    parse_short(text_of("65537"), position, value);
    EXPECT_EQ(value, 1);
    position = 1;
    parse_short(text_of("40000"), position, value);
    EXPECT_EQ(value, 40000 - 65536);
}

TEST(Conversions, ParseReal) {
    struct Case {
        std::string text;
        float value;
        int end;
    };
    // Unlike the integer parser, this one skips a tab. An exponent letter without digits is still
    // used up, so "-2e" ends at 4, behind the e.
    const std::vector<Case> cases = {
        {"1.5E2", 150.0F, 6},       {".5", 0.5F, 3}, {"-2e", -2.0F, 4}, {"1,5", 1.0F, 2},
        {"\t 2.25e-1", 0.225F, 10}, {"", 0.0F, 1},   {"3.", 3.0F, 3},   {"+1e+1x", 10.0F, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int position = 1;
        // No case expects this start value, so the empty text shows that 0 is really written.
        float value = -99.0F;
        parse_real(text_of(c.text), position, value);
        EXPECT_FLOAT_EQ(value, c.value);
        EXPECT_EQ(position, c.end);
    }
}

// The text format_real gives for the value, or "none".
std::string real_text(float value, int decimals, int width) {
    std::array<std::uint8_t, 64> text{};
    int length = 0;
    return format_real(value, decimals, width, text, length)
               ? as_string(Bytes(text).first(static_cast<std::size_t>(length)))
               : "none";
}

float read_real(const std::string& text) {
    int position = 1;
    float value = 0;
    parse_real(text_of(text), position, value);
    return value;
}

// The dumps' reals: the fixed decimals where they read back within the columns, else the
// fewest decimals that do, else a mantissa and exponent when shorter.
TEST(Conversions, FormatReal) {
    struct Case {
        float value;
        int decimals;
        int width;
        std::string text;
    };
    // 99999.5 with 3 decimals would take 9 columns where 8 are given, so the decimals shrink to
    // one. -1234.5677 takes 10 columns all the same: the width steers the choice of text but does
    // not bound its length.
    const std::vector<Case> cases = {
        {1.5F, 6, 16, "1.500000"},
        {-0.0F, 6, 16, "-0.000000"},
        {1023, 3, 8, "1023.000"},
        // 3585.354980 reads back as 3585.354736.
        {3585.355F, 6, 16, "3585.355"},
        {0.1234567F, 6, 16, "0.1234567"}, // more decimals than 6
        {99999.5F, 3, 8, "99999.5"},      // fewer decimals, within the columns
        {10000, 3, 8, "10000"},
        {-1234.5678F, 3, 8, "-1234.5677"}, // wider than the columns
        {1e12F, 6, 16, "999999995904"},
        {1e20F, 6, 16, "1e20"},
        {-1.5e-30F, 6, 16, "-1.5e-30"},
        {std::bit_cast<float>(0x5E512323U), 6, 16, "376748200e10"}, // only a 9-digit mantissa
        {std::numeric_limits<float>::infinity(), 6, 16, "none"},
        {std::numeric_limits<float>::quiet_NaN(), 3, 8, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = real_text(c.value, c.decimals, c.width);
        EXPECT_EQ(text, c.text);
        if (c.text != "none") {
            // Compared as bits, since == would let 0.0 pass for -0.0.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(read_real(text)),
                      std::bit_cast<std::uint32_t>(c.value));
        }
    }
    // The parser lands on the neighbouring float: between 2048 and 4096 floats lie 2^-12 apart,
    // about 0.000244, which is the difference between the two numbers here.
    EXPECT_EQ(read_real("3585.354980"), 3585.354736F); // why the search is needed

    // Values with 1 to 3 decimals as definitions give them all read back; of any finite value
    // the text reads back, or there is none (a few in a thousand that no text tried reaches
    // through the accumulating parser: the dump writes asterisks, refused when read back).
    std::mt19937 random(20240611);
    for (int i = 0; i < 20000; ++i) {
        // One value in twenty is a random bit pattern; the others are 0 to 10000000 divided by 10,
        // 100 or 1000, so a draw of 1234567 at i = 1 gives 12345.67.
        const bool any = i % 20 == 0;
        const float value =
            any ? std::bit_cast<float>(static_cast<std::uint32_t>(random()))
                : static_cast<float>(random() % 10000001) / static_cast<float>(i % 3 == 0   ? 10
                                                                               : i % 3 == 1 ? 100
                                                                                            : 1000);
        if (!std::isfinite(value)) {
            continue;
        }
        for (const auto& [decimals, width] : {std::pair{6, 16}, std::pair{3, 8}}) {
            const std::string text = real_text(value, decimals, width);
            // Only the random bit patterns are excused; a value with 1 to 3 decimals that gets no
            // text goes on to the comparison.
            if (any && text == "none") {
                continue;
            }
            ASSERT_EQ(std::bit_cast<std::uint32_t>(read_real(text)),
                      std::bit_cast<std::uint32_t>(value))
                << text;
        }
    }
}

TEST(Conversions, FormatInteger) {
    struct Case {
        std::int32_t value;
        int width;
        std::string text;
    };
    // A positive width pads on the left, a negative one on the right, and 0 adds nothing. A number
    // wider than the width keeps its leading characters, so 12345 in 3 columns gives "123".
    const std::vector<Case> cases = {
        {-7, 4, "  -7"}, {-7, -4, "-7  "},      {-7, 1, "-"},
        {0, 0, "0"},     {-32768, 0, "-32768"}, {12345, 3, "123"},
    };
    for (const Case& c : cases) {
        std::array<std::uint8_t, 20> out{};
        int length = 0;
        format_integer(c.value, c.width, out, length);
        EXPECT_EQ(as_string(first_bytes(out, length)), c.text) << c.value << " width " << c.width;
    }
    std::array<std::uint8_t, 3> small{};
    int length = 0;
    // The padded text needs 6 bytes and the buffer has 3, so the buffer is filled with "#"
    // although the digit alone would fit.
    format_integer(5, 6, small, length);
    EXPECT_EQ(as_string(first_bytes(small, length)), "###");
    std::array<std::uint8_t, 20> out{};
    // In contrast to format_integer, a number of 7 digits is not cut to the 6 columns.
    format_number(1234567, 6, out, length);
    EXPECT_EQ(as_string(first_bytes(out, length)), "1234567");
    format_number(12, 6, out, length);
    EXPECT_EQ(as_string(first_bytes(out, length)), "    12");
}

TEST(Conversions, CharacterCodes) {
    // The closing "#" may be missing, as in "A#7B". 300 does not wrap to its low byte 44 but gives
    // a NUL, while -1 gives byte 255. Expected texts holding a NUL need an explicit length.
    const std::vector<std::pair<std::string, std::string>> expansions = {
        {"A#13#B", "A\rB"},
        {"A#7B", "A\aB"},
        {"##", "#"},
        {"#300#", std::string(1, '\0')},
        {"#", std::string(1, '\0')},
        {"x#-1#", "x\xFF"},
        {"#X", std::string("\0X", 2)},
    };
    for (const auto& [text, expected] : expansions) {
        SCOPED_TRACE(text);
        std::vector<std::uint8_t> buffer(text.begin(), text.end());
        int length = static_cast<int>(buffer.size());
        // Expansion works in place and shortens the length: "A#13#B" goes from 6 bytes to 3.
        expand_char_codes(buffer, length);
        EXPECT_EQ(as_string(first_bytes(buffer, length)), expected);
    }
    const std::vector<std::pair<std::string, std::string>> encodings = {
        {"A\rB", "A#13#B"},        {"\xC8", "#200#"},     {"\x7F", "\x7F"},
        {"\x9E\x9F", "\x9E#159#"}, {"No. #1", "No. ##1"}, // a "#" of the text must not read back as
                                                          // a code
    };
    for (const auto& [text, expected] : encodings) {
        std::array<std::uint8_t, 20> out{};
        int length = 0;
        encode_char_codes(text_of(text), out, 16, length);
        EXPECT_EQ(as_string(first_bytes(out, length)), expected);
        // And back.
        expand_char_codes(out, length);
        EXPECT_EQ(as_string(first_bytes(out, length)), text);
    }
    // The capacity is tested before each source byte; the destination is never overrun.
    std::array<std::uint8_t, 6> out{};
    int length = 0;
    // At the byte 1 the length is 2, below the capacity 3, so its whole code is written and the
    // length becomes 5; the byte 2 then finds the capacity used up.
    encode_char_codes(text_of("ab\x01\x02"), out, 3, length);
    EXPECT_EQ(as_string(first_bytes(out, length)), "ab#1#");
    // Here the capacity would admit the code, but 4 + 3 bytes do not fit the 6 of the buffer, so
    // the code is left out whole.
    encode_char_codes(text_of("abcd\x01"), out, 6, length);
    EXPECT_EQ(as_string(first_bytes(out, length)), "abcd");
}

TEST(Conversions, SmallHelpers) {
    // Only blanks are trimmed; the tab at position 4 counts as text.
    EXPECT_EQ(trimmed_length(text_of("ab \t  ")), 4);
    EXPECT_EQ(trimmed_length(text_of("   ")), 0);

    std::string text = "a-b--c";
    int length = static_cast<int>(text.size());
    remove_char(Byte_buffer(reinterpret_cast<std::uint8_t*>(text.data()), text.size()), '-',
                length);
    EXPECT_EQ(text.substr(0, static_cast<std::size_t>(length)), "abc");

    std::array<std::uint8_t, 2> bits{0, 0};
    // Bits count from 1 at the top of the first byte: bit 10 is the second bit of the second byte,
    // 64. A nonzero value such as -1 sets the bit, 0 clears it.
    set_bit(bits, 10, 1);
    EXPECT_EQ(bits, (std::array<std::uint8_t, 2>{0, 64}));
    set_bit(bits, 1, -1);
    set_bit(bits, 10, 0);
    EXPECT_EQ(bits, (std::array<std::uint8_t, 2>{128, 0}));
    set_bit(bits, 17, 1); // beyond the bytes: nothing changes
    set_bit(bits, 0, 1);
    EXPECT_EQ(bits, (std::array<std::uint8_t, 2>{128, 0}));

    int flag = -1;
    // A difference equal to the tolerance is accepted: 4 and 6 differ by 2 and give 0, 2 and -1
    // differ by 3 and give 1.
    differs_beyond({1, 2, 3, 4}, {1, 2, 3, 6}, 2, flag);
    EXPECT_EQ(flag, 0);
    differs_beyond({1, 2, 3, 4}, {1, -1, 3, 4}, 2, flag);
    EXPECT_EQ(flag, 1);
}

} // namespace

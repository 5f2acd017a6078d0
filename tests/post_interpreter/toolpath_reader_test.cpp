#include "job/toolpath_reader.hpp"
#include "memory_platform.hpp"
#include "vm/decimal_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// A number token as tool paths hold them, and the odd ones: signs and points in the middle,
// leading zeros, more digits than one exact division takes, longer than a token is kept.
std::string random_number(std::mt19937& random) {
    std::string text;
    if (random() % 3 == 0) {
        text += '-';
    }
    const auto digits = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            text += static_cast<char>('0' + random() % 10);
        }
    };
    const unsigned shape = random() % 40;
    if (shape == 0) {
        digits(130); // past the token's capacity
    } else if (shape < 4) {
        digits(random() % 25); // up to 25 digits, no point
    } else {
        digits(random() % 5);
        text += '.';
        digits(random() % (shape < 8 ? 22 : 6));
    }
    if (random() % 10 == 0) {
        text += random() % 2 == 0 ? "." : "-"; // a second point or a sign: the rest is ignored
        digits(random() % 4);
    }
    return text.empty() ? "0" : text;
}

// The integer fields' conversion: the leading integer part, when it fits 16 bits.
std::optional<std::int16_t> expected_integer(const std::string& text) {
    std::size_t at = text.starts_with('-') ? 1 : 0;
    const bool negative = at == 1;
    while (at < text.size() && text[at] == '0') {
        ++at;
    }
    std::string digits;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        digits += text[at];
    }
    if (digits.size() > 5) {
        return std::nullopt;
    }
    const int value = (digits.empty() ? 0 : std::stoi(digits)) * (negative ? -1 : 1);
    if (value < -32768 || value > 32767) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(value);
}

struct read_run {
    std::vector<kelv::block_fields> blocks;
    std::string console;
};

read_run read_all(const std::string& bytes, std::size_t piece) {
    kelv_test::memory_platform os;
    kelv_test::memory_source file(bytes, piece);
    kelv::toolpath_reader reader(file);
    const double toler_min = 0.0005;
    const kelv::block_settings settings{os, "T.nc2", toler_min};
    read_run run;
    kelv::block_fields fields;
    while (reader.read_block(fields, settings)) {
        run.blocks.push_back(fields);
    }
    run.console = os.console;
    return run;
}

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(ToolpathReader, FieldValuesAreThoseOfTheTextsConversionsWhereverTheBufferEnds) {
    std::mt19937 random(2026);
    std::string bytes;
    std::vector<std::string> xs;
    std::vector<std::string> ms;
    // The edges of the conversions, among the random numbers.
    const std::vector<std::string> edges = {"32767",
                                            "32768",
                                            "-32768",
                                            "-32769",
                                            "0000000000000000000000032767",
                                            "-000000000000000000000032768",
                                            "000000000000000000032768",
                                            "18446744073709551617",
                                            "-",
                                            ".",
                                            "-.",
                                            "1.2.3",
                                            "--5",
                                            "5-",
                                            "123456789012345",
                                            "1234567890123456",
                                            "123456789012345.6",
                                            "0.0000000000000000000001",
                                            ".00000000000000000000001",
                                            "9007199254740993",
                                            "-0",
                                            "-0.0"};
    for (int block = 0; block < 20'000; ++block) {
        const bool edge = block % 7 == 0;
        xs.push_back(edge ? edges[(block / 7) % edges.size()] : random_number(random));
        ms.push_back(edge ? edges[(block / 7 + 3) % edges.size()] : random_number(random));
        bytes += "G1 X" + xs.back() + " M" + ms.back() + (block % 3 == 0 ? "\r\n" : "\n");
    }
    // Pieces of 7 bytes put nearly every number across a refill, pieces of 4096 a few, one
    // piece of all bytes none.
    const read_run whole = read_all(bytes, bytes.size());
    ASSERT_EQ(whole.blocks.size(), xs.size());
    double x = 0.0;
    std::int16_t m = 0;
    std::size_t reported = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (xs[i].size() > kelv::toolpath_reader::token_capacity) {
            ++reported; // too long: the field keeps its value
        } else {
            x = kelv::parse_decimal(xs[i]);
        }
        if (ms[i].size() > kelv::toolpath_reader::token_capacity) {
            ++reported;
        } else if (const std::optional<std::int16_t> value = expected_integer(ms[i])) {
            m = *value;
        } else {
            ++reported;
        }
        ASSERT_TRUE(same_bits(whole.blocks[i].x, x)) << "block " << i + 1 << ": X" << xs[i];
        ASSERT_EQ(whole.blocks[i].m, m) << "block " << i + 1 << ": M" << ms[i];
    }
    std::size_t lines = 0;
    for (const char c : whole.console) {
        lines += c == '\n' ? 1 : 0;
    }
    EXPECT_EQ(lines, reported);
    EXPECT_GT(reported, 100u);
    for (const std::size_t piece : {std::size_t{7}, std::size_t{4096}, std::size_t{1}}) {
        const read_run pieces = read_all(bytes, piece);
        ASSERT_EQ(pieces.blocks.size(), whole.blocks.size()) << "pieces of " << piece;
        for (std::size_t i = 0; i < whole.blocks.size(); ++i) {
            ASSERT_TRUE(same_bits(pieces.blocks[i].x, whole.blocks[i].x))
                << "pieces of " << piece << ", block " << i + 1;
            ASSERT_EQ(pieces.blocks[i].m, whole.blocks[i].m)
                << "pieces of " << piece << ", block " << i + 1;
        }
        EXPECT_EQ(pieces.console, whole.console) << "pieces of " << piece;
    }
}

TEST(ToolpathReader, ALongNumberIsReportedWithItsFirst127Characters) {
    const std::string digits(130, '7');
    const read_run run = read_all("X" + digits + " Y1.5\n", 4096);
    ASSERT_EQ(run.blocks.size(), 1u);
    EXPECT_EQ(run.blocks[0].x, 0.0);
    EXPECT_EQ(run.blocks[0].y, 1.5);
    EXPECT_EQ(run.console,
              "error number longer than 127 characters: " + digits.substr(0, 127) + "...\n");
}

// What a block sets besides its fields comes back with it, for the run to apply.
TEST(ToolpathReader, FeedWordsAndSplitWordsComeBackWithTheirBlock) {
    struct block_case {
        const char* block;
        std::optional<float> feed_rate;
        std::optional<std::int16_t> move_split_mode;
        const char* console;
    };
    const block_case cases[] = {
        {"G1 X1 Y2\n", std::nullopt, std::nullopt, ""},
        {"G1 F200\n", 200.0f, std::nullopt, ""},
        {"F0.0001\n", 0.0005f, std::nullopt, ""},                 // raised to toler min
        {"F-3 F7.5\n", 7.5f, std::nullopt, ""},                   // the last one
        {"F=\n", 1.0f, std::nullopt, "error = expected FLOAT\n"}, // F as it was
        {"B1\n", std::nullopt, 10000, ""},
        {"B0\n", std::nullopt, -1000, ""},
        {"B2 F9\n", 9.0f, -1000, ""},
        {"B40000\n", std::nullopt, std::nullopt,
         "Number out of range in T.nc2, block 1: 40000 (ignored)\n"},
        {"B=\n", std::nullopt, std::nullopt, "error = expected SHORT\n"},
    };
    for (const block_case& c : cases) {
        kelv_test::memory_platform os;
        kelv_test::memory_source file(c.block, 64);
        kelv::toolpath_reader reader(file);
        const double toler_min = 0.0005;
        const kelv::block_settings settings{os, "T.nc2", toler_min};
        kelv::block_fields fields;
        const std::optional<kelv::block_read> read = reader.read_block(fields, settings);
        ASSERT_TRUE(read.has_value()) << c.block;
        EXPECT_EQ(read->feed_rate, c.feed_rate) << c.block;
        EXPECT_EQ(read->move_split_mode, c.move_split_mode) << c.block;
        EXPECT_EQ(os.console, c.console) << c.block;
        EXPECT_FALSE(reader.read_block(fields, settings).has_value()) << c.block;
    }
}

} // namespace

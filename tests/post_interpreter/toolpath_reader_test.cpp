/*
 * Checks toolpath_reader by feeding it the same bytes in pieces of different sizes and comparing
 * the fields, positions and console text that come out. The first test also works out the expected
 * X and M values apart from the reader, with parse_decimal and expected_integer, then holds the
 * other piece sizes to the run it has verified. A block_fields object is passed again for each
 * next block, so a word that is missing or rejected shows the value of an earlier block, and the
 * expectations carry values along in the same way.
 */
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
    // Of 40 shapes, one is too long for a token, three are plain digits, where % 25 gives 0 to 24
    // of them, and the other 36 have a point.
    const unsigned shape = random() % 40;
    if (shape == 0) {
        digits(130); // past the token's capacity
    } else if (shape < 4) {
        digits(random() % 25); // up to 25 digits, no point
    } else {
        // At most 4 digits stand before the point. Shapes 4 to 7 put up to 21 after it, the rest
        // up to 5, so long fractions stay a minority.
        digits(random() % 5);
        text += '.';
        digits(random() % (shape < 8 ? 22 : 6));
    }
    if (random() % 10 == 0) {
        text += random() % 2 == 0 ? "." : "-"; // a second point or a sign: the rest is ignored
        digits(random() % 4);
    }
    // A plain-digit shape can draw a count of zero, and without a sign or tail the text is then
    // empty; "0" keeps a number behind the letter.
    return text.empty() ? "0" : text;
}

// The integer fields' conversion: the leading integer part, when it fits 16 bits.
std::optional<std::int16_t> expected_integer(const std::string& text) {
    // Leading zeros are skipped first, so the number of digits left measures the size:
    // 0000000000000000000000032767 counts as 5 digits and fits. Reading stops at the first other
    // character, so 1.2.3 gives 1, while "-", "." and "--5" have no leading digits and give 0.
    std::size_t at = text.starts_with('-') ? 1 : 0;
    const bool negative = at == 1;
    while (at < text.size() && text[at] == '0') {
        ++at;
    }
    std::string digits;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        digits += text[at];
    }
    // Six digits or more can't fit 16 bits. Leaving here also keeps stoi from throwing on a text
    // such as 18446744073709551617.
    if (digits.size() > 5) {
        return std::nullopt;
    }
    const int value = (digits.empty() ? 0 : std::stoi(digits)) * (negative ? -1 : 1);
    // The sign is applied before the range test because the range is lopsided: -32768 passes and
    // 32768 does not.
    if (value < -32768 || value > 32767) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(value);
}

// Each entry of `blocks` is a copy of all fields as they stood after that block, including values
// carried over from earlier ones; `console` is the text of the whole run.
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
    // read_block gives an empty optional at the end of the source. What it returns besides the
    // fields is dropped here; the feed word test looks at that.
    while (reader.read_block(fields, settings)) {
        run.blocks.push_back(fields);
    }
    run.console = os.console;
    return run;
}

bool same_bits(double a, double b) {
    // Comparing bits tells -0.0 from 0.0, which == treats as equal; the edges "-0" and "-0.0"
    // depend on it.
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(ToolpathReader, FieldValuesAreThoseOfTheTextsConversionsWhereverTheBufferEnds) {
    // The fixed seed gives the same texts on each run, so a failing block number can be found
    // again.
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
    // Every seventh block takes its numbers from the edges, with M three places ahead of X: block
    // 0 has X32767 M-32769, block 7 has X32768 with the zero-padded 32767. The 2858 such blocks go
    // round the 22 edges at least 129 times. Every third line ends with CR LF.
    for (int block = 0; block < 20'000; ++block) {
        const bool edge = block % 7 == 0;
        xs.push_back(edge ? edges[(block / 7) % edges.size()] : random_number(random));
        ms.push_back(edge ? edges[(block / 7 + 3) % edges.size()] : random_number(random));
        bytes += "G1 X" + xs.back() + " M" + ms.back() + (block % 3 == 0 ? "\r\n" : "\n");
    }
    // Pieces of 7 bytes put nearly every number across a refill, pieces of 4096 a few, one
    // piece of all bytes none.
    const read_run whole = read_all(bytes, bytes.size());
    // The loops below index the blocks by position, so a wrong count has to stop the test here.
    ASSERT_EQ(whole.blocks.size(), xs.size());
    // The expected values live outside the loop: a rejected number leaves them alone, and the
    // block is then compared with what the last accepted one set.
    double x = 0.0;
    std::int16_t m = 0;
    std::size_t reported = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        if (xs[i].size() > kelv::toolpath_reader::token_capacity) {
            ++reported; // too long: the field keeps its value
        } else {
            x = kelv::parse_decimal(xs[i]);
        }
        // M can be rejected for its length or for not fitting 16 bits. Either way one console line
        // is expected and m stays: M32768 after an accepted M12 still expects 12.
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
    // Guards against a run in which hardly anything was rejected. Eight of the 22 edges are out of
    // range for M, which alone gives over a thousand lines.
    EXPECT_GT(reported, 100u);
    // The run in one piece has been checked against the expected values, so these need only equal
    // it. With pieces of one byte, every token of two or more characters crosses a refill.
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
    // Three digits more than are kept. They must be skipped, not read as a further number, and
    // Y1.5 after them must still reach the same block.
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
    // An empty optional means that the block hands back no such value, which differs from handing
    // back the one already in force.
    struct block_case {
        const char* block;
        std::optional<float> feed_rate;
        std::optional<std::int16_t> move_split_mode;
        const char* console;
    };
    // F0.0001 comes back as 0.0005, the larger of the word and toler_min. B1 gives 10000, while B0
    // and B2 both give -1000. Malformed words differ: "F=" still returns a feed rate, the 1.0 that
    // F held, but "B=" returns no split mode.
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
        // A new platform, reader and fields for each case, so that F starts from its initial
        // value, the message names block 1 and the console holds this case's text alone.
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
        // Each case is a single block, so a second read must find the end.
        EXPECT_FALSE(reader.read_block(fields, settings).has_value()) << c.block;
    }
}

// A block's line read in place from the buffer and one read byte by byte (pieces of one byte:
// never a whole line in the buffer) come out the same: fields, line numbers, error lines.
TEST(ToolpathReader, ALineReadInPlaceReadsAsOneReadTokenByToken) {
    const char* const texts[] = {
        "G1 X1.5 Y-2 Z.25 F300\nG2 X1 Y2 I3 J4 K5 R6 Q1 E2\n",
        "g1 x1 y2\nN10 G0 X5 H7 O9 V1\n",          // lower case; the ignored letters
        "G1 X\nY2\nZ3\n",                          // a line end as a field's value
        "X1\rY2\r\nZ3\n\n\nX4\r\r\nY5\n",          // CR, CR LF and empty lines
        "\\ X1 \\Y2 #X3 =Y4\n(X5) X6\n",           // other tokens; the backslash
        "X1.2.3 Y--5 M40000 G1.9 X-\nM=\nX99e3\n", // odd numbers and out of range
        "XY1 G90G1X2Y3\n12 34 X5\n",               // words and numbers run together
        "X1\nY2",                                  // the last line without a line end
    };
    for (const char* text : texts) {
        kelv_test::memory_platform whole_os;
        kelv_test::memory_platform bytes_os;
        kelv_test::memory_source whole_file(text, 4096);
        kelv_test::memory_source bytes_file(text, 1);
        kelv::toolpath_reader whole(whole_file);
        kelv::toolpath_reader bytes(bytes_file);
        const double toler_min = 0.0005;
        const kelv::block_settings whole_settings{whole_os, "T.nc2", toler_min};
        const kelv::block_settings bytes_settings{bytes_os, "T.nc2", toler_min};
        // Both sets of fields last through the whole text, so values carried from block to block
        // are compared too.
        kelv::block_fields a;
        kelv::block_fields b;
        int blocks = 0;
        for (;;) {
            const std::optional<kelv::block_read> read_a = whole.read_block(a, whole_settings);
            const std::optional<kelv::block_read> read_b = bytes.read_block(b, bytes_settings);
            // Both readers must end at the same block. After this, testing read_a alone is enough
            // before either result is dereferenced.
            ASSERT_EQ(read_a.has_value(), read_b.has_value()) << text;
            if (!read_a) {
                break;
            }
            ++blocks;
            SCOPED_TRACE(std::string(text) + " block " + std::to_string(blocks));
            EXPECT_EQ(read_a->feed_rate, read_b->feed_rate);
            EXPECT_EQ(read_a->move_split_mode, read_b->move_split_mode);
            // Pointers to members let one loop compare the nine floating-point fields bit for bit.
            // The integer fields need a loop of their own because a braced list must have a single
            // element type.
            for (const auto member :
                 {&kelv::block_fields::a, &kelv::block_fields::f, &kelv::block_fields::i,
                  &kelv::block_fields::j, &kelv::block_fields::k, &kelv::block_fields::r,
                  &kelv::block_fields::x, &kelv::block_fields::y, &kelv::block_fields::z}) {
                EXPECT_TRUE(same_bits(a.*member, b.*member));
            }
            for (const auto member : {&kelv::block_fields::e, &kelv::block_fields::g,
                                      &kelv::block_fields::m, &kelv::block_fields::q}) {
                EXPECT_EQ(a.*member, b.*member);
            }
            EXPECT_EQ(a.backslash, b.backslash);
            // Positions are compared after every block, since CR, CR LF and empty lines could be
            // counted differently when a line end is split between pieces.
            EXPECT_EQ(whole.block_place().line(), bytes.block_place().line());
            EXPECT_EQ(whole.block_place().block, bytes.block_place().block);
        }
        // Each text holds at least two blocks, so two readers that both stop too early can't pass
        // by agreeing.
        EXPECT_GT(blocks, 1) << text;
        EXPECT_EQ(whole_os.console, bytes_os.console) << text;
    }
}

} // namespace

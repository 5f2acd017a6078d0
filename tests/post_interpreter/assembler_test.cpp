/*
 * Assembles short listings and compares what comes out. The first test checks the image byte by
 * byte, both the code and the event entries at its end. The second feeds one faulty listing after
 * another to kelv::assemble and compares the message it leaves.
 */
#include "test_support.hpp"
#include "tools/assembler.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Assembler, EncodesEachOperandForm) {
    const kelv::program_image image = kelv_test::assemble_or_fail(
        "start: goto there ; a comment\n"
        "there: int_short -2\n real 1.5\n get_local 255\n prt_string \"a;\\\"\\\\\\x00\"\n"
        " call 300\n real 0x7FC00001\n event 1 start\n event 25 there\n");
    // Operands of two or four bytes are little-endian. The label there is 3, just after the three
    // bytes of goto, so the goto reads 6, 3, 0, and call 300 reads 7, 0x2C, 0x01.
    const std::uint8_t expected[] = {6,    3,    0,    53, 0xFE, 0xFF, 4,    0,   0,    0xC0,
                                     0x3F, 65,   255,  8,  5,    'a',  ';',  '"', '\\', 0,
                                     7,    0x2C, 0x01, 4,  0x01, 0x00, 0xC0, 0x7F};
    for (std::size_t i = 0; i < sizeof expected; ++i) {
        EXPECT_EQ(image[i], expected[i]) << "byte " << i;
    }
    // Event k has its entry in the two bytes at 3072 - 2k, high byte first, unlike the operands:
    // event 1 at 3070 holds 0 for start, event 25 at 3022 holds 0, 3 for there.
    EXPECT_EQ(image[3070], 0);
    EXPECT_EQ(image[3071], 0);
    EXPECT_EQ(image[3022], 0);
    EXPECT_EQ(image[3023], 3);
    EXPECT_EQ(image[sizeof expected], 0);
}

TEST(Assembler, ReportsBadListingsWithTheirLine) {
    const struct {
        const char* listing;
        const char* message;
    } cases[] = {
        {"done\nfly\n", "line 2: unknown instruction: fly"},
        {"goto nowhere\n", "line 1: undefined label: nowhere"},
        {"a: done\na: done\n", "line 2: label defined twice: a"},
        {"int_short 40000\n", "line 1: integer -32768 to 32767 expected: 40000"},
        {"get_local 256\n", "line 1: slot number 0 to 255 expected: 256"},
        {"prt_string abc\n", "line 1: quoted text expected: abc"},
        {"prt_string \"abc\n", "line 1: text without its closing quote"},
        {"prt_string \"\\q\"\n", "line 1: unknown escape in text (use \\\\, \\\" or \\xHH)"},
        {"done 5\n", "line 1: no operand expected: 5"},
        {"goto\n", "line 1: operand missing"},
        {"real x1\n", "line 1: single-precision number expected: x1"},
        {"org 3071\nreal 1\n", "line 2: code runs past the end of the image (byte 3072)"},
        {"org 3070\ndone\n\nevent 1 0\n", "line 4: byte 3070 is written twice"},
        {"event 0 5\n", "line 1: event needs an event number 1 to 1536 and an address or label"},
        {"byte 256\n", "line 1: byte value 0 to 255 expected: 256"},
        {"1a: done\n", "line 1: bad label name: 1a"},
    };
    for (const auto& c : cases) {
        // Both are fresh for each case, so no byte or message of an earlier listing can decide a
        // later one.
        kelv::program_image image{};
        std::string message;
        EXPECT_FALSE(kelv::assemble(c.listing, image, message)) << c.listing;
        EXPECT_EQ(message, c.message);
    }
}

} // namespace

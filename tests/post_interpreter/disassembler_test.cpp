/*
 * Checks that a listing made by the disassembler is exact enough to rebuild its image. Known
 * programs are compared with the expected text, and expect_round_trip assembles a listing again
 * and compares all bytes, which also works for random images that no one wrote as a program. The
 * form for a single instruction is checked by address, including one cut off by the image's end.
 */
#include "test_support.hpp"
#include "tools/assembler.hpp"
#include "tools/disassembler.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// The whole image must come back whatever number of events is listed, so entries that are not
// listed as events may not get lost. A failed ASSERT leaves only this helper; the calling test
// goes on.
void expect_round_trip(const kelv::program_image& image, int events) {
    const std::string listing = kelv::disassemble(image, events);
    kelv::program_image again{};
    std::string message;
    ASSERT_TRUE(kelv::assemble(listing, again, message)) << message << "\n" << listing;
    EXPECT_EQ(kelv_test::image_bytes(again), kelv_test::image_bytes(image)) << listing;
}

TEST(Disassembler, ListsAProgramWithLabelsAndAssemblesBack) {
    const kelv::program_image image = kelv_test::assemble_or_fail(
        "start: prt_string \"G01[X]\\x7F\"\n real 0.1\n real -0\n real 1e38\n if next\n"
        "next: call sub\n done\n org 100\nsub: int_short -7\n return\n"
        " event 1 start\n event 2 sub\n event 3 3000\n");
    // Labels are named by address. The text takes 2 + 7 bytes, the three reals 5 each and the `if`
    // 3, so `next` becomes L27. `org 100` returns because the gap before `sub` has to be kept.
    const std::string listing = kelv::disassemble(image);
    EXPECT_NE(listing.find("L0:\n    prt_string \"G01[X]\\x7F\"\n    real 0.1\n    real -0\n"
                           "    real 1e+38\n    if L27\nL27:\n    call L100\n    done\n"
                           "    org 100\nL100:\n    int_short -7\n    return\n"),
              std::string::npos)
        << listing;
    EXPECT_NE(listing.find("    event 1 L0\n    event 2 L100\n    event 3 L3000\n"),
              std::string::npos);
    expect_round_trip(image, kelv::default_listed_events);
}

// The one-instruction form is the listing's line with targets as addresses; an instruction
// that runs past the image is shown as its bytes.
TEST(Disassembler, OneInstructionAtAnAddress) {
    // The addresses below follow from the sizes: 3 for the text, 5 for the real, 3 each for goto
    // and int_short, and 1 for each variable instruction, which puts get_local at 16 and `+` at
    // 18.
    kelv::program_image image = kelv_test::assemble_or_fail(
        "start: prt_string \"N\"\n real 0.125\n goto start\n int_short -7\n push_v24\n"
        " store_v13\n get_local 3\n +\n event 1 start\n");
    const struct {
        std::size_t address;
        const char* text;
    } cases[] = {{0, "prt_string \"N\""}, {3, "real 0.125"}, {8, "goto 0"},
                 {11, "int_short -7"},    {14, "push_v24"},  {15, "store_v13"},
                 {16, "get_local 3"},     {18, "+"}};
    for (const auto& c : cases) {
        EXPECT_EQ(kelv::disassemble_instruction(image, c.address), c.text) << c.address;
    }
    image[kelv::image_size - 2] = 4; // real, with only one byte of its operand in the image
    EXPECT_EQ(kelv::disassemble_instruction(image, kelv::image_size - 2), "byte 0x04, 0x00");
}

TEST(Disassembler, RandomImagesAssembleBackToTheSameBytes) {
    // A fixed seed, so a failing round comes back on the next run.
    std::mt19937 random(20240607);
    for (int round = 0; round < 40; ++round) {
        kelv::program_image image{};
        for (std::uint8_t& byte : image) {
            byte = static_cast<std::uint8_t>(random());
        }
        if (round % 4 == 1) { // many text operands
            // Code 8 at every seventh byte makes texts whose announced length often runs over the
            // following codes.
            for (std::size_t i = 0; i < image.size(); i += 7) {
                image[i] = 8;
            }
        }
        if (round % 4 == 2) { // mostly zeros, with jumps into the middle of instructions
            for (std::size_t i = 0; i < image.size(); ++i) {
                if (random() % 8 != 0) {
                    image[i] = 0;
                }
            }
        }
        // The number of events ranges from 0, where none is listed, to 1536.
        expect_round_trip(image, round % 3 == 0 ? 25 : static_cast<int>(random() % 1537));
    }
}

} // namespace

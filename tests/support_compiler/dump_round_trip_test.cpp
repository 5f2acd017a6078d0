// Random support files of the kinds whose dumps hold reals (MOD, TABLET), from a seeded
// generator: compiled, dumped and the dumps recompiled by the built ZEBU give the same bytes.
#include "test_support.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>

using namespace zebu_test;

namespace {

constexpr int files_per_kind = 300;

// A real as a definition gives it: mostly 0 to 10000 with 1 to 3 decimals, some far beyond.
std::string random_real(std::mt19937& random) {
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::string sign = pick(4) == 0 ? "-" : "";
    switch (pick(8)) {
    case 0:
        return sign + std::to_string(pick(1000)) + "e" + std::to_string(pick(60) - 30);
    case 1:
        return sign + std::to_string(pick(1000000)) + "." + std::to_string(pick(1000000));
    default: {
        const int decimals = 1 + pick(3);
        std::string fraction = std::to_string(pick(1000));
        fraction = std::string(3 - std::min<std::size_t>(3, fraction.size()), '0') + fraction;
        return sign + std::to_string(pick(10001)) + "." + fraction.substr(0, decimals);
    }
    }
}

struct Kind {
    const char* type_word;
    const char* extension;
    // The definition lines of file i, between "FILE NEW name" and its DUMP.
    std::function<std::string(std::mt19937&)> body;
};

std::string modifier_body(std::mt19937& random) {
    std::string lines;
    const int highest = 1 + static_cast<int>(random() % 5);
    for (int index = 1; index <= highest; ++index) {
        const int words = static_cast<int>(random() % 4);
        for (int w = 1; w <= words; ++w) {
            const bool text = random() % 5 == 0;
            lines += with_number("MOD ", index) + with_number(" W", w) + (text ? " Q " : " N ") +
                     (random() % 2 == 0 ? "T " : "F ") + (text ? "'a text'" : random_real(random)) +
                     with_number(" ", random() % 8) + with_number(" ", random() % 32) + "\n";
        }
    }
    return lines;
}

std::string tablet_header(std::mt19937& random) {
    std::string lines = "SCREEN";
    for (int i = 0; i < 4; ++i) {
        lines += " " + random_real(random);
    }
    // A grid of 2 by 2 to 8 by 8 keys.
    const int columns = 2 + static_cast<int>(random() % 7);
    const int rows = 2 + static_cast<int>(random() % 7);
    return lines + "\nTABLET AREA 0 0 " + with_number("", columns) + " " + with_number("", rows) +
           "\nKEY SIZE 1 1\n";
}

std::string tablet_body(std::mt19937& random) {
    std::string lines;
    for (int row = 1; row <= 2; ++row) {
        for (int column = 1; column <= 2; ++column) {
            if (random() % 2 == 0) {
                lines += with_number("TAB CMD ", column) + with_number(" ", row) +
                         with_number(" 'key", random() % 1000) + "'\n";
            }
        }
    }
    return lines;
}

TEST(Dump_round_trip, RandomFilesCompileBackToTheSameBytes) {
    const std::vector<Kind> kinds = {{"MOD", "MOD", modifier_body}, {"TABLET", "TAB", tablet_body}};
    std::mt19937 random(1789);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.type_word);
        Temp_dir dir;
        const std::string type = kind.type_word;
        std::string definition;
        for (int i = 1; i <= files_per_kind; ++i) {
            const std::string name = with_number("F", i);
            definition += "BEGIN " + type + "\n" +
                          (type == "TABLET" ? tablet_header(random) : std::string()) + "FILE NEW " +
                          name + "\n" + kind.body(random) + "FILE " + name + "\nDUMP " + name +
                          ".DMP\nEND " + type + "\n";
        }
        Run_result run = compile(dir, definition + "END\n", {"/SO"});
        ASSERT_EQ(run.output, "");
        // The dumps, each rebuilding a file of its own name, in one definition file.
        std::string dumps;
        const std::string frame_end = "\r\nEND\r\n";
        for (int i = 1; i <= files_per_kind; ++i) {
            std::string dump = read_file(dir.file(with_number("F", i) + ".DMP"));
            ASSERT_EQ(dump.substr(dump.size() - frame_end.size()), frame_end);
            dump.resize(dump.size() - frame_end.size());
            const std::string new_line = std::string("FILE NEW NEW.") + kind.extension;
            const std::size_t at = dump.find(new_line);
            ASSERT_NE(at, std::string::npos);
            dumps += dump.replace(at, new_line.size(),
                                  with_number("FILE NEW R", i) + "." + kind.extension) +
                     "\r\n";
        }
        write_file(dir.file("DUMPS.DEF"), dumps + "END\r\n");
        run = run_zebu({"DUMPS", "/SO"}, dir.path().string());
        ASSERT_EQ(run.output, "");
        int differing = 0;
        for (int i = 1; i <= files_per_kind; ++i) {
            const std::string original =
                read_file(dir.file(with_number("F", i) + "." + kind.extension));
            const std::string rebuilt =
                read_file(dir.file(with_number("R", i) + "." + kind.extension));
            if (original != rebuilt) {
                ADD_FAILURE() << "file " << i << " differs after the round trip";
                ++differing;
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

} // namespace

// Random support files of every kind that a dump rebuilds (all but HELP, which has no dump,
// and TFONT, whose glyphs come from a part file), from a seeded generator: compiled, dumped and
// the dumps recompiled by the built ZEBU give the same bytes.
#include "test_support.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace zebu_test;

namespace {

constexpr int files_per_kind = 300;
// The kinds without reals: fewer files, each a few lines.
constexpr int files_per_plain_kind = 100;

int pick(std::mt19937& random, int n) {
    return static_cast<int>(random() % static_cast<unsigned>(n));
}

// A word of 1 to 8 letters and digits.
std::string random_word(std::mt19937& random) {
    static constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefxyz0123456789";
    std::string word;
    for (int n = 1 + pick(random, 8); n > 0; --n) {
        word += letters[static_cast<std::size_t>(pick(random, static_cast<int>(letters.size())))];
    }
    return word;
}

// A quoted text of words, blanks, punctuation and character codes, never empty.
std::string random_text(std::mt19937& random) {
    static constexpr std::array<std::string_view, 8> pieces = {" ",     "-", "#13#", "##",
                                                               "#200#", ",", "'",    "x y"};
    std::string text = random_word(random);
    for (int n = pick(random, 4); n > 0; --n) {
        text += pick(random, 3) == 0 ? std::string(pieces[static_cast<std::size_t>(
                                           pick(random, static_cast<int>(pieces.size())))])
                                     : random_word(random);
    }
    return "\"" + text + "\"";
}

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
    // The line of the dump that names the file it makes; the file's FILE line goes in its
    // place, or after it when kept (a dump that names no file).
    const char* dump_file_line = "";
    bool keep_file_line = false;
    // The dump is made by a section of its own (the file is written at the section's end).
    bool dump_section = false;
    int files = files_per_kind;
    // The definition lines before FILE NEW.
    std::function<std::string(std::mt19937&)> header = [](std::mt19937&) { return ""; };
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

// Messages 1 to n, every number once in ascending order (a missing one dumps as a text).
std::string message_body(std::mt19937& random) {
    std::string lines;
    for (int n = 1, count = 1 + pick(random, 6); n <= count; ++n) {
        lines += with_number("MSG ", n) + " " + random_text(random) + "\n";
    }
    return lines;
}

// A tree of commands, written in the order the dump walks it (a word, the words below it,
// then the next word of its level), with words unique in their level.
void add_commands(std::mt19937& random, const std::string& path, int depth, std::string& lines) {
    std::vector<std::string> level;
    for (int n = 1 + pick(random, depth == 0 ? 4 : 3); n > 0; --n) {
        std::string word = random_word(random);
        if (pick(random, 6) == 0) {
            word = "'" + word.substr(0, 4) + " " + word.substr(0, 3) + "'"; // a blank inside
        }
        if (std::find(level.begin(), level.end(), word) != level.end()) {
            continue;
        }
        level.push_back(word);
        lines += with_number("CMD ", pick(random, 2000) - 100) + " " + path + word + "\n";
        if (depth < 2 && pick(random, 3) == 0) {
            add_commands(random, path + word + " ", depth + 1, lines);
        }
    }
}

std::string vocabulary_body(std::mt19937& random) {
    std::string lines;
    add_commands(random, "", 0, lines);
    return lines;
}

// Sets in ascending order, each with a few macros of distinct first strings.
std::string key_macro_body(std::mt19937& random) {
    std::string lines;
    for (int set = 1; set <= 10; ++set) {
        if (pick(random, 3) != 0) {
            continue;
        }
        lines += with_number("SET ", set) + "\n";
        for (int n = 1 + pick(random, 3); n > 0; --n) {
            lines += with_number("MACRO #0#", 59 + n) + " " + random_text(random) + "\n";
        }
    }
    return lines;
}

std::string string_macro_body(std::mt19937& random) {
    std::string lines;
    for (int n = pick(random, 4); n > 0; --n) {
        lines +=
            "MACRO " + with_number("m", n) + random_word(random) + " " + random_text(random) + "\n";
    }
    return lines;
}

// Items of 1 to 999 (the configuration file's 3 columns) or 1 to 32767, the rest of the line
// as text, quotes and a comment mark inside quotes among it.
std::string item_body(std::mt19937& random, int highest) {
    std::string lines;
    for (int n = 1 + pick(random, 4); n > 0; --n) { // an item opens the file
        std::string text = random_word(random);
        for (int k = pick(random, 3); k > 0; --k) {
            text += (pick(random, 2) == 0 ? "  " : " ") + random_word(random);
        }
        if (pick(random, 5) == 0) {
            text += " 'a--b' \"c\"";
        }
        lines += with_number("", 1 + pick(random, highest)) + " " + text + "\n";
    }
    return lines;
}

std::string gcp_body(std::mt19937& random) {
    std::string lines;
    for (int n = pick(random, 6); n > 0; --n) {
        const std::string word = pick(random, 5) == 0 ? "'a b'" : random_word(random);
        lines += with_number("WORD ", pick(random, 10999) - 999) + " " + word + "\n";
    }
    return lines;
}

// Windows, the active groups, images of groups 1 to 3 and boxes (the image files I1.ICN to
// I3.ICN are in the folder).
std::string screen_body(std::mt19937& random) {
    std::string lines = "MENU ACTIVE";
    for (int n = pick(random, 4); n > 0; --n) {
        lines += with_number(" ", 1 + pick(random, 3));
    }
    lines += "\n";
    const auto number = [&](int low, int high) {
        return with_number(" ", low + pick(random, high - low + 1));
    };
    for (int n = pick(random, 3); n > 0; --n) {
        lines += "WINDOW ALPHA" + number(1, 20);
        for (int k = 0; k < 8; ++k) {
            lines += number(-999, 999);
        }
        lines += "\n";
    }
    if (pick(random, 2) == 0) {
        lines += "WINDOW GRAPHICS" + number(1, 5);
        for (int k = 0; k < 7; ++k) {
            lines += number(-99, 999);
        }
        lines += "\n";
    }
    for (int group = 1; group <= 3; ++group) {
        if (pick(random, 2) == 0) {
            lines +=
                with_number("MENU ICN ", group) + with_number(" I", 1 + pick(random, 3)) + ".ICN\n";
        }
    }
    for (int n = pick(random, 5); n > 0; --n) {
        lines += "MENU CMD" + number(1, 3) + number(0, 600) + number(0, 400) + number(0, 600) +
                 number(0, 400) + " " + random_text(random) + "\n";
    }
    return lines;
}

TEST(Dump_round_trip, RandomFilesCompileBackToTheSameBytes) {
    std::vector<Kind> kinds = {
        {"MOD", "MOD", modifier_body, "FILE NEW NEW.MOD"},
        {"TABLET", "TAB", tablet_body, "FILE NEW NEW.TAB"},
        {"MSG", "MSG", message_body, "FILE NEW NEW.MSG"},
        {"VNP", "VNP", vocabulary_body, "FILE NEW NEW.VNP"},
        {"KEYMACRO", "MAC", key_macro_body, "FILE NEW.MAC"},
        {"STRINGMACRO", "SMC", string_macro_body, "FILE NEW.SMC"},
        {"CONFIG", "CFG", [](std::mt19937& random) { return item_body(random, 999); },
         "BEGIN CONFIG", true},
        {"DDIF", "DIF", [](std::mt19937& random) { return item_body(random, 32767); }, "BEGIN DDIF",
         true},
        {"GCP", "GCP", gcp_body, "FILE NEW.GCP"},
        {"SCREEN", "MNU", screen_body, "FILE NEW NEW.MNU"},
    };
    kinds[1].header = tablet_header;
    for (std::size_t k = 2; k < kinds.size(); ++k) {
        kinds[k].dump_section = true;
        kinds[k].files = files_per_plain_kind;
    }
    kinds.back().header = [](std::mt19937& random) {
        return with_number("MAX IMAGE ", 3 + pick(random, 3)) +
               with_number("\nMAX MENU ", 5 + pick(random, 3)) + "\n";
    };
    std::mt19937 random(1789);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.type_word);
        Temp_dir dir;
        for (int n = 1; n <= 3; ++n) {
            write_file(dir.file(with_number("I", n) + ".ICN"),
                       le16(8 * n) + le16(n) + le16(1) + le16(2) + std::string(n * 3, 'a' + n));
        }
        const std::string type = kind.type_word;
        const int files = kind.files;
        std::string definition;
        for (int i = 1; i <= files; ++i) {
            const std::string name = with_number("F", i);
            // The menu images exported under a prefix of the file's own.
            const std::string dump = "DUMP " + name + ".DMP" +
                                     (type == "SCREEN" ? with_number(" Q", i) + "G" : "") + "\n";
            definition +=
                "BEGIN " + type + "\n" + kind.header(random) + "FILE NEW " + name + "\n" +
                kind.body(random) +
                (kind.dump_section ? "END " + type + "\nBEGIN " + type + "\n" : std::string()) +
                "FILE " + name + "\n" + dump + "END " + type + "\n";
        }
        Run_result run = compile(dir, definition + "END\n", {"/SO"});
        ASSERT_EQ(run.output, "");
        // The dumps, each rebuilding a file of its own name, in one definition file.
        std::string dumps;
        const std::string frame_end = "\r\nEND\r\n";
        for (int i = 1; i <= files; ++i) {
            std::string dump = read_file(dir.file(with_number("F", i) + ".DMP"));
            ASSERT_EQ(dump.substr(dump.size() - frame_end.size()), frame_end);
            dump.resize(dump.size() - frame_end.size());
            const std::string file_line = kind.dump_file_line;
            const std::size_t at = dump.find(file_line + "\r\n");
            ASSERT_NE(at, std::string::npos) << dump;
            const std::string rebuilt = with_number("FILE NEW R", i) + "." + kind.extension;
            dumps += dump.replace(at, file_line.size(),
                                  kind.keep_file_line ? file_line + "\r\n" + rebuilt : rebuilt) +
                     "\r\n";
        }
        write_file(dir.file("DUMPS.DEF"), dumps + "END\r\n");
        run = run_zebu({"DUMPS", "/SO"}, dir.path().string());
        ASSERT_EQ(run.output, "");
        int differing = 0;
        for (int i = 1; i <= files; ++i) {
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

// The VNP section through the built ZEBU: records byte for byte, the CMD errors, the program
// stop, DUMP, LIST with its pages, the limits, and the dump -> compile round trip.
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <map>

using namespace zebu_test;

namespace {

// The header has the same layout as a word record, with an empty word: its index field holds the
// next free record number and its last field the first record of the top level. The header counts
// as record 1, so words start at record 2. A file without commands is therefore header_record(2,
// 0), where 0 means no record, and a file with two words starts with header_record(4, 2).
std::string header_record(int next_free, int first) {
    return word_record("", next_free, 0, first);
}

std::string section(const std::string& lines) {
    return "BEGIN VNP\nFILE NEW V\n" + lines + "END VNP\nEND\n";
}

// Keywords are accepted in either letter case. The second command reuses the stored LINE and adds
// only PARALLEL, in record 3, so LINE's last field, the first word below it, becomes 3 while its
// next-word field stays 0.
TEST(Vocabulary_section, LineAndLineParallel) {
    Temp_dir dir;
    const Run_result run = compile(dir, "begin vnp\nfile new X\nCMD 10 LINE\ncmd 11 LINE PARALLEL\n"
                                        "END VNP\nEND\n");
    EXPECT_EQ(without_banner(run.output), summary("no"));
    EXPECT_EQ(read_file(dir.file("X.VNP")), header_record(4, 2) + word_record("LINE", 10, 0, 3) +
                                                word_record("PARALLEL", 11, 0, 0));
}

// Builds one command per depth, each repeating the whole path before it: depth 3 gives "CMD 3 W1
// W2 W3". The shorter paths have to come first because a CMD line may add only one new word.
std::string deep_path_lines(int depth) {
    std::string path;
    std::string lines;
    for (int d = 1; d <= depth; ++d) {
        path += " W" + std::to_string(d);
        lines += "CMD " + std::to_string(d) + path + "\n";
    }
    return lines;
}

// The file expected from the 20 accepted commands. The word of depth d is in record d + 1 and its
// only child in record d + 2, so W1 in record 2 points down to record 3, and W20 in record 21 ends
// the chain with 0. That leaves 22 as the next free record.
std::string deep_path_file() {
    std::string file = header_record(22, 2);
    for (int d = 1; d <= 20; ++d) {
        // 'W', not "W": g++ 12 at -O3 warns falsely (-Wrestrict) on "text" + std::string&&.
        file += word_record('W' + std::to_string(d), d, 0, d < 20 ? d + 2 : 0);
    }
    return file;
}

TEST(Vocabulary_section, CommandsAsStored) {
    struct Case {
        const char* name;
        std::string text; // the definition file
        std::string file; // V.VNP afterwards ("" = absent)
        std::string console;
    };
    // In the error cases the expected file shows what survives: commands stored before the bad
    // line stay, and the rejected line leaves nothing behind. With "CMD 11 LINE PARALLEL" as the
    // only command, not even LINE is stored, so just the header written for FILE NEW remains.
    const std::vector<Case> cases = {
        {"letter case makes different words; a new word goes to the end of its level",
         section("CMD 1 Line\nCMD 2 LINE\nCMD 3 ARC\n"),
         header_record(5, 2) + word_record("Line", 1, 3, 0) + word_record("LINE", 2, 4, 0) +
             word_record("ARC", 3, 0, 0),
         summary("no")},
        {"a word of 10 characters, negative index, number read up to the word",
         section("CMD -7 ABCDEFGHIJ\nCMD 8,ABCDEFGHIJ X\n"),
         header_record(4, 2) + word_record("ABCDEFGHIJ", -7, 0, 3) + word_record("X", 8, 0, 0),
         summary("no")},
        {"a word of 11 characters", section("CMD 1 A\nCMD 2 ABCDEFGHIJK\n"),
         header_record(3, 2) + word_record("A", 1, 0, 0),
         "\r\n word too long (more than 10 chars)\r\n" + summary("  1")},
        {"two new words on one line", section("CMD 11 LINE PARALLEL\n"), header_record(2, 0),
         "\r\n too many words for this command\r\n" + summary("  1")},
        {"a command given twice", section("CMD 10 LINE\nCMD 12 LINE\n"),
         header_record(3, 2) + word_record("LINE", 10, 0, 0),
         "\r\n not enough words for this command, last index number was    10\r\n" +
             summary("  1")},
        {"an index number and no word ends the section without error",
         section("CMD 10 LINE\nCMD 20\nECHO OFF\nEND\nBEGIN VNP\n"),
         header_record(3, 2) + word_record("LINE", 10, 0, 0), summary("no")},
        {"a CMD line before any FILE line", "BEGIN VNP\nCMD 1 A\nFILE NEW V\nEND VNP\nEND\n", "",
         "\r\nno support file open for CMD at line number     2\r\n" + summary("  1")},
        {"LIST with no file open", "BEGIN VNP\nLIST L.TXT\nEND VNP\nEND\n", "",
         "\r\nno support file open for LIST at line number     2\r\n" + summary("  1")},
        {"END with another word", section("CMD 1 A\nEND MSG\n"),
         header_record(3, 2) + word_record("A", 1, 0, 0),
         "\r\n\"VNP\" word expected\r\n" + summary("  1")},
        {"ECHO with another word", section("ECHO LOUD\n"), header_record(2, 0),
         "\r\nUnknown command LOUD\r\n" + summary("  1")},
        {"a path of 20 words is kept, one of 21 rejected", section(deep_path_lines(21)),
         deep_path_file(),
         "\r\ncommand deeper than 20 words at line number    23\r\n" + summary("  1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case keeps a V.VNP left by an earlier case from satisfying
        // the absence check.
        Temp_dir dir;
        const Run_result run = compile(dir, c.text);
        EXPECT_EQ(without_banner(run.output), c.console);
        if (c.file.empty()) {
            EXPECT_FALSE(file_present(dir.file("V.VNP")));
        } else {
            EXPECT_EQ(read_file(dir.file("V.VNP")), c.file);
        }
        // Only the LIST case names this file. The check shows that a LIST refused for lack of an
        // open file does not create its output either.
        EXPECT_FALSE(file_present(dir.file("L.TXT")));
    }
}

TEST(Vocabulary_section, FilesOnDisk) {
    struct Case {
        const char* name;
        std::string existing; // E.VNP before the run ("" = none)
        std::string text;
        std::string console;
        std::string after; // E.VNP afterwards
    };
    // A valid file with one command. It is the starting point for the append, replace and index
    // range cases, and the expected result where the new command is refused.
    const std::string one = header_record(3, 2) + word_record("LINE", 10, 0, 0);
    const std::string looped = header_record(4, 2) + word_record("A", 1, 3, 0) +
                               word_record("B", 2, 2, 0); // B's next word is A again
    // In the append case PARALLEL takes record 3 and ARC record 4, so the old LINE record is
    // rewritten with next word 4 and first word below 3. The damaged files and the refused index
    // number must leave E.VNP byte for byte as it was. The missing file case expects no summary,
    // because the program stops before printing one.
    const std::vector<Case> cases = {
        {"FILE of an existing file adds after the existing commands", one,
         "BEGIN VNP\nFILE e\nCMD 11 LINE PARALLEL\nCMD 12 ARC\nEND VNP\nEND\n", summary("no"),
         header_record(5, 2) + word_record("LINE", 10, 4, 3) + word_record("PARALLEL", 11, 0, 0) +
             word_record("ARC", 12, 0, 0)},
        {"FILE NEW deletes the old file", one, "BEGIN VNP\nFILE NEW E\nEND VNP\nEND\n",
         summary("no"), header_record(2, 0)},
        {"an existing file too short for its header", "0123456789",
         "BEGIN VNP\nFILE E\nCMD 1 A\nEND VNP\nEND\n",
         "\r\nfile too short for its header E.VNP\r\n" + summary("  1"), "0123456789"},
        {"a loop in a level is found, not followed", looped,
         "BEGIN VNP\nFILE E\nCMD 3 C\nEND VNP\nEND\n",
         "\r\ndamaged vocabulary file E.VNP\r\n" + summary("  1"), looped},
        {"a link beyond the last record cannot be read", header_record(3, 9),
         "BEGIN VNP\nFILE E\nDUMP D.TXT\nEND VNP\nEND\n",
         "\r\nerror reading file E.VNP\r\n" + summary("  1"), header_record(3, 9)},
        {"an index number beyond 16 bits is rejected, not wrapped", one,
         "BEGIN VNP\nFILE E\nCMD 70000 ARC\nEND VNP\nEND\n",
         "\r\nindex number out of range  70000\r\n" + summary("  1"), one},
        {"a missing file stops the program", "", "BEGIN VNP\nFILE E\nCMD 1 A\nEND VNP\nEND\n",
         "\r\nCan not find file E.VNP\r\nStop - Program terminated.\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        if (!c.existing.empty()) {
            write_file(dir.file("E.VNP"), c.existing);
        }
        const Run_result run = compile(dir, c.text);
        EXPECT_EQ(without_banner(run.output), c.console);
        // Empty stands for an absent file here, so a FILE line without NEW must not create the
        // file it fails to find.
        if (c.after.empty()) {
            EXPECT_FALSE(file_present(dir.file("E.VNP")));
        } else {
            EXPECT_EQ(read_file(dir.file("E.VNP")), c.after);
        }
    }
}

TEST(Vocabulary_section, FullFileAt2048Records) {
    Temp_dir dir;
    std::string lines;
    for (int n = 1; n <= 2048; ++n) {
        lines += "CMD " + std::to_string(n) + " C" + std::to_string(n) + "\n";
    }
    const Run_result run = compile(dir, section(lines));
    EXPECT_EQ(without_banner(run.output),
              "\r\nvocabulary file full (2048 records) at line number  2050\r\n" + summary("  1"));
    const std::string file = read_file(dir.file("V.VNP"));
    // An ASSERT rather than an EXPECT, because substr below throws when its start lies beyond the
    // end of a shorter file.
    ASSERT_EQ(file.size(), 2048U * 16);
    // With the file full, the next free number is 2049, one past the last record.
    EXPECT_EQ(file.substr(0, 16), header_record(2049, 2));
    // Record n starts at byte (n - 1) * 16, so record 2048, the last, starts at 2047 * 16.
    EXPECT_EQ(file.substr(2047 * 16), word_record("C2047", 2047, 0, 0));
}

TEST(Vocabulary_section, EmptyFileDumpsAndListsNothing) {
    Temp_dir dir;
    const Run_result run =
        compile(dir, "BEGIN VNP\nDUMP N.TXT\nFILE NEW V\nDUMP D.TXT\nLIST L.TXT\nEND VNP\nEND\n");
    EXPECT_EQ(without_banner(run.output), summary("no"));
    EXPECT_EQ(read_file(dir.file("D.TXT")),
              crlf("\nBEGIN VNP\n\nFILE NEW NEW.VNP\n\n\nEND VNP\n\n\nEND\n"));
    // Checked apart from the content so that an empty listing cannot be confused with a missing
    // file. A listing without commands has no heading either.
    EXPECT_TRUE(file_present(dir.file("L.TXT")));
    EXPECT_EQ(read_file(dir.file("L.TXT")), "");
    // DUMP with no vocabulary file open writes the closing END only.
    EXPECT_EQ(read_file(dir.file("N.TXT")), crlf("\nEND\n"));
}

// Every page after the first is set off from the one before by four line breaks.
std::string listing_heading(bool first) {
    return crlf(std::string(first ? "" : "\n\n\n\n") + "          Index  Command Words\n\n");
}

// Number and index are right-aligned in 5 and 8 columns. They must fit, since the unsigned
// subtraction would wrap for longer ones. The caller passes text with a trailing space, as the
// listing puts one after each word.
std::string listing_line(int number, int index, const std::string& text) {
    std::string n = std::to_string(number);
    std::string i = std::to_string(index);
    return std::string(5 - n.size(), ' ') + n + "  " + std::string(8 - i.size(), ' ') + i + "  " +
           text + "\r\n";
}

// A page holds 60 commands. The listing sorts by the absolute value of the index, so the words
// below LINE, defined from 999 downwards, come out in reverse, and LINE itself, with 1000, comes
// last.
TEST(Vocabulary_section, ListingPagesAndOrder) {
    Temp_dir dir;
    // 61 commands: LINE (1000) with 58 words below it (999 down to 942), then ARC -5 and
    // CIRCLE 5, which sort first; equal absolute values keep the tree order.
    std::string lines = "CMD 1000 LINE\n";
    for (int k = 1; k <= 58; ++k) {
        lines += "CMD " + std::to_string(1000 - k) + " LINE W" + std::to_string(k) + "\n";
    }
    lines += "CMD -5 ARC\nCMD 5 CIRCLE\n";
    const Run_result run = compile(dir, section(lines + "LIST L.TXT\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    std::string expected =
        listing_heading(true) + listing_line(1, -5, "ARC ") + listing_line(2, 5, "CIRCLE ");
    int number = 3;
    // Counting k down gives indexes 942 to 999 as listing numbers 3 to 60, which fills the first
    // page exactly.
    for (int k = 58; k >= 1; --k) {
        expected += listing_line(number++, 1000 - k, "LINE W" + std::to_string(k) + " ");
    }
    // The 61st command is the first one on page two, which brings the second heading.
    expected += listing_heading(false) + listing_line(61, 1000, "LINE ");
    EXPECT_EQ(read_file(dir.file("L.TXT")), expected);
}

TEST(Vocabulary_section, LongListingsAndLongCommandTexts) {
    Temp_dir dir;
    // 1500 commands, the last of 20 words of 10 characters (a text of 220 characters).
    std::string lines;
    for (int n = 1; n <= 1480; ++n) {
        lines += "CMD " + std::to_string(n) + " C" + std::to_string(n) + "\n";
    }
    std::string path;
    for (int depth = 1; depth <= 20; ++depth) {
        // ' ', not " ": see deep_path_file().
        path += ' ' + std::string(8, 'W') + (depth < 10 ? "0" : "") + std::to_string(depth);
        lines += "CMD " + std::to_string(2000 + depth) + path + "\n";
    }
    const Run_result run = compile(dir, section(lines + "LIST L.TXT\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    const std::string listing = read_file(dir.file("L.TXT"));
    std::size_t headings = 0;
    // The step past each match is needed, or find would return the same position forever.
    for (std::size_t at = 0; (at = listing.find("Index  Command Words", at)) != std::string::npos;
         ++at) {
        ++headings;
    }
    // 1500 commands at 60 to a page give 25 pages, the last one full and with no empty page after
    // it.
    EXPECT_EQ(headings, 25U);
    // The path was built with a leading space, which substr(1) drops. The indexes 2001 to 2020
    // sort after 1480, so the longest command gets number 1500.
    EXPECT_NE(listing.find(listing_line(1500, 2020, path.substr(1) + " ")), std::string::npos);
    EXPECT_NE(listing.find(listing_line(1480, 1480, "C1480 ")), std::string::npos);
}

// A dump names NEW.VNP as its target whatever file it came from, so the recompiled file lies
// beside V.VNP and the two can be compared.
TEST(Vocabulary_section, DumpCompilesBackToTheSameBytes) {
    Temp_dir dir;
    // Defined in tree order, as a configurer writes a vocabulary section.
    const std::string lines = "CMD 10 LINE\nCMD 11 LINE PARALLEL\nCMD 12 LINE PARALLEL DISTANCE\n"
                              "CMD 13 LINE TANGENT\nCMD 20 ARC\nCMD 21 ARC CENTER\n"
                              "CMD -22 ARC 3POINT\nCMD 30 Erase\n";
    Run_result run = compile(dir, section(lines + "DUMP D1\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    EXPECT_EQ(read_file(dir.file("D1")),
              crlf("\nBEGIN VNP\n\nFILE NEW NEW.VNP\n\n"
                   "CMD      10 LINE \nCMD      11 LINE PARALLEL \n"
                   "CMD      12 LINE PARALLEL DISTANCE \nCMD      13 LINE TANGENT \n"
                   "CMD      20 ARC \nCMD      21 ARC CENTER \nCMD     -22 ARC 3POINT \n"
                   "CMD      30 Erase \n\nEND VNP\n\n\nEND\n"));
    // The dump is copied unchanged to a .DEF name, because the program is started with D1 and
    // reads its definition from D1.DEF.
    write_file(dir.file("D1.DEF"), read_file(dir.file("D1")));
    run = run_zebu({"D1"}, dir.path().string());
    EXPECT_EQ(without_banner(run.output), summary("no"));
    EXPECT_EQ(read_file(dir.file("NEW.VNP")), read_file(dir.file("V.VNP")));

    // Defined out of tree order: the recompiled file numbers its records in tree order; it
    // dumps the same, and a second round gives the same bytes.
    run = compile(dir, section("CMD 1 A\nCMD 2 B\nCMD 3 A X\nDUMP D2\n"));
    write_file(dir.file("D2.DEF"), read_file(dir.file("D2")));
    run = run_zebu({"D2"}, dir.path().string());
    // In V.VNP the order of definition put B in record 3 and X in record 4. The dump writes A, A
    // X, B, so after recompiling X has record 3 and B record 4, and A's links change to match.
    EXPECT_EQ(read_file(dir.file("NEW.VNP")), header_record(5, 2) + word_record("A", 1, 4, 3) +
                                                  word_record("X", 3, 0, 0) +
                                                  word_record("B", 2, 0, 0));
    // FILE without NEW opens the recompiled file as it is, so D3 is a dump of NEW.VNP and D2 one
    // of V.VNP. Equal text shows that the different record numbers do not reach the dump.
    write_file(dir.file("D3.DEF"), crlf("BEGIN VNP\nFILE NEW.VNP\nDUMP D3\nEND VNP\nEND\n"));
    run = run_zebu({"D3"}, dir.path().string());
    EXPECT_EQ(read_file(dir.file("D3")), read_file(dir.file("D2")));
}

} // namespace

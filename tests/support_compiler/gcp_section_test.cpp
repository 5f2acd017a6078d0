// The GCP section through the built ZEBU: the file byte for byte, words cut to 8 characters,
// FILE reading the stored words, the 240-word limit, DUMP from the disk and its round trip.
#include "support_file_decoders.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

using namespace zebu_test;

namespace {

TEST(Gcp_section, TwentyTwoBytes) {
    Temp_dir dir;
    const Run_result run = compile(
        dir, "BEGIN GCP\nFILE NEW G\nWORD 12 abc\nWORD -3 LONGWORD99\nEND GCP\nEND\n", {"/e"});
    EXPECT_NE(run.output.find("END GCP\r\n\r\nGCP file size:    22\r\n\r\n\r\n"), std::string::npos)
        << run.output;
    const std::string expected = le16(2) + "abc     " + "LONGWORD" + le16(12) + le16(-3);
    EXPECT_EQ(read_file(dir.file("G.GCP")), expected);
    EXPECT_EQ(expected.size(), 22U);
}

TEST(Gcp_section, WordsAsStored) {
    struct Case {
        const char* name;
        std::string lines;
        std::vector<std::pair<std::string, int>> words;
    };
    const std::vector<Case> cases = {
        {"eight characters whole, nine cut, letter case kept",
         "WORD 1 EightChr\nWORD 2 NineChars\n",
         {{"EightChr", 1}, {"NineChar", 2}}},
        {"a missing value reads as 0, a missing word is blanks",
         "WORD name\nWORD 7\n",
         {{"name", 0}, {"", 7}}},
        {"a quoted word may hold blanks; values wrap to 16 bits",
         "WORD 65537 'a b'\n",
         {{"a b", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        const Run_result run = compile(dir, "BEGIN GCP\nFILE NEW G\n" + c.lines + "END GCP\nEND\n");
        EXPECT_EQ(without_banner(run.output), counted(""));
        EXPECT_EQ(read_file(dir.file("G.GCP")), gcp_file(c.words));
    }
}

TEST(Gcp_section, FilesAndTheWordsInMemory) {
    Temp_dir dir;
    write_file(dir.file("G.GCP"), gcp_file({{"one", 1}, {"two", 2}}));
    // FILE on an existing file reads its words: new ones go after them.
    Run_result run = compile(dir, "BEGIN GCP\nWORD 9 lost\nFILE g\nWORD 3 three\nEND GCP\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted(""));
    EXPECT_EQ(read_file(dir.file("G.GCP")), gcp_file({{"one", 1}, {"two", 2}, {"three", 3}}));
    // FILE NEW reads nothing: words given before stay. A second FILE closes the first file
    // unwritten; a missing file is created.
    run = compile(dir, "BEGIN GCP\nWORD 9 kept\nFILE G\nFILE NEW H\nWORD 4 four\nFILE NEW I\n"
                       "END GCP\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted(""));
    EXPECT_EQ(read_file(dir.file("G.GCP")), gcp_file({{"one", 1}, {"two", 2}, {"three", 3}}));
    EXPECT_EQ(read_file(dir.file("H.GCP")), "");
    EXPECT_EQ(read_file(dir.file("I.GCP")),
              gcp_file({{"one", 1}, {"two", 2}, {"three", 3}, {"four", 4}}));
    // Without FILE nothing is written.
    run = compile(dir, "BEGIN GCP\nWORD 1 a\nEND GCP\nEND\n", {"/e"});
    EXPECT_EQ(run.output.find("GCP file size"), std::string::npos);
    EXPECT_FALSE(file_present(dir.file("NEW.GCP")));
}

TEST(Gcp_section, Errors) {
    struct Case {
        const char* name;
        std::string lines;
        std::string console;
        std::vector<std::pair<std::string, int>> words; // written all the same
    };
    std::string full;
    std::vector<std::pair<std::string, int>> words;
    for (int i = 1; i <= 240; ++i) {
        full += with_number("WORD ", i) + with_number(" W", i) + "\n";
        words.emplace_back(with_number("W", i), i);
    }
    const std::vector<Case> cases = {
        {"the 241st word", full + "WORD 241 W241\n",
         "\r\nmore than 240 GCP words at line number   243\r\n", words},
        {"END with another word",
         "WORD 1 a\nEND GCPX\n",
         "\r\n\"GCP\" word expected\r\n",
         {{"a", 1}}},
        {"unknown command", "WORD 1 a\nWORDS 2 b\n", "\r\nUnknown command WORDS\r\n", {{"a", 1}}},
        {"a value of asterisks (a dump's value too wide for its columns)",
         "WORD 1 a\nWORD **** wide\n",
         "\r\ninvalid GCP value at line number     4\r\n",
         {{"a", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        const Run_result run = compile(dir, "BEGIN GCP\nFILE NEW G\n" + c.lines + "END GCP\nEND\n");
        EXPECT_EQ(without_banner(run.output), counted(c.console));
        EXPECT_EQ(read_file(dir.file("G.GCP")), gcp_file(c.words));
    }
    // 240 words are accepted.
    Temp_dir dir;
    const Run_result run = compile(dir, "BEGIN GCP\nFILE NEW G\n" + full + "END GCP\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted(""));
    EXPECT_EQ(read_file(dir.file("G.GCP")).size(), 2402U);
}

TEST(Gcp_section, DumpAndRecompile) {
    Temp_dir dir;
    compile(dir, "BEGIN GCP\nFILE NEW G\nWORD 12 abc\nWORD -3 LONGWORD99\nWORD 9999 'a b'\n"
                 "WORD 7 \"x--y\"\nWORD 0 ''\nEND GCP\nEND\n");
    const std::string original = read_file(dir.file("G.GCP"));
    // Words given in the dumping section are not on the disk yet and do not show.
    Run_result run = compile(dir, "BEGIN GCP\nFILE G\nWORD 1 later\nDUMP D.TXT\nEND GCP\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted(""));
    EXPECT_EQ(read_file(dir.file("D.TXT")), crlf("\nBEGIN GCP\n\nFILE NEW.GCP\n\n"
                                                 "WORD   12 abc     \n"
                                                 "WORD   -3 LONGWORD\n"
                                                 "WORD 9999 \"a b     \"\n"
                                                 "WORD    7 \"x--y    \"\n"
                                                 "WORD    0         \n"
                                                 "\nEND GCP\n\nEND\n"));
    run = run_zebu({"D.TXT"}, dir.path().string());
    EXPECT_EQ(without_banner(run.output), counted(""));
    EXPECT_EQ(read_file(dir.file("NEW.GCP")), original);
}

TEST(Gcp_section, DumpCases) {
    Temp_dir dir;
    // No file open: the single line END. A new file not yet written: no words.
    Run_result run = compile(dir, "BEGIN GCP\nDUMP D1.TXT\nFILE NEW E\nWORD 1 a\nDUMP D2.TXT\n"
                                  "END GCP\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted(""));
    EXPECT_EQ(read_file(dir.file("D1.TXT")), crlf("END\n"));
    EXPECT_EQ(read_file(dir.file("D2.TXT")),
              crlf("\nBEGIN GCP\n\nFILE NEW.GCP\n\n\nEND GCP\n\nEND\n"));
    // A value of 10000 fills the 4 columns with asterisks.
    write_file(dir.file("W.GCP"), gcp_file({{"wide", 10000}, {"neg", -999}}));
    run = compile(dir, "BEGIN GCP\nFILE W\nDUMP D3.TXT\nEND GCP\nEND\n");
    EXPECT_NE(read_file(dir.file("D3.TXT")).find("WORD **** wide    \r\nWORD -999 neg     \r\n"),
              std::string::npos);
    // That dump does not compile back: its asterisks are no value.
    run = run_zebu({"D3.TXT"}, dir.path().string());
    EXPECT_EQ(without_banner(run.output),
              counted("\r\ninvalid GCP value at line number     6\r\n"));
    // A count outside 0 to 240, and a file shorter than its count says.
    write_file(dir.file("BAD.GCP"), le16(241));
    run = compile(dir, "BEGIN GCP\nFILE BAD\nEND GCP\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted("\r\ndamaged GCP file BAD.GCP\r\n"));
    EXPECT_EQ(read_file(dir.file("BAD.GCP")), le16(241)); // left as it was
    write_file(dir.file("CUT.GCP"), le16(2) + "abc");
    run = compile(dir, "BEGIN GCP\nFILE CUT\nEND GCP\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted("\r\nerror reading file CUT.GCP\r\n"));
    EXPECT_EQ(read_file(dir.file("CUT.GCP")), le16(2) + "abc");
}

} // namespace

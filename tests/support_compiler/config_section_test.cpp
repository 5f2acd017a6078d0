// The CONFIG section through the built ZEBU: KX.CFG byte for byte, item lines, FILE names,
// the errors, DUMP with its round trip, and item lines after a DUMP.
#include "support_file_decoders.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

using namespace zebu_test;

namespace {

TEST(Config_section, KxCfgWithAFolderAndTwoWords) {
    Temp_dir dir;
    const Run_result run =
        compile(dir, "BEGIN CONFIG\n1 D:\\WORK\n12   two words\nEND CONFIG\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted(""));
    const std::string expected =
        le16(100) + le16(1) + le16(7) + "D:\\WORK" + le16(12) + le16(9) + "two words" + le16(-1);
    EXPECT_EQ(read_file(dir.file("KX.CFG")), expected);
}

TEST(Config_section, ItemTexts) {
    struct Case {
        const char* name;
        std::string lines;
        std::string items; // the records of KX.CFG
    };
    const std::vector<Case> cases = {
        {"inner blanks and letter case as written; trailing blanks dropped", "3 Two  Blanks \t  \n",
         item(3, "Two  Blanks")},
        {"blanks and tabs after the number are skipped", "4 \t \tx\n", item(4, "x")},
        {"a number alone is an empty text", "5\n", item(5, "")},
        {"quotes, # and a comment after quotes", "6 'a -- b' #13# \"c\" -- note\n",
         item(6, "'a -- b' #13# \"c\"")},
        {"the number may carry a sign and end in letters", "+7abc def\n", item(7, "abc def")},
        {"the same number twice gives two items", "8 a\n8 b\n", item(8, "a") + item(8, "b")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        const Run_result run = compile(dir, "BEGIN CONFIG\n" + c.lines + "END CONFIG\nEND\n");
        EXPECT_EQ(without_banner(run.output), counted(""));
        EXPECT_EQ(read_file(dir.file("KX.CFG")), items_file(c.items));
    }
}

TEST(Config_section, FilesAndNames) {
    Temp_dir dir;
    write_file(dir.file("KX.CFG"), "untouched");
    // No item line: the file stays as it was.
    Run_result run = compile(dir, "BEGIN CONFIG\nFILE NEW other\nEND CONFIG\nEND\n");
    EXPECT_EQ(read_file(dir.file("KX.CFG")), "untouched");
    EXPECT_FALSE(file_present(dir.file("other.CFG")));
    // A name right after FILE is taken in capitals, one after NEW as written; a second FILE
    // line closes the first file with its end mark. The first item line rebuilds the file.
    write_file(dir.file("FIRST.CFG"), items_file(item(1, "old") + item(2, "older")));
    run = compile(dir, "BEGIN CONFIG\nFILE first\n1 a\nFILE NEW Second.Dat\n2 b\nEND CONFIG\n"
                       "BEGIN CONFIG\n3 c\nEND CONFIG\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted(""));
    EXPECT_EQ(read_file(dir.file("FIRST.CFG")), items_file(item(1, "a")));
    EXPECT_EQ(read_file(dir.file("Second.Dat")), items_file(item(2, "b")));
    EXPECT_EQ(read_file(dir.file("KX.CFG")), items_file(item(3, "c")));
}

TEST(Config_section, Errors) {
    struct Case {
        const char* name;
        std::string lines;
        std::string console;
    };
    const std::vector<Case> cases = {
        {"item number 0", "1 a\n0 zero\n", "\r\nUnknown command 0\r\n"},
        {"negative item number", "1 a\n-3 x\n", "\r\nUnknown command -3\r\n"},
        {"a word", "1 a\nITEM 2\n", "\r\nUnknown command ITEM\r\n"},
        {"an item number of asterisks (a dump's number of 1000 or more)", "1 a\n*** wide\n",
         "\r\ninvalid configuration item number at line number     3\r\n"},
        {"END with another word", "1 a\nEND CONF\n", "\r\n\"CONFIG\" word expected\r\n"},
        {"ECHO with another word", "1 a\nECHO MAYBE\n", "\r\nUnknown command MAYBE\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        const Run_result run = compile(dir, "BEGIN CONFIG\n" + c.lines + "END CONFIG\nEND\n");
        EXPECT_EQ(without_banner(run.output), counted(c.console));
        // The item before the error, and the end mark.
        EXPECT_EQ(read_file(dir.file("KX.CFG")), items_file(item(1, "a")));
    }
}

const std::string example_dump = "--CONFIGURATION FILE, DUMPED FROM KX.CFG\n"
                                 "--FILE VERSION:   100\n"
                                 "\n"
                                 "BEGIN CONFIG\n"
                                 "  1 D:\\WORK\n"
                                 " 12 two  words\n"
                                 "END CONFIG\n"
                                 "END\n";

TEST(Config_section, DumpAndRecompile) {
    Temp_dir dir;
    compile(dir, "BEGIN CONFIG\n1 D:\\WORK\n12   two  words\nEND CONFIG\nEND\n");
    const std::string original = read_file(dir.file("KX.CFG"));
    Run_result run = compile(dir, "BEGIN CONFIG\nDUMP D.TXT\nEND CONFIG\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted(""));
    EXPECT_EQ(read_file(dir.file("D.TXT")), crlf(example_dump));
    EXPECT_EQ(read_file(dir.file("KX.CFG")), original);
    // The dump names no file: it rebuilds KX.CFG.
    std::filesystem::remove(dir.file("KX.CFG"));
    run = run_zebu({"D.TXT"}, dir.path().string());
    EXPECT_EQ(without_banner(run.output), counted(""));
    EXPECT_EQ(read_file(dir.file("KX.CFG")), original);
}

TEST(Config_section, DumpCases) {
    Temp_dir dir;
    // A missing file.
    Run_result run = compile(dir, "BEGIN CONFIG\nFILE NONE\nDUMP D.TXT\nEND CONFIG\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted("\r\nCan not find file NONE.CFG\r\n"));
    EXPECT_FALSE(file_present(dir.file("D.TXT")));
    EXPECT_FALSE(file_present(dir.file("NONE.CFG")));

    // Item lines after a DUMP of the file rebuild it; a DUMP after item lines shows them and
    // the items go on.
    write_file(dir.file("C.CFG"), items_file(item(1, "old")));
    run = compile(dir, "BEGIN CONFIG\nFILE C\nDUMP D1.TXT\n2 new\n999 wide\nDUMP D2.TXT\n3 more\n"
                       "END CONFIG\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted(""));
    EXPECT_EQ(read_file(dir.file("C.CFG")),
              items_file(item(2, "new") + item(999, "wide") + item(3, "more")));
    const std::string heading = "--CONFIGURATION FILE, DUMPED FROM C.CFG\n--FILE VERSION:   100\n"
                                "\nBEGIN CONFIG\n";
    EXPECT_EQ(read_file(dir.file("D1.TXT")), crlf(heading + "  1 old\nEND CONFIG\nEND\n"));
    EXPECT_EQ(read_file(dir.file("D2.TXT")),
              crlf(heading + "  2 new\n999 wide\nEND CONFIG\nEND\n"));

    // Item 1000 does not fit the 3 columns: the dump writes asterisks and says so; the items
    // of the section stop there.
    write_file(dir.file("C.CFG"), items_file(item(2, "new") + item(1000, "wide")));
    run = compile(dir, "BEGIN CONFIG\nFILE C\nDUMP D2.TXT\n3 more\nEND CONFIG\nEND\n");
    EXPECT_EQ(without_banner(run.output),
              counted("\r\nnumber too wide in the dump of configuration item record 2\r\n"));
    EXPECT_NE(run.errors.find(error_lines("X.DEF:3: error: number too wide in the dump of "
                                          "configuration item record 2\n")),
              std::string::npos);
    EXPECT_EQ(read_file(dir.file("D2.TXT")),
              crlf(heading + "  2 new\n*** wide\nEND CONFIG\nEND\n"));
    EXPECT_EQ(read_file(dir.file("C.CFG")), items_file(item(2, "new") + item(1000, "wide")));
    // That dump does not compile back: its asterisks are no item number.
    run = run_zebu({"D2.TXT"}, dir.path().string());
    EXPECT_EQ(without_banner(run.output),
              counted("\r\ninvalid configuration item number at line number     6\r\n"));

    // A file without its end mark is dumped to its end, and gets the end mark there.
    write_file(dir.file("OPEN.CFG"), le16(100) + item(4, "four"));
    run = compile(dir, "BEGIN CONFIG\nFILE OPEN\nDUMP D3.TXT\nEND CONFIG\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted(""));
    EXPECT_NE(read_file(dir.file("D3.TXT")).find("  4 four\r\nEND CONFIG"), std::string::npos);
    EXPECT_EQ(read_file(dir.file("OPEN.CFG")), items_file(item(4, "four")));

    // A damaged record and a file shorter than its version.
    write_file(dir.file("BAD.CFG"), le16(100) + le16(1) + le16(-5));
    run = compile(dir, "BEGIN CONFIG\nFILE BAD\nDUMP D4.TXT\nEND CONFIG\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted("\r\ndamaged configuration file BAD.CFG\r\n"));
    EXPECT_EQ(read_file(dir.file("BAD.CFG")), le16(100) + le16(1) + le16(-5)); // left alone
    write_file(dir.file("TINY.CFG"), "d");
    run = compile(dir, "BEGIN CONFIG\nFILE TINY\nDUMP D5.TXT\nEND CONFIG\nEND\n");
    EXPECT_EQ(without_banner(run.output),
              counted("\r\nfile too short for its header TINY.CFG\r\n"));
    EXPECT_EQ(read_file(dir.file("TINY.CFG")), "d");
}

} // namespace

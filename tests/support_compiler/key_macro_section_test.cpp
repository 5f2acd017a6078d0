// The KEYMACRO section through the built ZEBU: the set table and data area byte for byte, the
// limits, the reports that let the section go on, the percentage line, rewriting an existing
// file, and DUMP with its round trip.
#include "support_file_decoders.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

using namespace zebu_test;

namespace {

// Puts the macro lines between a FILE NEW K line and END KEYMACRO, so the result is read from
// K.MAC. The lines must end in a line feed, or the END line would run on from the last of them.
std::string section(const std::string& lines) {
    return "BEGIN KEYMACRO\nFILE NEW K\n" + lines + "END KEYMACRO\nEND\n";
}

// The set table with the given positions by set number, and D.
std::string header(const std::vector<std::pair<int, int>>& positions, int data_size) {
    // Ten two-byte positions and the two-byte D make 22 bytes, the constant that the size checks
    // below add. A set that is not listed gets position 0, which cannot be mistaken for the start
    // of the data because positions count from 1.
    std::string bytes;
    for (int s = 1; s <= 10; ++s) {
        int position = 0;
        for (const auto& [set, at] : positions) {
            position = set == s ? at : position;
        }
        bytes += le16(position);
    }
    return bytes + le16(data_size);
}

// The length goes into a single byte in front of the text, so the text may have at most 255 bytes.
std::string counted_string(const std::string& text) {
    return std::string(1, static_cast<char>(text.size())) + text;
}

// Strings are tried bare, quoted and with character codes: #27# becomes byte 27 and ## a single #.
// The quotes are not stored.
TEST(Key_macro_section, SetThreeAlone) {
    Temp_dir dir;
    const Run_result run =
        compile(dir, section("SET 3\nMACRO #27#A \"x ##y\"\nMACRO 'two words' #200#Z\n"));
    EXPECT_EQ(without_banner(run.output), counted(""));
    // The first literal is split because A is a hexadecimal digit and would otherwise be read as
    // part of the \x1b escape. The Z after \xc8 needs no split. A zero byte ends the set.
    const std::string data = counted_string("\x1b"
                                            "A") +
                             counted_string("x #y") + counted_string("two words") +
                             counted_string("\xc8Z") + std::string(1, '\0');
    // The sum is 22, and the same 22 stands as D in the header, so D counts the length bytes and
    // the end byte of the set too.
    EXPECT_EQ(data.size(), 2U + 1 + 5 + 1 + 9 + 1 + 2 + 1);
    EXPECT_EQ(read_file(dir.file("K.MAC")), header({{3, 1}}, 22) + data);
}

// Both parts of set 5 are joined behind one end byte, and set 2 comes first in the data although
// it is defined later.
TEST(Key_macro_section, SetsInNumberOrderWhateverTheDefinitionOrder) {
    Temp_dir dir;
    // SET 9 without macros gets no data; set 5 is given in two parts.
    const Run_result run = compile(dir, section("SET 5\nMACRO a bc\nSET 2\nMACRO d e\nSET 9\n"
                                                "SET 5\nMACRO f g\n"));
    EXPECT_EQ(without_banner(run.output), counted(""));
    const std::string set2 = counted_string("d") + counted_string("e") + '\0';
    const std::string set5 = counted_string("a") + counted_string("bc") + counted_string("f") +
                             counted_string("g") + '\0';
    // Set 2 takes 2 + 2 + 1 = 5 bytes from position 1, so set 5 starts at 6. With its 10 bytes D
    // is 15. Set 9 keeps position 0.
    EXPECT_EQ(read_file(dir.file("K.MAC")), header({{2, 1}, {5, 1 + static_cast<int>(set2.size())}},
                                                   static_cast<int>(set2.size() + set5.size())) +
                                                set2 + set5);
}

// Five sets of two 199-byte macros (1990 bytes), then set 6.
std::string near_full_space() {
    // One macro takes 1 + 97 + 1 + 100 = 199 bytes. Two of them and the end byte make 399, just
    // under the 400 bytes of a set, so the space can only be filled by going through several sets.
    std::string lines;
    for (int s = 1; s <= 5; ++s) {
        lines += "SET " + std::to_string(s) + "\n";
        for (int m = 0; m < 2; ++m) {
            lines += "MACRO " + std::string(97, 'a') + " " + std::string(100, 'b') + "\n";
        }
    }
    return lines + "SET 6\nMACRO aa bb\n"; // 1996
}

TEST(Key_macro_section, MacroSpaceOf2000Bytes) {
    Temp_dir dir;
    // A macro of one and two bytes takes 5 bytes: 2001 with the space at 1996.
    Run_result run = compile(dir, section(near_full_space() + "MACRO c de\n"));
    // The rejected macro would fit in set 6 by itself, so only the limit on the whole space can
    // cause this report.
    EXPECT_EQ(without_banner(run.output),
              counted("\r\nmacro size exceeded, reduce number of macros\r\n"));
    // What was collected before is written; the rejected macro is not.
    auto sets = decode_key_macros(read_file(dir.file("K.MAC")));
    ASSERT_TRUE(sets.has_value());
    // The decoded sets count from 0, so index 5 is set 6.
    EXPECT_EQ((*sets)[5], (std::vector<Macro>{{"aa", "bb"}}));
    EXPECT_EQ((*sets)[0].size(), 2U);

    // This macro takes 4 bytes, which brings the space from 1996 to exactly 2000. The limit itself
    // is still allowed, and the end bytes of the sets do not count towards it.
    run = compile(dir, section(near_full_space() + "MACRO c d\n"));
    EXPECT_EQ(without_banner(run.output), counted(""));
    sets = decode_key_macros(read_file(dir.file("K.MAC")));
    ASSERT_TRUE(sets.has_value());
    EXPECT_EQ((*sets)[5], (std::vector<Macro>{{"aa", "bb"}, {"c", "d"}}));
    // 2000 bytes of macros and six end bytes.
    EXPECT_EQ(read_file(dir.file("K.MAC")).size(), 22U + 2006);
}

// Each row makes one mistake that ends the section. Macros collected before the mistake still
// reach the file, while the macro at fault and those after it do not.
TEST(Key_macro_section, Errors) {
    struct Case {
        const char* name;
        std::string lines;
        std::string console;
        std::vector<Macro> set1; // what K.MAC holds in set 1 afterwards
    };
    // One byte more than a length byte can express.
    const std::string long_string(256, 'x');
    // Lengths are checked after the codes are turned into bytes: 255 letters and #1# make 256. In
    // the row for a set over 400 bytes the macros take 302 and 98 bytes, and the end byte brings
    // them to 401.
    const std::vector<Case> cases = {
        {"set 11", "SET 11\n", "\r\ninvalid macro set number    11\r\n", {}},
        {"set 0 after a macro",
         "SET 1\nMACRO a b\nSET 0\nMACRO c d\n",
         "\r\ninvalid macro set number     0\r\n",
         {{"a", "b"}}},
        {"MACRO before SET",
         "MACRO a b\n",
         "\r\nmust use SET command before MACRO command\r\n",
         {}},
        {"a string of 256 bytes",
         "SET 1\nMACRO a b\nMACRO " + long_string + " y\n",
         "\r\nmacro string longer than 255 bytes, reduce length of macro\r\n",
         {{"a", "b"}}},
        {"a second string of 256 bytes made from codes",
         "SET 1\nMACRO y " + std::string(255, 'z') + "#1#\n",
         "\r\nmacro string longer than 255 bytes, reduce length of macro\r\n",
         {}},
        {"a set over 400 bytes",
         "SET 1\nMACRO " + std::string(200, 'a') + " " + std::string(100, 'b') + "\nMACRO " +
             std::string(46, 'c') + " " + std::string(50, 'd') + "\n",
         "\r\nmacro set larger than 400 bytes, reduce number of macros\r\n",
         {{std::string(200, 'a'), std::string(100, 'b')}}},
        {"END with another word",
         "SET 1\nMACRO a b\nEND KEY\n",
         "\r\n\"KEYMACRO\" word expected\r\n",
         {{"a", "b"}}},
        {"unknown command",
         "SET 1\nMACRO a b\nMACROS c d\n",
         "\r\nUnknown command MACROS\r\n",
         {{"a", "b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each row keeps the K.MAC of one row from satisfying the next.
        Temp_dir dir;
        const Run_result run = compile(dir, section(c.lines));
        EXPECT_EQ(without_banner(run.output), counted(c.console));
        const std::string file = read_file(dir.file("K.MAC"));
        // With nothing to store, a file without bytes and a file whose set 1 is empty are both
        // accepted. The order of the two tests matters, as an empty file must not reach the
        // decoder.
        if (c.set1.empty()) {
            EXPECT_TRUE(file.empty() || decode_key_macros(file)->at(0).empty());
        } else {
            // A failed ASSERT leaves the whole test, not just this row, so the decoded value is
            // not touched when there is none.
            ASSERT_TRUE(decode_key_macros(file).has_value());
            EXPECT_EQ(decode_key_macros(file)->at(0), c.set1);
        }
    }
}

// The counterpart of the row for a set over 400 bytes: the third string is one letter shorter, and
// the set fits exactly.
TEST(Key_macro_section, A399ByteSetFits) {
    Temp_dir dir;
    const Run_result run =
        compile(dir, section("SET 1\nMACRO " + std::string(200, 'a') + " " + std::string(100, 'b') +
                             "\nMACRO " + std::string(45, 'c') + " " + std::string(50, 'd') + "\n")
                         .replace(0, 0, ""));
    // 302 + 97 = 399 bytes and the end byte: 400.
    EXPECT_EQ(without_banner(run.output), counted(""));
    EXPECT_EQ(read_file(dir.file("K.MAC")).size(), 22U + 400);
}

TEST(Key_macro_section, MissingStringsAreReportedAndSkipped) {
    Temp_dir dir;
    const Run_result run = compile(dir, section("SET 1\nMACRO\nMACRO a\nMACRO '' b\nMACRO c d\n"));
    // The reports come in the order of the lines, and the quoted empty string counts as a missing
    // first string. The summary still says "no", so these reports are not counted as errors, and
    // the last macro is stored.
    EXPECT_EQ(without_banner(run.output),
              "\r\nmissing first string\r\n\r\n\r\nmissing second string\r\n\r\n"
              "\r\nmissing first string\r\n\r\n" +
                  summary("no"));
    EXPECT_EQ(decode_key_macros(read_file(dir.file("K.MAC")))->at(0),
              (std::vector<Macro>{{"c", "d"}}));
    // Written directly: also under /SO.
    const Run_result silent = compile(dir, section("SET 1\nMACRO a\n"), {"/so"});
    // The line break in front of the report is gone under /so, but the report itself stays.
    EXPECT_EQ(silent.output, "missing second string\r\n\r\n");
}

// The end byte counts here: 6 of 2000 bytes are 0.3 percent.
TEST(Key_macro_section, PercentageWithEchoOnly) {
    Temp_dir dir;
    const std::string text = section("SET 1\nMACRO a bc\n"); // 5 bytes and the end byte
    Run_result run = compile(dir, text, {"/e"});
    EXPECT_NE(run.output.find("END KEYMACRO\r\n\r\n   0.3% of macro space is used\r\n\r\nEND"),
              std::string::npos)
        << run.output;
    run = compile(dir, text);
    EXPECT_EQ(run.output.find("macro space"), std::string::npos);
    // /so wins over /e, so neither the echo nor the percentage appears.
    run = compile(dir, text, {"/e", "/so"});
    EXPECT_EQ(run.output, "");
    // With no SET line the file is closed unchanged, and 0 bytes are used.
    write_file(dir.file("OLD.MAC"), "old bytes");
    run = compile(dir, "BEGIN KEYMACRO\nFILE OLD\nEND KEYMACRO\nEND\n", {"/e"});
    EXPECT_NE(run.output.find("   0.0% of macro space is used"), std::string::npos);
    EXPECT_EQ(read_file(dir.file("OLD.MAC")), "old bytes");
}

// The old file is much longer than the new content, so bytes left behind its end would show. The
// lower-case name in the FILE line must also reach OLD.MAC.
TEST(Key_macro_section, RewritingALongerFileEqualsAFreshCompile) {
    Temp_dir dir;
    const std::string lines = "SET 2\nMACRO x y\n";
    compile(dir, "BEGIN KEYMACRO\nFILE NEW FRESH\n" + lines + "END KEYMACRO\nEND\n");
    write_file(dir.file("OLD.MAC"), std::string(500, '\x07'));
    const Run_result run =
        compile(dir, "BEGIN KEYMACRO\nFILE old\n" + lines + "END KEYMACRO\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted(""));
    EXPECT_EQ(read_file(dir.file("OLD.MAC")), read_file(dir.file("FRESH.MAC")));
    // The fixed size of 27 bytes keeps two equally wrong files from passing the comparison above.
    EXPECT_EQ(read_file(dir.file("FRESH.MAC")).size(), 22U + 5);
}

// Macros are held back until the section ends, so the one read while FIRST was open goes to SECOND
// as well. Set 1 also stays selected across the second FILE line.
TEST(Key_macro_section, TheFileOpenAtTheEndTakesEveryMacro) {
    Temp_dir dir;
    write_file(dir.file("FIRST.MAC"), "kept");
    const Run_result run = compile(dir, "BEGIN KEYMACRO\nFILE FIRST\nSET 1\nMACRO a b\n"
                                        "FILE NEW SECOND\nMACRO c d\nEND KEYMACRO\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted(""));
    EXPECT_EQ(read_file(dir.file("FIRST.MAC")), "kept");
    EXPECT_EQ(decode_key_macros(read_file(dir.file("SECOND.MAC")))->at(0),
              (std::vector<Macro>{{"a", "b"}, {"c", "d"}}));
}

TEST(Key_macro_section, FileThatCannotBeCreated) {
    Temp_dir dir;
    const Run_result run =
        compile(dir, "BEGIN KEYMACRO\nFILE nodir\\k\nSET 1\nEND KEYMACRO\nEND\n", {"/so"});
    // The report appears even under /so, and nothing else does. The number is right-aligned in six
    // columns.
    EXPECT_EQ(run.output, "file creation error     5\r\n");
}

TEST(Key_macro_section, DumpAndRecompile) {
    Temp_dir dir;
    // A "#", a double quote, bytes 127, 200 and 13, blanks.
    const std::string lines = "SET 3\nMACRO #27#A \"x ##y\"\nMACRO '\"q' #127##200#\n"
                              "SET 10\nMACRO 'a b' #13#\n";
    Run_result run = compile(dir, section(lines));
    // Taken before the second run, because it is the reference both for K.MAC staying unchanged
    // and for the recompiled file.
    const std::string original = read_file(dir.file("K.MAC"));
    run = compile(dir,
                  "BEGIN KEYMACRO\nDUMP NONE.TXT\nFILE K\nDUMP D.TXT\nSET 1\nMACRO x y\n"
                  "END KEYMACRO\nEND\n",
                  {"/e"});
    // The dumping section writes no key macro file and no percentage.
    EXPECT_EQ(run.output.find("macro space"), std::string::npos);
    EXPECT_EQ(read_file(dir.file("K.MAC")), original);
    EXPECT_FALSE(file_present(dir.file("NONE.TXT"))); // no file open: the line does nothing
    // The dump writes a double quote as #34# and keeps # as ##. Bytes 27, 13 and 200 become codes,
    // but byte 127 goes out as it is. The macro defined after the DUMP line does not appear.
    EXPECT_EQ(read_file(dir.file("D.TXT")), crlf("\nBEGIN KEYMACRO\n\nFILE NEW.MAC\n"
                                                 "\n  SET  3\n\n"
                                                 "  MACRO \"#27#A\"  \"x ##y\"\n"
                                                 "  MACRO \"#34#q\"  \"\x7f#200#\"\n"
                                                 "\n  SET 10\n\n"
                                                 "  MACRO \"a b\"  \"#13#\"\n"
                                                 "\nEND KEYMACRO\n\n\nEND\n"));
    // The dump names its file NEW.MAC, so compiling it leaves K.MAC alone and the two can be
    // compared.
    run = run_zebu({"D.TXT"}, dir.path().string());
    EXPECT_EQ(without_banner(run.output), counted(""));
    EXPECT_EQ(read_file(dir.file("NEW.MAC")), original);
}

// The three data bytes are given with an explicit length, since the last is a zero at which a
// plain literal would end. Position 9 lies beyond D = 3 and must be reported.
TEST(Key_macro_section, DumpOfADamagedFile) {
    Temp_dir dir;
    // Set 1 starts past the 3-byte data area.
    write_file(dir.file("BAD.MAC"), header({{1, 9}}, 3) + std::string("\x01"
                                                                      "a\x00",
                                                                      3));
    const Run_result run =
        compile(dir, "BEGIN KEYMACRO\nFILE BAD\nDUMP D.TXT\nEND KEYMACRO\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted("\r\ndamaged key macro file BAD.MAC\r\n"));
}

} // namespace

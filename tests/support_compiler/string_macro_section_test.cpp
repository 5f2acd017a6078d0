// The STRINGMACRO section through the built ZEBU: records byte for byte, the 159-byte limit,
// rewriting an existing file, and DUMP from the write position with its round trip.
#include "support_file_decoders.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

using namespace zebu_test;

namespace {

// Expected console text for the case of missing strings, where the section goes on after its
// messages.
std::string reported(const std::string& text) {
    return text + summary("no");
}

// Builds one stored macro: a length byte and the text, twice. record("a b", "c") gives 3, "a b",
// 1, "c", which is 6 bytes, so a record is 2 bytes longer than its strings.
std::string record(const std::string& first, const std::string& second) {
    return static_cast<char>(first.size()) + first + static_cast<char>(second.size()) + second;
}

// Built from a count and a character, because a string made from the literal "\0" would be empty.
const std::string end_byte(1, '\0');

// Each case compares the whole file and the whole console text. Where a section ends early, the
// records written so far must still be closed by the end byte.
TEST(String_macro_section, RecordsAndTheEndByte) {
    struct Case {
        const char* name;
        std::string lines;
        std::string file;
        std::string console; // with the summary
    };
    // With this first string, a second one of 57 characters makes 100 + 57 + 2 = 159 bytes, the
    // largest record allowed, and one of 58 makes 160.
    const std::string hundred(100, 'h');
    // In the sources #27# stands for the character with code 27 and ## for a single #. Incomplete
    // MACRO lines write nothing, so the file of that case holds just the record for b and c.
    const std::vector<Case> cases = {
        {"two macros", "MACRO #27#A \"x ##y\"\nMACRO 'a b' c\n",
         record("\x1b"
                "A",
                "x #y") +
             record("a b", "c") + end_byte,
         counted("")},
        {"no macros", "", end_byte, counted("")},
        {"a record of 159 bytes", "MACRO " + hundred + " " + std::string(57, 's') + "\n",
         record(hundred, std::string(57, 's')) + end_byte, counted("")},
        {"a record of 160 bytes ends the section; the records before stay",
         "MACRO a b\nMACRO " + hundred + " " + std::string(58, 's') + "\nMACRO c d\n",
         record("a", "b") + end_byte,
         counted("\r\nmacro size exceeded, reduce length of macro\r\n")},
        {"missing strings are reported, the section goes on", "MACRO\nMACRO a\nMACRO b c\n",
         record("b", "c") + end_byte,
         reported("\r\nmissing first string\r\n\r\n\r\nmissing second string\r\n\r\n")},
        {"END with another word", "MACRO a b\nEND STRING\n", record("a", "b") + end_byte,
         counted("\r\n\"STRINGMACRO\" word expected\r\n")},
        {"unknown command", "MACRO a b\nSET 1\n", record("a", "b") + end_byte,
         counted("\r\nUnknown command SET\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        const Run_result run =
            compile(dir, "BEGIN STRINGMACRO\nFILE NEW S\n" + c.lines + "END STRINGMACRO\nEND\n");
        EXPECT_EQ(without_banner(run.output), c.console);
        EXPECT_EQ(read_file(dir.file("S.SMC")), c.file);
    }
}

// The size check does not depend on an open file: the first macro passes silently, and the second,
// 100 + 58 + 2 = 160 bytes, ends the section. DUMP without a file creates no output.
TEST(String_macro_section, WithoutAFileMacrosAreCheckedAndDropped) {
    Temp_dir dir;
    const Run_result run =
        compile(dir, "BEGIN STRINGMACRO\nMACRO a b\nDUMP D.TXT\nMACRO " + std::string(100, 'a') +
                         " " + std::string(58, 'b') + "\nEND STRINGMACRO\nEND\n");
    EXPECT_EQ(without_banner(run.output),
              counted("\r\nmacro size exceeded, reduce length of macro\r\n"));
    EXPECT_FALSE(file_present(dir.file("D.TXT")));
}

TEST(String_macro_section, RewritingAndSwitchingFiles) {
    Temp_dir dir;
    // The old file has 10 + 9 + 1 = 20 bytes. Writing starts at its beginning, so after one macro
    // of 4 bytes and the end byte 5 bytes are left.
    write_file(dir.file("OLD.SMC"), record("old", "macro") + record("more", "old") + end_byte);
    // The first file gets its end byte when the second FILE line closes it: its old records
    // are cut off behind the new one.
    const Run_result run = compile(dir, "BEGIN STRINGMACRO\nFILE old\nMACRO n m\n"
                                        "FILE NEW OTHER\nMACRO x y\nEND STRINGMACRO\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted(""));
    EXPECT_EQ(read_file(dir.file("OLD.SMC")), record("n", "m") + end_byte);
    EXPECT_EQ(read_file(dir.file("OTHER.SMC")), record("x", "y") + end_byte);
}

// The folder nodir does not exist, so the file cannot be made there. The run must report it and
// still reach its summary.
TEST(String_macro_section, FileThatCannotBeCreated) {
    Temp_dir dir;
    const Run_result run =
        compile(dir, "BEGIN STRINGMACRO\nFILE NEW nodir\\s\nEND STRINGMACRO\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted("\r\nfile creation error     5\r\n"));
}

TEST(String_macro_section, DumpAndRecompile) {
    Temp_dir dir;
    // The strings cover a control character, a #, a double quote and the codes 127 and 200, which
    // the dump has to write in a form that compiles back to the same bytes.
    compile(dir, "BEGIN STRINGMACRO\nFILE NEW S\nMACRO #27#A \"x ##y\"\nMACRO '\"q' #127##200#\n"
                 "END STRINGMACRO\nEND\n");
    const std::string original = read_file(dir.file("S.SMC"));
    // DUMP right after FILE; the section then ends on the end byte and leaves the file as it
    // was.
    Run_result run = compile(dir, "BEGIN STRINGMACRO\nFILE S\nDUMP D.TXT\nEND STRINGMACRO\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted(""));
    EXPECT_EQ(read_file(dir.file("S.SMC")), original);
    // Codes 27, 34 and 200 come out as numbers between # signs and a # is doubled, while 127 is
    // written as the plain byte. The dump names NEW.SMC, so S.SMC stays for the comparison.
    EXPECT_EQ(read_file(dir.file("D.TXT")), crlf("\nBEGIN STRINGMACRO\n\nFILE NEW.SMC\n\n"
                                                 "  MACRO \"#27#A\" \"x ##y\"\n"
                                                 "  MACRO \"#34#q\" \"\x7f#200#\"\n"
                                                 "\nEND STRINGMACRO\n\nEND\n"));
    run = run_zebu({"D.TXT"}, dir.path().string());
    EXPECT_EQ(without_banner(run.output), counted(""));
    EXPECT_EQ(read_file(dir.file("NEW.SMC")), original);
}

TEST(String_macro_section, MacrosAfterADumpGoAfterTheDumpedRecords) {
    Temp_dir dir;
    // The bytes behind the end byte do not belong to a record. They must be gone once the file has
    // been written again.
    write_file(dir.file("S.SMC"), record("a", "b") + end_byte + "tail");
    const Run_result run = compile(
        dir,
        "BEGIN STRINGMACRO\nFILE S\nDUMP D.TXT\nMACRO c d\nDUMP E.TXT\nEND STRINGMACRO\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted(""));
    // The first dump leaves the write position on the end byte at offset 4. The new macro replaces
    // that byte and a new end byte follows at offset 8.
    EXPECT_EQ(read_file(dir.file("S.SMC")), record("a", "b") + record("c", "d") + end_byte);
    // The second dump starts at the write position: nothing left to show.
    EXPECT_EQ(read_file(dir.file("E.TXT")),
              crlf("\nBEGIN STRINGMACRO\n\nFILE NEW.SMC\n\n\nEND STRINGMACRO\n\nEND\n"));
}

TEST(String_macro_section, TheFileEndsAfterEveryMacro) {
    Temp_dir dir;
    // Over an older, longer file a DUMP after the first macro finds the end byte, not the old
    // records behind it.
    write_file(dir.file("S.SMC"), record("old", "one") + record("old", "two") + end_byte);
    const Run_result run =
        compile(dir, "BEGIN STRINGMACRO\nFILE S\nMACRO x y\nDUMP D.TXT\nEND STRINGMACRO\nEND\n");
    EXPECT_EQ(without_banner(run.output), counted(""));
    // The new record takes 4 bytes, and its end byte at offset 4 falls inside the first old
    // record. A dump from there finds the end at once and shows an empty section.
    EXPECT_EQ(read_file(dir.file("D.TXT")),
              crlf("\nBEGIN STRINGMACRO\n\nFILE NEW.SMC\n\n\nEND STRINGMACRO\n\nEND\n"));
    EXPECT_EQ(read_file(dir.file("S.SMC")), record("x", "y") + end_byte);
}

} // namespace

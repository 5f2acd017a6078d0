// The HELP section through the built ZEBU: the file layout byte for byte, the checks of the
// first pass with their console texts, the references, the modifier words matched against a
// modifier file, text blocks, and the line counter over two passes.
#include "support_file_decoders.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <gtest/gtest.h>

using namespace zebu_test;

namespace {

// The two-byte number that opens a help file. It stands alone in H.HLP when the first pass fails,
// so comparing the file with this value proves that no header or index was written.
const std::string mark = le16(100);
const std::string checking =
    "\r\ndoing syntax check and determining size of help file index....\r\n";
// Printed when the second pass starts. An expected text without it therefore also claims that the
// second pass did not run.
const std::string making = "now making help file....\r\n";
// A warning and not an error: the summary may still say "no" errors after it. Cases that expect
// neither this line nor an error must define HELP 1.
const std::string no_topic_one = "Warning: standard HELP index 1 not defined\r\n";

// Both arguments are file offsets, with -1 for a chain that has no entry. The result is 2 + 4 + 4
// = 10 bytes, so the first index entry lies at offset 10.
std::string header(std::int32_t first_help, std::int32_t first_command) {
    return mark + le32(first_help) + le32(first_command);
}

// A modifier section that makes M.MOD: index 1 holds X, index 2 the words given.
std::string modifiers(const std::string& words_of_two = "LENGTH Depth LEN") {
    // The word X of index 1 is fixed, so a test can use MODINDEX 1 whatever words it asks for in
    // index 2.
    std::string lines = "BEGIN MOD\nFILE NEW M\nMOD 1 X N\n";
    std::size_t start = 0;
    // Each word gets its own MOD 2 line, and its place in the argument becomes the position stored
    // in the help file: LENGTH is 1, Depth 2 and LEN 3 by default. Words must be separated by
    // single blanks, because a double one would give a line without a word.
    while (start < words_of_two.size()) {
        std::size_t end = words_of_two.find(' ', start);
        // The last word has no blank after it. Taking the size as its end sets start to size + 1
        // below, which ends the loop.
        end = end == std::string::npos ? words_of_two.size() : end;
        lines += "MOD 2 " + words_of_two.substr(start, end - start) + " N\n";
        start = end + 1;
    }
    return lines + "END MOD\n";
}

std::string help_section(const std::string& lines) {
    return "BEGIN HELP\nFILE NEW H\nFILE MODIFIERS M.MOD\n" + lines + "END HELP\n";
}

TEST(Help_section, OneTopic) {
    Temp_dir dir;
    // The keywords are partly in lower case here, so the test also covers that they are accepted
    // in either case.
    const Run_result run = compile(dir, "begin help\nfile new H\nHELP 1\n@\nend help\nEND\n");
    EXPECT_EQ(without_banner(run.output), checking + making + summary("no"));
    // 10 bytes of header and 14 of index, then the text block: only its closing byte 26.
    EXPECT_EQ(read_file(dir.file("H.HLP")),
              header(10, -1) + le16(1) + le32(-1) + le32(24) + le16(-1) + le16(0) + "\x1a");
}

TEST(Help_section, CommandModifiersAndDataChains) {
    Temp_dir dir;
    // Index 2 holds just X here, so X is stored as position 1. VNP 8 stands between the two
    // GETDATA entries to show that chains link entries by offset while the entries themselves lie
    // in definition order.
    const Run_result run = compile(dir, modifiers("X") +
                                            help_section("VNP 7\nSeven\n@\nMODINDEX 2\n"
                                                         "MODIFIERS ALL X\nMods\n@\nGETDATA 1\n"
                                                         "Data one\n@\nVNP 8\n@\nGETDATA 2\n"
                                                         "Data two\n@\n") +
                                            "END\n");
    // No HELP topic is defined, so the warning appears, yet the file is made and no error is
    // counted.
    EXPECT_EQ(without_banner(run.output), checking + no_topic_one + making + summary("no"));
    // Entries at 10, 26, 48, 60, 76; the text area at 10 + 2 * 16 + 20 + 2 + 2 * 12 = 88.
    const std::string index = header(-1, 10) +
                              // VNP 7: next command 60, text 88, help 0, first modifier entry 26
                              le16(7) + le32(60) + le32(88) + le16(0) + le32(26) +
                              // MODIFIERS: index 2, no next, text 95, help 0, first data 48,
                              // ALL, one word at position 1
                              le16(2) + le32(-1) + le32(95) + le16(0) + le32(48) + le16(3) +
                              le16(1) + le16(1) +
                              // GETDATA 1: next data entry 76 (after VNP 8), text 101
                              le16(1) + le32(76) + le32(101) + le16(0) +
                              // VNP 8: no next, text 111, no modifier entry
                              le16(8) + le32(-1) + le32(111) + le16(0) + le32(-1) +
                              // GETDATA 2: text 112
                              le16(2) + le32(-1) + le32(112) + le16(0);
    // The index must end where the first text offset points. The texts then take 7, 6, 10 and 1
    // bytes including their closing byte, which gives the offsets 95, 101, 111 and 112 used above.
    ASSERT_EQ(index.size(), 88U);
    EXPECT_EQ(read_file(dir.file("H.HLP")),
              index + "Seven\r\x1a" + "Mods\r\x1a" + "Data one\r\x1a" + "\x1a" + "Data two\r\x1a");
}

TEST(Help_section, EntriesAsStored) {
    struct Case {
        const char* name;
        std::string lines; // of a help section with FILE MODIFIERS M.MOD
        // The expected strings of decode_help: the entry with its numbers, a colon, then the text
        // with "|" after each line. An empty text block leaves nothing after the colon and blank.
        std::vector<std::string> entries;
    };
    // 77 letters, 3 blanks and 20 letters make 100 characters. The cut to 80 leaves the 3 blanks
    // at the end, and the expected 77 letters show that trailing blanks are removed after the cut,
    // not before it.
    const std::string hundred = std::string(77, 'a') + "   bcdefghijklmnopqrstu";
    // The stored rule numbers are DEFAULT 0, EXACT 1, ANY 2, ALL 3 and NONE 4. With the default
    // words, LENGTHX fits both LENGTH and LEN and gets 1 as the first match, LEN lacks the
    // capitals of LENGTH and gets 3, and Dx needs just the capital D of Depth and gets 2.
    const std::vector<Case> cases = {
        {"topics with related indexes; help indexes on commands, modifiers and data",
         "HELP 1 2 3\nOne\n@\nHELP 2\n@\nHELP 3 1\n@\nVNP 20 2\n@\nMODINDEX 2 3\n"
         "MODIFIERS exact length depth\n@\nGETDATA 4 1\n@\n",
         {"HELP 1 2 3: One|", "HELP 2: ", "HELP 3 1: ", "VNP 20 help 2: ",
          "MODIFIERS 2 help 3 rule 1 1 2 under VNP 20: ",
          "GETDATA 4 help 1 under MODIFIERS 2 of VNP 20: "}},
        {"match rules; words after the list word's capitals are not compared; the first match",
         "HELP 1\n@\nVNP 1\n@\nMODINDEX 2\nMODIFIERS DEFAULT\n@\nMODIFIERS any LENGTHX DEPTH\n@\n"
         "MODIFIERS NONE Lengths LEN Dx\n@\n",
         {"HELP 1: ", "VNP 1 help 0: ", "MODIFIERS 2 help 0 rule 0 under VNP 1: ",
          "MODIFIERS 2 help 0 rule 2 1 2 under VNP 1: ",
          "MODIFIERS 2 help 0 rule 4 1 3 2 under VNP 1: "}},
        {"text lines: cut to 80, trailing blanks removed, empty lines, keywords as text",
         "HELP 1\n" + hundred + "\nends in blanks   \n\nEND HELP\n  VNP 3\n \t@ closing line\n",
         {"HELP 1: " + std::string(77, 'a') + "|ends in blanks||END HELP|  VNP 3|"}},
        {"a text line longer than a definition line is cut like any other",
         "HELP 1\n" + std::string(1500, 'z') + "\n@\n",
         {"HELP 1: " + std::string(80, 'z') + "|"}},
        {"a new VNP ends the modifier chain; the data chain goes on",
         "HELP 1\n@\nVNP 1\n@\nMODINDEX 1\nMODIFIERS ANY X\n@\nGETDATA 1\n@\nVNP 2\n@\n"
         "GETDATA 2\n@\nMODINDEX 1\nMODIFIERS ALL X\n@\nGETDATA 3\n@\n",
         {"HELP 1: ", "VNP 1 help 0: ", "MODIFIERS 1 help 0 rule 2 1 under VNP 1: ",
          "GETDATA 1 help 0 under MODIFIERS 1 of VNP 1: ", "VNP 2 help 0: ",
          "GETDATA 2 help 0 under MODIFIERS 1 of VNP 1: ",
          "MODIFIERS 1 help 0 rule 3 1 under VNP 2: ",
          "GETDATA 3 help 0 under MODIFIERS 1 of VNP 2: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        const Run_result run = compile(dir, modifiers() + help_section(c.lines) + "END\n");
        // Every case defines HELP 1, otherwise the warning about index 1 would stand between the
        // two texts.
        EXPECT_EQ(without_banner(run.output), checking + making + summary("no"));
        EXPECT_EQ(decode_help(read_file(dir.file("H.HLP"))), c.entries);
    }
}

// Every check of the first pass ends the section at once: the console text with the line
// number, the line itself, and a help file holding only its format mark.
TEST(Help_section, LineErrors) {
    struct Case {
        std::string lines; // after BEGIN HELP, FILE NEW H, FILE MODIFIERS M.MOD (lines 1-3)
        std::string message;
        int line_number;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"VNP 5 0\n", "Can not use help index less than 0", 4, "VNP 5 0"},
        {"HELP 1\ntext\n@\nHELP 0\n", "Can not use help index 0 or less", 7, "HELP 0"},
        {"HELP 2\n@\nHELP 2\n@\n", "This help index is already defined", 6, "HELP 2"},
        {"HELP 2 3 2\n@\n", "Can not use same help index", 4, "HELP 2 3 2"},
        {"HELP 2 3,-3\n@\n", "Can not use help index 0 or less", 4, "HELP 2 3,-3"},
        {"MODINDEX 3\n", "Invalid modifier index number", 4, "MODINDEX 3"},
        {"MODINDEX 0\n", "Invalid modifier index number", 4, "MODINDEX 0"},
        {"MODINDEX 1 0\n", "Can not use help index 0 or less", 4, "MODINDEX 1 0"},
        {"VNP 1\n@\nMODIFIERS ANY X\n", "MODINDEX must be used first", 6, "MODIFIERS ANY X"},
        {"VNP 1\n@\nMODINDEX 1\nVNP 2\n@\nMODIFIERS ANY X\n", "MODINDEX must be used first", 9,
         "MODIFIERS ANY X"},
        {"VNP 1\n@\nMODINDEX 1\nMODIFIERS some X\n", "Invalid MATCH keyword: SOME", 7,
         "MODIFIERS some X"},
        {"MODINDEX 1\nMODIFIERS ALL X\n", "Must use VNP before MODIFIERS", 5, "MODIFIERS ALL X"},
        {"VNP 1\n@\nMODINDEX 2\nMODIFIERS ANY LE\n", "Invalid modifier word: LE", 7,
         "MODIFIERS ANY LE"},
        {"VNP 1\n@\nGETDATA 1\n", "Must use MODIFIERS before GETDATA", 6, "GETDATA 1"},
        {"VNP 1\n@\nMODINDEX 1\nMODIFIERS ANY X\n@\nVNP 2\n@\nGETDATA 1\n",
         "Must use MODIFIERS before GETDATA", 11, "GETDATA 1"},
        {"VNP 1\n@\nMODINDEX 1\nMODIFIERS ANY X\n@\nGETDATA 1 0\n",
         "Can not use help index 0 or less", 9, "GETDATA 1 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Temp_dir dir;
        const std::string text = modifiers() + help_section(c.lines) + "END\n";
        const std::string mod_section = modifiers();
        const auto mod_lines =
            static_cast<int>(std::count(mod_section.begin(), mod_section.end(), '\n'));
        const std::string number = std::to_string(c.line_number + mod_lines);
        // The number is right-aligned in six columns, so 11 gets four blanks in front. It must not
        // exceed six digits, or the unsigned subtraction would wrap around.
        const std::string at = " at line number" + std::string(6 - number.size(), ' ') + number;
        Run_result run = compile(dir, text);
        EXPECT_EQ(without_banner(run.output), checking + c.message + at +
                                                  "\r\nLine with error:\r\n" + c.line + "\r\n" +
                                                  summary("  1"));
        // FILE NEW had already created the file, so the format mark is there although the section
        // failed.
        EXPECT_EQ(read_file(dir.file("H.HLP")), mark);
        // With echo on the line is not shown again; /SO keeps only the error message.
        run = compile(dir, text, {"/E"});
        // A search instead of a full comparison, since the echoed lines of the modifier section
        // come first. The summary directly after the message proves that the faulty line is not
        // repeated.
        EXPECT_NE(run.output.find(checking + c.message + at + "\r\n" + summary("  1")),
                  std::string::npos);
        run = compile(dir, text, {"/SO"});
        // The whole output is compared without removing a banner: under /SO neither the banner,
        // the progress text nor the summary may appear.
        EXPECT_EQ(run.output, c.message + at + "\r\nLine with error:\r\n" + c.line + "\r\n");
    }
}

TEST(Help_section, SectionErrors) {
    struct Case {
        const char* name;
        std::string text; // the definition file
        std::string console;
        std::string file; // H.HLP afterwards ("" = absent)
    };
    // Eight bytes that begin with the number 1, expected to be reported as an old version.
    // SHORT.MOD below has a single byte, too few even for that first number, and gives the read
    // error instead.
    const std::string old_mod = le16(1) + std::string(6, '\xFF');
    const std::vector<Case> cases = {
        {"referenced help indexes that are not defined, each once in reference order",
         "BEGIN HELP\nFILE NEW H\nHELP 3 4\n@\nHELP 5 6 4\n@\nVNP 1 7\n@\nVNP 2 6\n@\nEND "
         "HELP\nEND\n",
         checking +
             "Help index     4 not defined\r\nHelp index     6 not defined\r\n"
             "Help index     7 not defined\r\n" +
             no_topic_one + summary("  1"),
         mark},
        {"no FILE line", "BEGIN HELP\nHELP 1\n@\nEND HELP\nEND\n",
         checking + "Missing FILE command\r\n" + summary("  1"), ""},
        {"a help file that cannot be created",
         "BEGIN HELP\nFILE NEW nodir\\h\nHELP 1\n@\nEND HELP\nEND\n",
         checking + "Missing FILE command\r\n" + summary("  1"), ""},
        {"a missing modifier file ends the section at once",
         "BEGIN HELP\nFILE NEW H\nFILE MODIFIERS none.mod\nHELP 0\n@\nEND HELP\nEND\n",
         checking + "Can not find modifier file: none.mod\r\n" + summary("  1"), mark},
        {"an old modifier file is reported; the first pass goes on, nothing is written",
         "BEGIN HELP\nFILE NEW H\nFILE MODIFIERS OLD.MOD\nHELP 2 3\n@\nEND HELP\nEND\n",
         checking + "Old version modifier file: OLD.MOD\r\nHelp index     3 not defined\r\n" +
             no_topic_one + summary("  1"),
         mark},
        {"a modifier file too short for its header",
         "BEGIN HELP\nFILE NEW H\nFILE MODIFIERS SHORT.MOD\nHELP 1\n@\nEND HELP\nEND\n",
         checking + "Error reading modifier file: SHORT.MOD\r\n" + summary("  1"), mark},
        {"unknown command, also ECHO", "BEGIN HELP\nFILE NEW H\nECHO ON\nEND HELP\nEND\n",
         checking + "\r\nUnknown command ECHO\r\n at line number     3\r\n" + summary("  1"), mark},
        {"wrong word after END: the file is still written, the error counted",
         "BEGIN HELP\nFILE NEW H\nHELP 1\n@\nEND HELX\nEND\n",
         checking + "\"HELP\" keyword expected at line number     5\r\n" + making +
             "Line with error:\r\nEND HELX\r\n" + summary("  1"),
         header(10, -1) + le16(1) + le32(-1) + le32(24) + le16(-1) + le16(0) + "\x1a"},
        {"the end of the definition file inside a text block",
         "BEGIN HELP\nFILE NEW H\nHELP 1\nno closing line\nEND HELP\nEND\n",
         checking + "End of file inside a text block at line number     6\r\n" + summary("  1"),
         mark},
        {"the end of the definition file before END HELP", "BEGIN HELP\nFILE NEW H\nHELP 1\n@\n",
         checking + "End of file before END HELP\r\n" + summary("  1"), mark},
        {"a later FILE line starts another help file; the first keeps its mark",
         "BEGIN HELP\nFILE NEW H1\nFILE H\nHELP 1\n@\nEND HELP\nEND\n",
         checking + making + summary("no"),
         header(10, -1) + le16(1) + le32(-1) + le32(24) + le16(-1) + le16(0) + "\x1a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        write_file(dir.file("OLD.MOD"), old_mod);
        write_file(dir.file("SHORT.MOD"), "\xF4");
        // Planted so that the cases can tell a help file left untouched from one replaced. It also
        // shows that FILE H without NEW overwrites what was there.
        write_file(dir.file("H.HLP"), "an older help file");
        const Run_result run = compile(dir, c.text);
        EXPECT_EQ(without_banner(run.output), c.console);
        // An empty expectation means that no help file was opened under this name, so the planted
        // bytes must survive.
        if (c.file.empty()) {
            EXPECT_EQ(read_file(dir.file("H.HLP")), "an older help file");
        } else {
            EXPECT_EQ(read_file(dir.file("H.HLP")), c.file);
        }
    }
}

TEST(Help_section, DefinedTopicOneNeedsNoReference) {
    Temp_dir dir;
    // HELP 1 comes second and no entry refers to it. The check for index 1 must therefore wait
    // until the whole section is read, and an unreferenced topic is no error.
    const Run_result run =
        compile(dir, "BEGIN HELP\nFILE NEW H\nHELP 2\n@\nHELP 1\n@\nEND HELP\nEND\n");
    EXPECT_EQ(without_banner(run.output), checking + making + summary("no"));
}

// The words of a MODIFIERS line are looked up in the modifier file open when the line is read,
// in both passes.
TEST(Help_section, SecondModifierFile) {
    Temp_dir dir;
    // B is position 2 in M1 and 1 in M2. The first pass ends with M2 open, so the second must open
    // M1 again at its FILE line, or the first MODIFIERS entry would be stored with 1 instead of 2.
    const std::string text =
        "BEGIN MOD\nFILE NEW M1\nMOD 1 A N\nMOD 1 B N\nFILE NEW M2\nMOD 1 B N\nEND MOD\n"
        "BEGIN HELP\nFILE NEW H\nFILE MODIFIERS M1.MOD\nHELP 1\n@\nVNP 1\n@\nMODINDEX 1\n"
        "MODIFIERS ANY B\n@\nFILE MODIFIERS M2.MOD\nMODINDEX 1\nMODIFIERS ANY B\n@\n"
        "END HELP\nEND\n";
    const Run_result run = compile(dir, text);
    EXPECT_EQ(without_banner(run.output), checking + making + summary("no"));
    EXPECT_EQ(decode_help(read_file(dir.file("H.HLP"))),
              (std::vector<std::string>{
                  "HELP 1: ", "VNP 1 help 0: ", "MODIFIERS 1 help 0 rule 2 2 under VNP 1: ",
                  "MODIFIERS 1 help 0 rule 2 1 under VNP 1: "}));
}

// Lines skipped by the first pass are counted; after the section the counter gives the line
// last read, and every definition file counts from 0.
TEST(Help_section, LineCounter) {
    Temp_dir dir;
    write_file(dir.file("A.DEF"),
               crlf("BEGIN HELP\nFILE NEW H\nHELP 1\none\n\ntwo -- not a comment\n@\n"
                    "END HELP\nBEGIN MSG\nMSG 1 x\nEND\n"));
    write_file(dir.file("B.DEF"), crlf("BEGIN HELP\nFILE NEW H2\nHELP 0\n@\nEND HELP\nEND\n"));
    const Run_result run = run_zebu({"A", "B"}, dir.path().string());
    // The two errors come from different files and are added up in one summary. The 3 for HELP 0
    // shows that B.DEF is counted afresh.
    EXPECT_EQ(without_banner(run.output),
              checking + making + "\r\nno support file open for MSG at line number    10\r\n" +
                  checking + "Can not use help index 0 or less at line number     3\r\n" +
                  "Line with error:\r\nHELP 0\r\n" + summary("  2"));
    EXPECT_EQ(decode_help(read_file(dir.file("H.HLP"))),
              std::vector<std::string>{"HELP 1: one||two -- not a comment|"});
}

// With echo on, the section's lines are not echoed (both passes read them without echo).
TEST(Help_section, NoEcho) {
    Temp_dir dir;
    const Run_result run =
        compile(dir, "BEGIN HELP\nFILE NEW H\nHELP 1\ntext\n@\nEND HELP\nEND\n", {"/E"});
    // BEGIN HELP and the final END are echoed because they are read outside the section; END HELP
    // belongs to the section and is missing.
    EXPECT_EQ(without_banner(run.output),
              "BEGIN HELP\r\n" + checking + making + "END\r\n" + summary("no"));
}

// The examples: modifiers.def makes TOOLS.MOD, toolhelp.def the help file that uses it.
TEST(Help_section, ExampleFiles) {
    Temp_dir dir;
    for (const std::string name : {"modifiers.def", "toolhelp.def"}) {
        // The examples are copied so that the files made from them land in the temporary folder
        // and not beside the sources.
        write_file(dir.file(name), read_file(std::string(ZEBU_EXAMPLE_DIR) + "/" + name));
    }
    // The order matters, as the second file needs the TOOLS.MOD made by the first. The names are
    // given in upper case and without extension, while the copies are in lower case with .def, so
    // finding them is tested as well.
    const Run_result run = run_zebu({"MODIFIERS", "TOOLHELP"}, dir.path().string());
    EXPECT_EQ(without_banner(run.output), checking + making + summary("no"));
    EXPECT_EQ(
        decode_help(read_file(dir.file("TOOLS.HLP"))),
        (std::vector<std::string>{
            "HELP 1 2 3: Help topics|  2  Lines and arcs|  3  Drilling|",
            "HELP 2 1: LINE and ARC draw elements from points, lengths, angles and radii.||"
            "See also: help topics (1)|",
            "HELP 3 1: DRILL makes a hole at each point picked, with a peck cycle when|PECK is "
            "given.|",
            "VNP 100 help 2: LINE draws a line from two points or from a point, a length and an "
            "angle.|",
            "MODIFIERS 1 help 0 rule 2 1 2 under VNP 100: LINE LENGTH n ANGLE a: a line of length "
            "n at angle a from the first point.|",
            "GETDATA 1 help 0 under MODIFIERS 1 of VNP 100: Enter the first point of the line.|",
            "MODIFIERS 1 help 0 rule 1 3 under VNP 100: LINE PARALLEL: a line parallel to one "
            "picked, at a distance.|",
            "VNP 500 help 3: ",
            "MODIFIERS 5 help 3 rule 3 1 2 under VNP 500: A hole of the diameter and depth given.|",
            "GETDATA 1 help 3 under MODIFIERS 5 of VNP 500: Enter the diameter of the hole.|",
            "GETDATA 2 help 0 under MODIFIERS 5 of VNP 500: Enter the depth of the hole.|"}));
}

} // namespace

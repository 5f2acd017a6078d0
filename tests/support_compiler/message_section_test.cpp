// The MSG section through the built ZEBU: file layouts byte for byte, the console texts, the
// program stop, DUMP and the dump -> compile round trip.
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <map>

using namespace zebu_test;

namespace {

// The text is 28 characters, so with its 2-byte length the record takes 30 bytes. It opens the
// text area, which is why the first message of a new file lands at offset 30 and why an index
// entry of 0 leads to this text.
const std::string undefined = "--undefined prompt/message--";
const std::string undefined_record = le16(28) + undefined;

// The 14-byte header: where the text area starts, its size including the undefined record, the
// index start (fixed at 14, right behind the header) and the highest message number. With 4 bytes
// an index entry, text_start is 14 + 4 * highest.
std::string header(std::int32_t text_start, std::int32_t text_size, int highest) {
    return le32(text_start) + le32(text_size) + le32(14) + le16(highest);
}

// A stored text is its 16-bit length and then its characters, with no terminator, so an empty text
// still takes 2 bytes.
std::string record(const std::string& text) {
    return le16(static_cast<int>(text.size())) + text;
}

TEST(Message_section, LayoutsOfNewFiles) {
    Temp_dir dir;
    // FILE NEW and no message: the 44-byte file.
    Run_result run = compile(dir, "BEGIN MSG\nFILE NEW EMPTY\nEND MSG\nEND\n");
    EXPECT_EQ(without_banner(run.output), summary("no"));
    EXPECT_EQ(read_file(dir.file("EMPTY.MSG")), header(14, 30, 0) + undefined_record);
    EXPECT_EQ(read_file(dir.file("EMPTY.MSG")).size(), 44U);

    // Messages 3 and 7: index at 14, text area at 42, entries 1, 2, 4, 5, 6 are 0.
    const std::string three = "Enter first point";
    const std::string seven = "Line finished";
    run = compile(dir, "begin msg\nFILE NEW Texts -- a comment\nMSG 7 '" + seven + "'\nMSG 3 \"" +
                           three + "\"\nEND MSG\nEND\n");
    EXPECT_EQ(without_banner(run.output), summary("no"));
    // The undefined record, then the 13 characters of message 7 and the 17 of message 3, each
    // behind a 2-byte length: 64 bytes.
    const std::int32_t size = 30 + 2 + 13 + 2 + 17;
    std::string expected = header(42, size, 7);
    for (int n = 1; n <= 7; ++n) {
        // Entries are offsets from the start of the text area, not of the file. Records lie in the
        // order of the MSG lines, so message 7, written first, is at 30 and message 3 follows at
        // 30 + 15 = 45.
        expected += le32(n == 7 ? 30 : n == 3 ? 30 + 2 + 13 : 0);
    }
    expected += undefined_record + record(seven) + record(three);
    EXPECT_EQ(read_file(dir.file("Texts.MSG")), expected);
    EXPECT_EQ(expected.size(), 42U + 30 + (2 + 17) + (2 + 13));
}

// Each case compiles its lines into a new T.MSG and compares the whole file, so index size,
// entries and record order are checked together with the texts.
TEST(Message_section, TextsAsStored) {
    struct Case {
        const char* name;
        std::string lines; // MSG lines of a section with FILE NEW T
        int highest;
        std::vector<std::string> records;    // after the undefined record, in order
        std::map<int, std::int32_t> entries; // index entries that are not 0
    };
    // A code's closing # is consumed, as in #13#; without one the next character stays in the
    // text, as the blank after #7 does, and ## stands for a single #. A repeated number leaves its
    // first record in place: \"old\" takes 5 bytes at 30, so \"new\" is at 35. In the last case
    // the first pass counts the continuation line and sizes the index for 5 messages, while the
    // second pass joins that line to message 1, so entries 2 to 5 stay 0.
    const std::vector<Case> cases = {
        {"parts and bare words joined without blanks",
         "MSG 1 \"Pick \" the 'next one' \\\n  \"line\"\n",
         1,
         {"Pick thenext oneline"},
         {{1, 30}}},
        {"character codes", "MSG 2 Line#13#two ##1 '#7 x'\n", 2, {"Line\rtwo#1\x07 x"}, {{2, 30}}},
        {"the same number twice keeps the second text",
         "MSG 1 old\nMSG 1 new\n",
         1,
         {"old", "new"},
         {{1, 35}}},
        {"an empty text is a record of length 0", "MSG 1\n", 1, {""}, {{1, 30}}},
        {"first pass: a continuation line starting with MSG counts",
         "MSG 1 a \\\nMSG 5 b\n",
         5,
         {"aMSG5b"},
         {{1, 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        const Run_result run = compile(dir, "BEGIN MSG\nFILE NEW T\n" + c.lines + "END MSG\nEND\n");
        EXPECT_EQ(without_banner(run.output), summary("no"));
        std::string texts = undefined_record;
        for (const std::string& text : c.records) {
            texts += record(text);
        }
        // The index is sized by the highest number, not by how many messages are defined: a
        // highest number of 5 puts the text area at 14 + 20 = 34 even with one message.
        std::string expected =
            header(14 + 4 * c.highest, static_cast<int>(texts.size()), c.highest);
        for (int n = 1; n <= c.highest; ++n) {
            expected += le32(c.entries.count(n) != 0 ? c.entries.at(n) : 0);
        }
        EXPECT_EQ(read_file(dir.file("T.MSG")), expected + texts);
    }
}

// Each case starts in its own directory with the given files, compiles one definition and checks
// the exit status, the console text and the listed files, so that an error is shown to leave both
// old and new files in a known state.
TEST(Message_section, ErrorsAndOpenCases) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files; // present before the run
        std::string text;
        std::string console;                      // without banner and progress line
        std::map<std::string, std::string> after; // files afterwards ("" = absent)
    };
    // A file with room for 50 messages and none defined: 200 zero bytes of index put the text area
    // at 214. The count constructor is needed because a literal would end at its first zero byte.
    const std::string fifty = header(14 + 200, 30, 50) + std::string(200, '\0') + undefined_record;
    // A file whose only message is empty: entry 1 points at 30, where a record of length 0 adds 2
    // bytes to the text area. Several cases expect it after an error, since messages compiled
    // before the error are kept.
    const std::string one = header(18, 32, 1) + le32(30) + undefined_record + record("");
    // The first pass finds the highest number and refuses 0 and 10001 before a file is made; 65537
    // must not pass as 1, its low 16 bits. An existing file keeps its index size, so message 60
    // does not fit a file of 50. The two 600-character lines join to 1200, over the limit of 1000,
    // and leave entry 1 at 0. A continuation line starting with END stops the first pass early, so
    // the index has one entry and MSG 2 is out of range, while the second pass stores the 8
    // characters \"aENDhere\", making the area 30 + 10 = 40 bytes.
    const std::vector<Case> cases = {
        {"number 0 in the first pass: no file",
         {},
         "BEGIN MSG\nFILE NEW N\nMSG 0 zero\nEND MSG\nEND\n",
         "\r\ninvalid message number     0\r\n" + summary("  1"),
         {{"N.MSG", ""}}},
        {"number 10001 in the first pass",
         {},
         "BEGIN MSG\nFILE NEW N\nMSG 10001 x\nEND MSG\nEND\n",
         "\r\ninvalid message number 10001\r\n" + summary("  1"),
         {{"N.MSG", ""}}},
        {"a number beyond 16 bits is not taken for its low bits",
         {},
         "BEGIN MSG\nFILE NEW N\nMSG 65537 x\nEND MSG\nEND\n",
         "\r\ninvalid message number 65537\r\n" + summary("  1"),
         {{"N.MSG", ""}}},
        {"a negative highest number is a damaged file",
         {{"BAD.MSG", header(14, 30, -1) + undefined_record}},
         "BEGIN MSG\nFILE bad\nDUMP D.TXT\nEND MSG\nEND\n",
         "\r\ndamaged message file BAD.MSG\r\n" + summary("  1"),
         {{"BAD.MSG", header(14, 30, -1) + undefined_record}, {"D.TXT", ""}}},
        {"a text area beyond the end of the file is a damaged file",
         {{"BAD.MSG", header(18, 0x7FFFFF00, 1) + le32(0) + undefined_record}},
         "BEGIN MSG\nFILE bad\nMSG 1 x\nEND MSG\nEND\n",
         "\r\ndamaged message file BAD.MSG\r\n" + summary("  1"),
         {{"BAD.MSG", header(18, 0x7FFFFF00, 1) + le32(0) + undefined_record}}},
        {"an index entry outside the text area is found by the dump",
         {{"BAD.MSG", header(18, 30, 1) + le32(40) + undefined_record}},
         "BEGIN MSG\nFILE bad\nDUMP D.TXT\nEND MSG\nEND\n",
         "\r\ndamaged message file BAD.MSG\r\n" + summary("  1"),
         {{"BAD.MSG", header(18, 30, 1) + le32(40) + undefined_record}}},
        {"existing file with 50 messages, message 60",
         {{"OLD.MSG", fifty}},
         "BEGIN MSG\nFILE old\nMSG 60 x\nEND MSG\nEND\n",
         "\r\nmessage number out of range     60\r\n" + summary("  1"),
         {{"OLD.MSG", fifty}}},
        {"wrong word after END; the file is closed whole",
         {},
         "BEGIN MSG\nFILE NEW W\nMSG 1\nEND MSX\nEND\n",
         "\r\n\"MSG\" word expected\r\n" + summary("  1"),
         {{"W.MSG", one}}},
        {"MSG before any FILE line",
         {},
         "BEGIN MSG\nMSG 1 lost\nFILE NEW L\nEND MSG\nEND\n",
         "\r\nno support file open for MSG at line number     2\r\n" + summary("  1"),
         {{"L.MSG", ""}}},
        {"existing file too short for its header",
         {{"SHORT.MSG", "0123456789"}},
         "BEGIN MSG\nFILE short\nMSG 1 x\nEND MSG\nEND\n",
         "\r\nfile too short for its header SHORT.MSG\r\n" + summary("  1"),
         {{"SHORT.MSG", "0123456789"}}},
        {"message file that cannot be created",
         {},
         "BEGIN MSG\nFILE NEW nodir\\m\nEND MSG\nEND\n",
         "\r\nerror opening file nodir\\m.MSG\r\n" + summary("  1"),
         {}},
        {"a text over 1000 characters is rejected before anything is written",
         {},
         "BEGIN MSG\nFILE NEW W\nMSG 1 " + std::string(600, 'x') + " \\\n" + std::string(600, 'y') +
             "\nEND MSG\nEND\n",
         "\r\ntext too long at line number     4\r\n" + summary("  1"),
         {{"W.MSG", header(18, 30, 1) + le32(0) + undefined_record}}},
        {"a dump never replaces the open message file",
         {},
         "BEGIN MSG\nFILE NEW W\nMSG 1\nDUMP w.msg\nEND MSG\nEND\n",
         "\r\noutput would replace the support file w.msg\r\n" + summary("  1"),
         {{"W.MSG", one}}},
        // The new file exists only beside its place until the close: another spelling of it
        // is still caught.
        {"a dump never replaces the new message file under another spelling",
         {},
         "BEGIN MSG\nFILE NEW W\nMSG 1\nDUMP ./w.MSG\nEND MSG\nEND\n",
         "\r\noutput would replace the support file ./w.MSG\r\n" + summary("  1"),
         {{"W.MSG", one}}},
        {"unknown command",
         {},
         "BEGIN MSG\nFILE NEW W\nMSG 1\nTEXT 1 x\n",
         "\r\nUnknown command TEXT\r\n" + summary("  1"),
         {{"W.MSG", one}}},
        {"end of the definition file inside the section",
         {},
         "BEGIN MSG\nFILE NEW W\nMSG 1\n",
         "\r\nUnknown command \r\n" + summary("  1"),
         {{"W.MSG", one}}},
        {"a continuation line starting with END ends the first pass",
         {},
         "BEGIN MSG\nFILE NEW C\nMSG 1 a \\\nEND here\nMSG 2 b\nEND MSG\nEND\n",
         "\r\nmessage number out of range      2\r\n" + summary("  1"),
         {{"C.MSG", header(18, 40, 1) + le32(30) + undefined_record + record("aENDhere")}}},
        {"FILE NEW after FILE of an existing file is sized by the first pass",
         {{"OLD.MSG", fifty}},
         "BEGIN MSG\nFILE OLD\nFILE NEW S\nMSG 2 two\nEND MSG\nEND\n",
         summary("no"),
         {{"S.MSG", header(22, 35, 2) + le32(0) + le32(30) + undefined_record + record("two")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        for (const auto& [name, bytes] : c.files) {
            write_file(dir.file(name), bytes);
        }
        const Run_result run = compile(dir, c.text);
        // A run that counted an error ends with status 1.
        EXPECT_EQ(run.exit_status, c.console.find(summary("no")) == std::string::npos ? 1 : 0);
        EXPECT_EQ(without_banner(run.output), c.console);
        // Files that a case does not list are not checked, so an empty map checks the console and
        // status alone.
        for (const auto& [name, bytes] : c.after) {
            if (bytes.empty()) {
                EXPECT_FALSE(file_present(dir.file(name))) << name;
            } else {
                EXPECT_EQ(read_file(dir.file(name)), bytes) << name;
            }
        }
    }
}

// FILE naming a file that does not exist ends the whole run, not just the section: the message
// file already open is still completed, and the definition files after this one are not compiled.
TEST(Message_section, MissingFileStopsTheProgram) {
    Temp_dir dir;
    // B.DEF would compile without error by itself, so the absence of B.MSG shows that the run
    // ended in A.
    write_file(dir.file("B.DEF"), crlf("BEGIN MSG\nFILE NEW B\nEND MSG\nEND\n"));
    // The section has no END MSG, as the run stops at FILE none before it would be needed.
    write_file(dir.file("A.DEF"), crlf("BEGIN MSG\nFILE NEW KEEP\nMSG 1 x\nFILE none\nEND\n"));
    Run_result run = run_zebu({"A", "B"}, dir.path().string());
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(without_banner(run.output),
              "\r\nCan not find file NONE.MSG\r\nStop - Program terminated.\r\n");
    // KEEP.MSG must be whole although its section never ended: the text area is 30 + 2 + 1 = 33
    // bytes.
    EXPECT_EQ(read_file(dir.file("KEEP.MSG")),
              header(18, 33, 1) + le32(30) + undefined_record + record("x"));
    EXPECT_FALSE(file_present(dir.file("B.MSG")));
    // /SO keeps the error message and the stop line.
    run = run_zebu({"A", "/SO"}, dir.path().string());
    // Compared without removing a banner, because /SO must also suppress that and the blank line
    // before the error.
    EXPECT_EQ(run.output, "Can not find file NONE.MSG\r\nStop - Program terminated.\r\n");
}

// The size lines depend on the echo state when END MSG is reached, not on the state at the start
// of the section.
TEST(Message_section, SizeLinesOnlyWithEchoOn) {
    Temp_dir dir;
    const std::string section = "BEGIN MSG\nFILE NEW S\nMSG 2 ab\n";
    Run_result run = compile(dir, "ECHO ON\n" + section + "END MSG\nEND\n");
    // The area size of 34 is the undefined record's 30 bytes plus 2 + 2 for \"ab\". Message 1 is
    // undefined and adds nothing, yet the highest number is 2.
    EXPECT_EQ(run.output.substr(run.output.find("END MSG")),
              "END MSG\r\n\r\nMsg file data area size:    34\r\n"
              "Maximum valid message number:     2\r\n\r\n\r\nEND\r\n" +
                  summary("no"));
    run = compile(dir, "ECHO ON\n" + section + "ECHO OFF\nEND MSG\nEND\n");
    EXPECT_EQ(run.output.find("Msg file"), std::string::npos);
    // With /SO the echo asked for by /E prints nothing either, and neither does the closing
    // summary.
    run = compile(dir, section + "END MSG\nEND\n", {"/E", "/SO"});
    EXPECT_EQ(run.output, "");
}

TEST(Message_section, DumpOfANewFile) {
    Temp_dir dir;
    const Run_result run =
        compile(dir, "BEGIN MSG\nDUMP NONE.TXT\nFILE NEW D\nMSG 2 'Say \"hi\"'#13#\n"
                     "DUMP d.txt\nEND MSG\nEND\n");
    EXPECT_EQ(without_banner(run.output), summary("no"));
    // No message file open yet: only the closing END.
    EXPECT_EQ(read_file(dir.file("NONE.TXT")), crlf("\nEND\n"));
    // The dump names its file NEW.MSG whatever the source was called, and writes a number without
    // a message with the undefined text. A double quote cannot stand inside a double-quoted part,
    // so the dump closes the part, adds the quote in single quotes and opens the next; adjoining
    // parts are joined without blanks, which gives the same text back.
    EXPECT_EQ(read_file(dir.file("d.txt")), crlf("\nBEGIN MSG\n\nFILE NEW NEW.MSG\n\n"
                                                 "MSG    1 \"--undefined prompt/message--\"\n"
                                                 "MSG    2 \"Say \"'\"'\"hi\"'\"'\"#13#\"\n"
                                                 "\nEND MSG\n\n\nEND\n"));
}

TEST(Message_section, DumpCompilesBackToTheSameBytes) {
    Temp_dir dir;
    // Every number defined once, in ascending order, as a configurer writes a message section.
    std::string lines;
    // Gaps, repeats or another order would break the byte comparison: the dump turns an undefined
    // number into a real MSG line, leaves out replaced records and lists messages by number,
    // whereas records are stored in source order. The ## also checks that the dump doubles a
    // literal # again, as a single one would read back as a character code.
    for (int n = 1; n <= 40; ++n) {
        lines += "MSG " + std::to_string(n) + " 'Prompt \"" + std::to_string(n) + "\" ##" +
                 std::to_string(n) + "'#13##200#\n";
    }
    lines += "MSG 41\n";                                   // an empty text
    // Message 42 has 300 + 300 quotes and 380 letters, 980 characters and so within the limit of
    // 1000. A quote takes 5 characters in the dump, so the quotes alone need 3000 there and the
    // line has to be split.
    lines += "MSG 42 '" + std::string(300, '"') + "'\\\n"; // quotes that make a long dump line
    lines += "'" + std::string(300, '"') + "' " + std::string(380, 'x') + "\n";
    Run_result run = compile(dir, "BEGIN MSG\nFILE NEW ORIG\n" + lines + "DUMP D1\nEND MSG\nEND\n");
    EXPECT_EQ(without_banner(run.output), summary("no"));
    // The program adds .DEF to the names it is given, so the dump is copied to a name it can be
    // compiled under.
    write_file(dir.file("D1.DEF"), read_file(dir.file("D1")));
    run = run_zebu({"D1"}, dir.path().string());
    EXPECT_EQ(without_banner(run.output), summary("no"));
    // The dump's own FILE NEW line decides the name of the second file, hence NEW.MSG.
    EXPECT_EQ(read_file(dir.file("NEW.MSG")), read_file(dir.file("ORIG.MSG")));
    // The long text went on over continuation lines that a section line holds.
    const std::string dump = read_file(dir.file("D1"));
    EXPECT_NE(dump.find("\\\r\n"), std::string::npos);
    // The length is measured up to the line end, so the two line-end characters do not count
    // towards the 1000, but a continuation backslash does.
    for (std::size_t start = 0, end; (end = dump.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
        EXPECT_LE(end - start, 1000U);
    }
}

// Replacing a text appends a record and moves the entry, and the old record stays in the file
// unused. The records of a, b and c take 3 bytes each, at 30, 33 and 36, so entry 2 goes from 33
// to 36 and the area grows to 39 bytes.
TEST(Message_section, ChangingAnExistingFile) {
    Temp_dir dir;
    compile(dir, "BEGIN MSG\nFILE NEW E\nMSG 1 a\nMSG 2 b\nEND MSG\nEND\n");
    const Run_result run = compile(dir, "BEGIN MSG\nFILE e\nMSG 2 c\nEND MSG\nEND\n");
    EXPECT_EQ(without_banner(run.output), summary("no"));
    EXPECT_EQ(read_file(dir.file("E.MSG")), header(22, 39, 2) + le32(30) + le32(36) +
                                                undefined_record + record("a") + record("b") +
                                                record("c"));
}

} // namespace

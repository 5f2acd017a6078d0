// Dumps of damaged support files through the built ZEBU: a stored value that a definition line
// can give is written so that it reads back (the dump of the rebuilt file is the same text); one
// that no line can give is reported with the section and the record, and the dump is still
// written whole.
#include "test_support.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace zebu_test;

namespace {

// Two top-level words of a vocabulary file: the records 2 and 3.
std::string two_words(const std::string& first, const std::string& second) {
    // The number that follows each of the two words is the one the dump shows after CMD: 1 for the
    // first, 2 for the second. The record in front of them has an empty word, which is why the
    // first word is record 2.
    return word_record("", 4, 0, 2) + word_record(first, 1, 3, 0) + word_record(second, 2, 0, 0);
}

// A file compiled from the definition text, then changed at the byte offset found from the
// marker (the bytes at marker + skip replaced by damage).
std::string damaged(const Temp_dir& dir, const std::string& definition, const std::string& file,
                    const std::string& marker, std::size_t skip, const std::string& damage) {
    // Starting from a file the program itself compiled keeps everything but the chosen bytes well
    // formed, so the dump's report can be tied to the damage.
    const Run_result run = compile(dir, definition);
    // A definition that drew a message might give a file laid out differently from what the
    // offsets below count on.
    EXPECT_EQ(without_banner(run.output), summary("no"));
    std::string bytes = read_file(dir.file(file));
    // The first occurrence counts. An empty marker is found at 0, which turns skip into a plain
    // file offset, as the message, menu and tablet cases use it.
    const std::size_t at = bytes.find(marker);
    EXPECT_NE(at, std::string::npos) << marker;
    // The expectation above does not stop the test. Without this guard npos + 12 would wrap round
    // to 11 and an unrelated byte would be changed.
    if (at != std::string::npos) {
        // As many bytes are taken out as are put in, so whatever follows the damage keeps its
        // offset.
        bytes.replace(at + skip, damage.size(), damage);
    }
    return bytes;
}

// A modifier file of one index number whose first word's byte at skip from its name (12: the
// type, 13: the on flag) is changed.
std::string modifier_byte(const Temp_dir& dir, std::size_t skip, char byte) {
    // The marker is the name filled with blanks to 12 characters, so a skip of 12 reaches the
    // first byte behind it. With a single word in the index number, the type and the on flag
    // follow each other directly.
    return damaged(dir, "BEGIN MOD\nFILE NEW F\nMOD 1 ALPHA N T 1.5 2 3\nEND MOD\nEND\n", "F.MOD",
                   "ALPHA       ", skip, std::string(1, byte));
}
std::string modifier_type(const Temp_dir& dir, char type) {
    return modifier_byte(dir, 12, type);
}

// Six text-type words and a numeric one made a seventh.
std::string seven_text_words(const Temp_dir& dir) {
    std::string lines;
    for (int w = 1; w <= 6; ++w) {
        lines += with_number("MOD 1 W", w) + " Q T 'text'\n";
    }
    // The seven names of 12 bytes stand together before the types, one byte for each word. From
    // the start of W1 the types begin at 84, and the type of W7 is at 84 + 6 = 90. W7 carries no
    // text, so its dump line shows "".
    return damaged(dir, "BEGIN MOD\nFILE NEW F\n" + lines + "MOD 1 W7 N T 0\nEND MOD\nEND\n",
                   "F.MOD", "W1          ", 7 * 12 + 6, "Q");
}

// A key macro file of set 1 whose data (marker and what follows) is changed.
std::string key_macros(const Temp_dir& dir, const std::string& macro, const std::string& marker,
                       const std::string& damage) {
    // Skip is 0, so the damage overwrites the marker from its first byte. It may be shorter than
    // the marker, and the rest of the marker then stays in the file.
    return damaged(dir, "BEGIN KEYMACRO\nFILE NEW K\nSET 1\n" + macro + "\nEND KEYMACRO\nEND\n",
                   "K.MAC", marker, 0, damage);
}

// The case that takes the words away from index number 2 uses this text; index number 1 is there
// to show that the intact part is still dumped.
const char* const modifier_definition =
    "BEGIN MOD\nFILE NEW F\nMOD 1 ALPHA N T 1.5 2 3\nMOD 2 BETA N T 1 0 0\nEND MOD\nEND\n";

std::string float_bytes(std::uint32_t bits) {
    // The cast to a signed number keeps the 32 bits as they are, so the file receives exactly the
    // given pattern, including patterns that are no finite number.
    return le32(static_cast<std::int32_t>(bits));
}

// A menu file with MAX IMAGE 3, the image of group 2 and one box of group 1; the group table
// starts at 686 (the windows' tables before it), the box table after its three records.
std::string menu_file(const Temp_dir& dir, std::size_t at, int group) {
    // The image has to exist before the compile: a MENU ICN line whose image file is missing is
    // passed over with a warning, and group 2 would then have no image.
    write_file(dir.file("A.ICN"), le16(8) + le16(2) + le16(1) + le16(1) + "abcdefgh");
    // With an empty marker and empty damage nothing is replaced; the call just compiles the text,
    // checks the run and returns the bytes.
    std::string bytes = damaged(dir,
                                "BEGIN SCREEN\nMAX IMAGE 3\nFILE NEW F\nMENU ICN 2 A.ICN\n"
                                "MENU CMD 1 10 10 20 20 'x'\nEND SCREEN\nEND\n",
                                "F.MNU", "", 0, "");
    // The two bytes at the offset become the group number. Records of the group table take 16
    // bytes, so 686 + 16 is the record of group 2 and 686 + 3 * 16 is the first box.
    bytes.replace(at, 2, le16(group));
    return bytes;
}

// One damaged file and what its dump must show. An empty errors list is more than "no message": it
// also asks for the dump to be compiled and dumped again. An empty dump_line leaves the look of
// the damaged line unchecked, as for values holding a line end.
struct Damaged_case {
    const char* name;
    const char* type_word;
    const char* file;      // the support file the dump opens
    const char* extension; // of the file the dump makes (FILE NEW NEW.extension)
    // A function and not a string, because many of the files are made by a compile in the case's
    // own folder.
    std::function<std::string(const Temp_dir&)> bytes;
    std::vector<std::string> errors; // what the dump reports, in order; none: it reads back
    std::string dump_line;           // a line of the dump, as written
};

// Adding a case means choosing its side: either the errors are listed and the case ends with the
// dump, or the list is empty and the text must survive a rebuild.
TEST(Damaged_dump, ReadsBackOrIsReported) {
    // Gives cases with ready bytes the same shape as those that compile first. The bytes are
    // captured by value because the function is called after the parameter is gone.
    const auto fixed = [](std::string bytes) { return [bytes](const Temp_dir&) { return bytes; }; };
    // Numbers that do not fit their columns show as asterisks, such as 25601 in the three columns
    // of a configuration item or 10000 in the four of a GCP word. "--" is reported in a bare
    // configuration text but not inside quotes, as a--b and 'a--b' show.
    const std::vector<Damaged_case> cases = {
        {"configuration item 0",
         "CONFIG",
         "KX.CFG",
         "CFG",
         fixed(items_file(item(0, "zero") + item(2, "two"))),
         {"number below 1 in the dump of configuration item record 1"},
         "  0 zero"},
        {"configuration item number of asterisks",
         "CONFIG",
         "KX.CFG",
         "CFG",
         fixed(items_file(item(25601, "wide"))),
         {"number too wide in the dump of configuration item record 1"},
         "*** wide"},
        {"configuration text with a line end, a blank at its start, a comment mark",
         "CONFIG",
         "KX.CFG",
         "CFG",
         fixed(
             items_file(item(1, "a\rb") + item(2, " lead") + item(3, "a--b") + item(4, "'a--b'"))),
         {"line end in the text in the dump of configuration item record 1",
          "blank at an end of the text in the dump of configuration item record 2",
          "comment mark in the text in the dump of configuration item record 3"},
         "  4 'a--b'"},
        {"configuration file of another version",
         "CONFIG",
         "KX.CFG",
         "CFG",
         [](const Temp_dir&) { return le16(108) + items_file(item(1, "a")).substr(2); },
         {"version 108 in the dump of file header"},
         "  1 a"},
        {"device interface item 0",
         "DDIF",
         "X.DIF",
         "DIF",
         fixed(items_file(item(0, "X"))),
         {"number below 1 in the dump of device interface item record 1"},
         "    0 X"},
        {"GCP value too wide, words with a line end and with both quotes and a blank",
         "GCP",
         "G.GCP",
         "GCP",
         fixed(gcp_file({{"wide", 10000}, {"a\rb", 1}, {"a \"b'", 2}})),
         {"value too wide in the dump of GCP word 1",
          "line end or both kinds of quote in the dump of GCP word 2",
          "line end or both kinds of quote in the dump of GCP word 3"},
         "WORD **** wide    "},
        {"GCP word with a tab and a NUL",
         "GCP",
         "G.GCP",
         "GCP",
         fixed(gcp_file({{std::string("a\tb\0c", 5), 7}})),
         {},
         std::string("WORD    7 \"a\tb\0c   \"", 20)},
        {"modifier type a line end",
         "MOD",
         "F.MOD",
         "MOD",
         [](const Temp_dir& dir) { return modifier_type(dir, '\n'); },
         {"line end as the type in the dump of modifier 1 word 1"},
         ""},
        {"modifier type a blank",
         "MOD",
         "F.MOD",
         "MOD",
         [](const Temp_dir& dir) { return modifier_type(dir, ' '); },
         {},
         "MOD    1 ALPHA         \" \"  T           1.500000     2   3        --  1"},
        {"modifier type a double quote",
         "MOD",
         "F.MOD",
         "MOD",
         [](const Temp_dir& dir) { return modifier_type(dir, '"'); },
         {},
         "MOD    1 ALPHA         '\"'  T           1.500000     2   3        --  1"},
        {"modifier on flag 2",
         "MOD",
         "F.MOD",
         "MOD",
         [](const Temp_dir& dir) { return modifier_byte(dir, 13, 2); },
         {"on flag 2 in the dump of modifier 1 word 1"},
         "MOD    1 ALPHA         N  T           1.500000     2   3        --  1"},
        {"modifier on flag 255",
         "MOD",
         "F.MOD",
         "MOD",
         [](const Temp_dir& dir) { return modifier_byte(dir, 13, '\xFF'); },
         {"on flag 255 in the dump of modifier 1 word 1"},
         ""},
        {"modifier file whose highest index number has no words",
         "MOD",
         "F.MOD",
         "MOD",
         [](const Temp_dir& dir) {
             // The entry of index number 2 starts at 10, behind 4 bytes and the 6 of index number
             // 1. Six bytes of 0xFF make its numbers read as -1.
             return damaged(dir, modifier_definition, "F.MOD", "", 4 + 6, std::string(6, '\xFF'));
         },
         {"highest index number without words in the dump of modifier 2"},
         "MOD    1 ALPHA         N  T           1.500000     2   3        --  1"},
        {"message without text",
         "MSG",
         "F.MSG",
         "MSG",
         [](const Temp_dir& dir) {
             // Only message 2 is defined, yet the file also has an entry for message 1. The -1
             // written at offset 14 makes the dump report that message as without text, while
             // message 2 is dumped as usual.
             return damaged(dir, "BEGIN MSG\nFILE NEW F\nMSG 2 'b'\nEND MSG\nEND\n", "F.MSG", "",
                            14, le32(-1));
         },
         {"no text in the dump of message 1"},
         "MSG    2 \"b\""},
        {"string macro of an empty second string",
         "STRINGMACRO",
         "S.SMC",
         "SMC",
         fixed(std::string("\x01"
                           "a\0\x01"
                           "b\x01"
                           "c\0",
                           8)),
         {"empty string in the dump of string macro 1"},
         "  MACRO \"a\" \"\""},
        {"key macro set without macros",
         "KEYMACRO",
         "K.MAC",
         "MAC",
         [](const Temp_dir& dir) {
             // The length byte of the first string becomes 0, which leaves the set without a
             // macro. The literal is split because a hex escape would take the following "a" as
             // one more digit.
             return key_macros(dir, "MACRO a b",
                               "\x01"
                               "a\x01",
                               std::string(1, '\0'));
         },
         {"no macros in the dump of key macro set 1"},
         "  SET  1"},
        {"key macros of empty strings",
         "KEYMACRO",
         "K.MAC",
         "MAC",
         [](const Temp_dir& dir) {
             // Four bytes replace four. The string bbb becomes an empty one, and the bytes after
             // it form a second macro from "b" to another empty string, hence two reports. The
             // explicit length is needed because the literal starts with a NUL.
             return key_macros(dir, "MACRO a bbb",
                               "\x03"
                               "bbb",
                               std::string("\0\x01"
                                           "b\0",
                                           4));
         },
         {"empty string in the dump of key macro set 1 macro 1",
          "empty string in the dump of key macro set 1 macro 2"},
         "  MACRO \"b\"  \"\""},
        {"seven text-type words for one index number",
         "MOD",
         "F.MOD",
         "MOD",
         seven_text_words,
         {"more than 6 text-type words in the dump of modifier 1"},
         "MOD    1 W7            Q  T   \"\"                   0   0        --  7"},
        {"menu image record of another group",
         "SCREEN",
         "F.MNU",
         "MNU",
         [](const Temp_dir& dir) { return menu_file(dir, 686 + 16, 3); },
         {"group number 3 in the dump of menu image group 2"},
         "MENU ICN    3 PIC3.ICN"},
        {"menu box of a group above MAX IMAGE",
         "SCREEN",
         "F.MNU",
         "MNU",
         [](const Temp_dir& dir) { return menu_file(dir, 686 + 3 * 16, 9); },
         {"group number above MAX IMAGE in the dump of menu box 1"},
         "MENU CMD    9   10   10   20   20 \"x\""},
        {"menu box of group 0",
         "SCREEN",
         "F.MNU",
         "MNU",
         [](const Temp_dir& dir) { return menu_file(dir, 686 + 3 * 16, 0); },
         {"group number below 1 in the dump of menu box 1"},
         "MENU CMD    0   10   10   20   20 \"x\""},
        {"menu box of a negative group",
         "SCREEN",
         "F.MNU",
         "MNU",
         [](const Temp_dir& dir) { return menu_file(dir, 686 + 3 * 16, -5); },
         {"group number below 1 in the dump of menu box 1"},
         "MENU CMD   -5   10   10   20   20 \"x\""},
        {"vocabulary word twice in one level",
         "VNP",
         "V.VNP",
         "VNP",
         fixed(two_words("A", "A")),
         {"word twice in one level in the dump of vocabulary record 3"},
         "CMD       2 A "},
        {"vocabulary word with a line end",
         "VNP",
         "V.VNP",
         "VNP",
         fixed(two_words("A", "B\rC")),
         {"line end or both kinds of quote in the dump of vocabulary record 3"},
         ""},
        {"vocabulary words with a tab, a NUL, a blank and a quote",
         "VNP",
         "V.VNP",
         "VNP",
         fixed(two_words(std::string("a\tb\0", 4), "Q \"")),
         {},
         "CMD       2 'Q \"' "},
        {"vocabulary word of blanks only",
         "VNP",
         "V.VNP",
         "VNP",
         fixed(two_words("", "B")),
         {},
         "CMD       1 \" \" "},
        {"tablet header real not finite",
         "TABLET",
         "T.TAB",
         "TAB",
         [](const Temp_dir& dir) {
             // The pattern 0x7F800000 is infinity in single precision. It lands in the first real
             // of the SCREEN line, which the dump shows as 8 asterisks while the other three stay
             // readable.
             return damaged(dir,
                            "BEGIN TABLET\nTABLET AREA 0 0 2 2\nKEY SIZE 1 1\nFILE NEW T\n"
                            "TABLET CMD 1 1 'k'\nEND TABLET\nEND\n",
                            "T.TAB", "", 16, float_bytes(0x7F800000U));
         },
         {"value not finite in the dump of tablet header line SCREEN"},
         "SCREEN  ********   0.000   6.000   4.500"},
    };
    for (const Damaged_case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        // The bytes are made before the write, so a file compiled in this folder is replaced here
        // by its damaged form under the same name.
        write_file(dir.file(c.file), c.bytes(dir));
        const std::string type = c.type_word;
        // The word after the dump's name reappears in the names of the images: the case with group
        // 3 expects PIC3.ICN.
        const std::string pictures = type == "SCREEN" ? " PIC" : "";
        Run_result run = compile(dir, "BEGIN " + type + "\nFILE " + c.file + "\nDUMP D.DMP" +
                                          pictures + "\nEND " + type + "\nEND\n");
        std::string console;
        // The console text is built up in order and compared whole below, so an extra or missing
        // message fails there. On standard error each line is just looked for.
        for (const std::string& error : c.errors) {
            console += "\r\n" + error + "\r\n";
            EXPECT_NE(run.errors.find(error_lines("X.DEF:3: error: " + error + "\n")),
                      std::string::npos)
                << run.errors;
        }
        EXPECT_EQ(without_banner(run.output), counted(console));
        // The dump is written whole, the damaged line as it is among the others.
        const std::string dump = read_file(dir.file("D.DMP"));
        // The last 7 bytes are the closing END with the line ends around it; they show that the
        // dump did not break off at the damage.
        EXPECT_EQ(dump.substr(dump.size() - 7), "\r\nEND\r\n");
        if (!c.dump_line.empty()) {
            // The line ends on both sides make this a match of a whole line, blanks at its end
            // included.
            EXPECT_NE(dump.find("\r\n" + c.dump_line + "\r\n"), std::string::npos) << dump;
        }
        // A reported value has no definition line that could give it back, so there is nothing to
        // rebuild.
        if (!c.errors.empty()) {
            continue;
        }
        // It reads back: the rebuilt file dumps as the same text.
        run = run_zebu({"D.DMP"}, dir.path().string());
        EXPECT_EQ(without_banner(run.output), summary("no"));
        const std::string rebuilt = std::string("NEW.") + c.extension;
        run = compile(dir, "BEGIN " + type + "\nFILE " + rebuilt + "\nDUMP R.DMP" + pictures +
                               "\nEND " + type + "\nEND\n");
        EXPECT_EQ(without_banner(run.output), summary("no"));
        // Comparing the two texts is enough to show that the values came through the definition
        // lines unchanged; the support files themselves are not compared.
        EXPECT_EQ(read_file(dir.file("R.DMP")), dump);
    }
}

} // namespace

// The MOD section through the built ZEBU: the file layout byte for byte, words as stored, the
// errors, changing an existing file, DUMP in its fixed columns and the dump -> compile round
// trip.
#include "support_file_decoders.hpp"
#include "test_support.hpp"

#include <bit>
#include <gtest/gtest.h>
#include <map>

using namespace zebu_test;

namespace {

// The table entry of an index number without words. A used entry has the same six bytes, le32 of
// the block's position in the file and le16 of its word count, so entry n starts at byte 4 + 6 *
// (n - 1).
const std::string no_entry(6, '\xFF');

// The bit pattern of the float goes through the integer writer unchanged; a plain conversion to an
// integer would lose the fraction, 1.5 becoming 1. The bit_cast compiles because both types have
// 32 bits.
std::string f32(float value) {
    return le32(std::bit_cast<std::int32_t>(value));
}

// One expected word, from which block() builds the bytes. For a text type, value is ignored, as
// block() works out the slot position itself; for a numeric type, text is ignored. attributes is
// the finished byte: a MOD line ending in 3 2 gives 2 * 8 + 3 = 19.
struct Stored_word {
    std::string name;
    char type;
    int on;
    float value; // numeric types
    int attributes;
    std::string text; // text types
};

// Both letter cases have to be listed because the type character is stored as written. A code left
// out here would make block() write the value where the slot position belongs and add no text
// slot.
bool text_type(char type) {
    return type == 'Q' || type == 'P' || type == 'O' || type == 'q' || type == 'p' || type == 'o';
}

// A word block as the layout gives it.
std::string block(const std::vector<Stored_word>& words) {
    // The block is stored by columns, not word by word: all names, then all types, and so on, so
    // each field has its own string and they are joined at the end. A word takes 12 + 1 + 1 + 4 +
    // 1 = 19 bytes before the text area.
    std::string names, types, flags, values, attributes, area;
    for (const Stored_word& word : words) {
        // The name must have at most 12 characters: the subtraction is unsigned, so a longer one
        // would wrap to a huge count and the string constructor would throw.
        names += word.name + std::string(12 - word.name.size(), ' ');
        types += word.type;
        flags += static_cast<char>(word.on);
        if (text_type(word.type)) {
            // Text words hold the position of their slot in the text area, counted from 1 and
            // stored as a float. It must be taken before the slot is appended: the first text word
            // gets 1, the second 66 + 1 = 67.
            values += f32(static_cast<float>(area.size() + 1));
            // A slot has 66 bytes whatever the text: a length byte, the text, and zeros up to 65.
            // The text must already be cut to 65 characters, or the unsigned subtraction for the
            // padding wraps.
            area += static_cast<char>(word.text.size()) + word.text +
                    std::string(65 - word.text.size(), '\0');
        } else {
            values += f32(word.value);
        }
        attributes += static_cast<char>(word.attributes);
    }
    // The size of the text area is written even when it is 0, so a block of one numeric word has
    // 19 + 2 = 21 bytes. Several sizes expected below rest on this.
    return names + types + flags + values + attributes + le16(static_cast<int>(area.size())) + area;
}

std::string section(const std::string& lines) {
    return "BEGIN MOD\nFILE NEW M\n" + lines + "END MOD\nEND\n";
}

const std::string seventy =
    "This default text has seventy characters, which are five too many!!!!.";

// Builds the whole expected file by hand for index numbers with gaps between them, so that the
// table, the unused entries, the block positions and the text slots are all fixed byte for byte.
TEST(Modifier_section, IndexNumbersThreeAndSeven) {
    Temp_dir dir;
    ASSERT_EQ(seventy.size(), 70U);
    const Run_result run =
        compile(dir, "begin mod\nfile new M\nMOD 3 LENGTH N ON 1.5 3 2\nMOD 3 Title q sel '" +
                         seventy + "' 0 0\nMOD 7 Count I Y 42 0 1\nend mod\nEND\n");
    EXPECT_EQ(without_banner(run.output), summary("no"));
    // The 70-character text is cut to 65 without an error, as the summary above shows. The B and A
    // attributes 2 and 3 become 19, and the flag word "sel" counts as on.
    const std::string three =
        block({{"LENGTH", 'N', 1, 1.5F, 19, ""}, {"Title", 'q', 1, 0, 0, seventy.substr(0, 65)}});
    const std::string seven = block({{"Count", 'I', 0, 42, 8, ""}});
    ASSERT_EQ(three.size(), 2U * 19 + 2 + 66);
    // The table runs up to the highest index number, 7, with unused entries for 1, 2 and 4 to 6.
    // The first block follows the header and table at 4 + 7 * 6 = 46. It has 2 * 19 + 2 + 66 = 106
    // bytes, so the entry of 7 points to 152.
    const std::string expected =
        le16(500) + le16(7) + no_entry + no_entry + le32(46) + le16(2) + no_entry + no_entry +
        no_entry + le32(46 + static_cast<int>(three.size())) + le16(1) + three + seven;
    EXPECT_EQ(expected.size(), 4U + 42 + three.size() + seven.size());
    EXPECT_EQ(read_file(dir.file("M.MOD")), expected);
}

TEST(Modifier_section, WordsAsStored) {
    struct Case {
        const char* name;
        std::string lines; // MOD lines of one index number, 1
        // In the form decode_modifiers gives: index number, name, type, on flag, value or quoted
        // text, attribute byte. Fields left off a MOD line are expected as off, zero or an empty
        // text.
        std::vector<std::string> words;
    };
    // The longest text that fits its slot whole, the counterpart of the 70-character one that is
    // cut.
    const std::string sixty_five(65, 'x');
    // Worked values: attributes 7 31 give 31 * 8 + 7 = 255, 8 0 give 8, -1 0 keep the low byte
    // 255, and 3 2 give 19. In names and texts #200# is the byte C8, #13# a carriage return and ##
    // a single number sign.
    const std::vector<Case> cases = {
        {"on flags: ON, YES, SEL, 1 and T in any letter case; anything else is off",
         "MOD 1 A N ON\nMOD 1 B N yes\nMOD 1 C N sel\nMOD 1 D N 1\nMOD 1 E N t\nMOD 1 F N Y\n"
         "MOD 1 G N OFF\nMOD 1 H N\n",
         {"1 A N 1 0.000000 0", "1 B N 1 0.000000 0", "1 C N 1 0.000000 0", "1 D N 1 0.000000 0",
          "1 E N 1 0.000000 0", "1 F N 0 0.000000 0", "1 G N 0 0.000000 0", "1 H N 0 0.000000 0"}},
        {"the type is the first character; q, p and o are text types",
         "MOD 1 A Number 0 2.5e1\nMOD 1 B o 0 'x y'\nMOD 1 C P\nMOD 1 D Q 0 " + sixty_five + "\n",
         {"1 A N 0 25.000000 0", "1 B o 0 \"x y\" 0", "1 C P 0 \"\" 0",
          "1 D Q 0 \"" + sixty_five + "\" 0"}},
        {"attribute byte B * 8 + A, low 8 bits",
         "MOD 1 A N 0 0 7 31\nMOD 1 B N 0 0 8 0\nMOD 1 C N 0 0 -1 0\nMOD 1 D N 0 0 3 2\n",
         {"1 A N 0 0.000000 255", "1 B N 0 0.000000 8", "1 C N 0 0.000000 255",
          "1 D N 0 0.000000 19"}},
        {"character codes in words and texts; letter case kept; commas separate",
         "MOD 1 Ab#200# Q 0 'line#13#two ##'\nMOD 1,ABCDEFGHIJKL,n,on,-3.25,1,2\n",
         {"1 Ab\xC8 Q 0 \"line\rtwo #\" 0", "1 ABCDEFGHIJKL n 1 -3.250000 17"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        const Run_result run = compile(dir, section(c.lines));
        EXPECT_EQ(without_banner(run.output), summary("no"));
        // The decoder returns an optional, and an empty one never equals a list of words, so a
        // missing or unreadable file fails here without a separate check.
        EXPECT_EQ(decode_modifiers(read_file(dir.file("M.MOD"))), c.words);
    }
}

std::string words_of(int index, int count, const std::string& type = "N") {
    std::string lines;
    for (int k = 1; k <= count; ++k) {
        lines += "MOD " + std::to_string(index) + " W" + std::to_string(k) + " " + type + "\n";
    }
    return lines;
}

// Both sides of the limit. The second run uses the same folder, and FILE NEW starts the file
// afresh: with the old table kept, index number 2 would be reported as already used instead of the
// word count.
TEST(Modifier_section, HundredWordsForOneIndexNumber) {
    Temp_dir dir;
    Run_result run = compile(dir, section(words_of(2, 100)));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    auto words = decode_modifiers(read_file(dir.file("M.MOD")));
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(words->size(), 100U);
    EXPECT_EQ(words->back(), "2 W100 N 0 0.000000 0");

    // The 101st is rejected; the 100 are written when the section ends.
    run = compile(dir, section(words_of(2, 101)));
    EXPECT_EQ(without_banner(run.output),
              "\r\nmore than   100 words for one index number\r\n" + summary("  1"));
    words = decode_modifiers(read_file(dir.file("M.MOD")));
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(words->size(), 100U);
}

// Each case stops at its first error, so the summary counts one. What the file then holds differs:
// a bad index number is found before any file is made, while later errors still leave the valid
// words gathered up to that point in the file.
TEST(Modifier_section, Errors) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files; // present before the run
        std::string text;
        std::string console; // without banner and progress line
        // No value means that the file must not exist; an empty list means that it must exist and
        // hold no words. A file that is not named here is not checked through this map.
        std::map<std::string, std::optional<std::vector<std::string>>> after; // decoded
    };
    // A file in the current layout with room for index numbers 1 and 2, neither used. FILE without
    // NEW cannot enlarge the table, so index number 3 is out of range for it.
    const std::string two = le16(500) + le16(2) + no_entry + no_entry;
    // The older layout lacks the leading 500 and begins with the number of table entries, which is
    // how these two otherwise equal files differ.
    const std::string older = le16(2) + no_entry + no_entry;
    const auto word = [](int index, const std::string& name) {
        return std::to_string(index) + " " + name + " N 0 0.000000 0";
    };
    using Words = std::vector<std::string>;
    // A repeated index number shows up when its group closes, at the next index number or at the
    // end of the section. In 5, 7, 5, 6 the second group of 5 is therefore dropped as a whole, and
    // word D of index number 6 is not written either.
    const std::vector<Case> cases = {
        {"first pass: index number 0, no file made",
         {},
         section("MOD 1 A N\nMOD 0 B N\n"),
         "\r\ninvalid modifier number     0\r\n" + summary("  1"),
         {{"M.MOD", std::nullopt}}},
        {"first pass: index number 10001",
         {},
         section("MOD 10001 B N\n"),
         "\r\ninvalid modifier number 10001\r\n" + summary("  1"),
         {{"M.MOD", std::nullopt}}},
        {"5, 7, then 5 again: reported when the second group of 5 ends",
         {},
         section("MOD 5 A N\nMOD 7 B N\nMOD 5 C N\nMOD 6 D N\n"),
         "\r\n index number     5 has already been used\r\n" + summary("  1"),
         {{"M.MOD", Words{word(5, "A"), word(7, "B")}}}},
        {"also when the second group of 5 is the last one",
         {},
         section("MOD 5 A N\nMOD 7 B N\nMOD 5 C N\n"),
         "\r\n index number     5 has already been used\r\n" + summary("  1"),
         {{"M.MOD", Words{word(5, "A"), word(7, "B")}}}},
        {"a word of 13 characters",
         {},
         section("MOD 1 A N\nMOD 1 ABCDEFGHIJKLM N\n"),
         "\r\nmodifier word longer than 12 characters: ABCDEFGHIJKLM at line number     4\r\n" +
             summary("  1"),
         {{"M.MOD", Words{word(1, "A")}}}},
        {"a seventh text-type word",
         {},
         section(words_of(1, 7, "Q")),
         "\r\nmore than 6 text-type words for one index number: W7 at line number     9\r\n" +
             summary("  1"),
         {{"M.MOD", Words{"1 W1 Q 0 \"\" 0", "1 W2 Q 0 \"\" 0", "1 W3 Q 0 \"\" 0",
                          "1 W4 Q 0 \"\" 0", "1 W5 Q 0 \"\" 0", "1 W6 Q 0 \"\" 0"}}}},
        {"MOD before any FILE line",
         {},
         "BEGIN MOD\nMOD 1 A N\nEND MOD\nEND\n",
         "\r\nno support file open for MOD at line number     2\r\n" + summary("  1"),
         {}},
        {"FILE naming a missing file",
         {},
         "BEGIN MOD\nFILE none\nEND MOD\nEND\n",
         "\r\nCan not find file NONE.MOD\r\n" + summary("  1"),
         {{"NONE.MOD", std::nullopt}}},
        {"an existing file with M = 2, index number 3",
         {{"TWO.MOD", two}},
         "BEGIN MOD\nFILE two\nMOD 3 A N\nEND MOD\nEND\n",
         "\r\nindex number out of range      3\r\n" + summary("  1"),
         {{"TWO.MOD", Words{}}}},
        {"a file of the older format is not changed",
         {{"OLD.MOD", older}},
         "BEGIN MOD\nFILE old\nMOD 1 A N\nEND MOD\nEND\n",
         "\r\nOld version modifier file: OLD.MOD\r\n" + summary("  1"),
         {}},
        {"an existing file shorter than its header",
         {{"SHORT.MOD", "\xF4"}},
         "BEGIN MOD\nFILE short\nEND MOD\nEND\n",
         "\r\nfile too short for its header SHORT.MOD\r\n" + summary("  1"),
         {}},
        {"wrong word after END: the pending group is still written",
         {},
         "BEGIN MOD\nFILE NEW M\nMOD 2 A N\nEND MOX\nEND\n",
         "\r\n\"MOD\" word expected\r\n" + summary("  1"),
         {{"M.MOD", Words{word(2, "A")}}}},
        {"a value of asterisks (a dump's value too wide for its field)",
         {},
         section("MOD 1 A N\nMOD    1 B     N  F   ****************     0   0\n"),
         "\r\ninvalid modifier number at line number     4\r\n" + summary("  1"),
         {{"M.MOD", Words{word(1, "A")}}}},
        {"unknown command",
         {},
         section("MOD 2 A N\nWORD 2 B N\n"),
         "\r\nUnknown command WORD\r\n" + summary("  1"),
         {{"M.MOD", Words{word(2, "A")}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        for (const auto& [name, bytes] : c.files) {
            write_file(dir.file(name), bytes);
        }
        const Run_result run = compile(dir, c.text);
        EXPECT_EQ(without_banner(run.output), c.console);
        for (const auto& [name, words] : c.after) {
            // The absence is checked apart from the decoding, so that a file made but left
            // unreadable does not pass for one that was never made.
            if (!words.has_value()) {
                EXPECT_FALSE(file_present(dir.file(name))) << name;
            } else {
                EXPECT_EQ(decode_modifiers(read_file(dir.file(name))), words) << name;
            }
        }
        // This file is compared as raw bytes, as the case requires that nothing in it changes, not
        // just that its words stay the same.
        if (c.files.count("OLD.MOD") != 0) {
            EXPECT_EQ(read_file(dir.file("OLD.MOD")), older);
        }
    }
}

// FILE without NEW: new word blocks go after the end of the file, the table is the file's.
TEST(Modifier_section, ChangingAnExistingFile) {
    Temp_dir dir;
    Run_result run = compile(dir, section("MOD 3 A N 1 0 0 0\n") + "\n");
    ASSERT_EQ(without_banner(run.output), summary("no"));
    std::string file = read_file(dir.file("M.MOD"));
    // Header of 4, three table entries of 6, and one numeric word of 19 + 2 bytes. The block
    // positions expected after the next run build on these sizes.
    ASSERT_EQ(file.size(), 4U + 18 + 21);
    write_file(dir.file("M.MOD"), file + "tail"); // bytes after the last block stay unused

    // The name is given in lower case and without an extension, and still finds M.MOD. Index
    // number 1 lies within the existing table of three, so no entry has to be added.
    run = compile(dir, "BEGIN MOD\nFILE m\nMOD 1 B N 0 2 0 0\nMOD 1 C N 0 3 0 0\nEND MOD\nEND\n");
    EXPECT_EQ(without_banner(run.output), summary("no"));
    const std::string one = block({{"B", 'N', 0, 2, 0, ""}, {"C", 'N', 0, 3, 0, ""}});
    // The new block starts after the four stray bytes, at 4 + 18 + 21 + 4 = 47, and entry 1 now
    // points there with two words. Byte 16 is where entry 3 begins, 4 + 2 * 6, so the rest of the
    // old file, its entry and block included, must be carried over untouched.
    const std::string expected = le16(500) + le16(3) + le32(4 + 18 + 21 + 4) + le16(2) + no_entry +
                                 file.substr(16) + "tail" + one;
    EXPECT_EQ(read_file(dir.file("M.MOD")), expected);

    run = compile(dir, "BEGIN MOD\nFILE M\nMOD 3 D N\nEND MOD\nEND\n");
    EXPECT_EQ(without_banner(run.output),
              "\r\n index number     3 has already been used\r\n" + summary("  1"));
    // The refused group leaves no trace: neither the table entry nor a block appended at the end.
    EXPECT_EQ(read_file(dir.file("M.MOD")), expected);
}

TEST(Modifier_section, DumpInFixedColumns) {
    Temp_dir dir;
    // FILE M opens the file made a few lines earlier in the same run, and the dump already shows
    // the words of index number 7, so that group is written out before END MOD is reached.
    const Run_result run = compile(
        dir, "BEGIN MOD\nFILE NEW M\nMOD 3 LENGTH N ON 1.5 3 2\nMOD 3 Title q sel '" + seventy +
                 "' 0 0\nMOD 3 Mode O F short 7 31\nMOD 7 Count I Y 42 0 1\n"
                 "MOD 7 Big N 0 1e12\nMOD 7 Hash#35# p 1 '#13###' 1 1\nFILE M\n"
                 "DUMP M.DMP\nEND MOD\nEND\n");
    EXPECT_EQ(without_banner(run.output), summary("no"));
    // An index number ends with a blank line whether it has words or not, hence four after the
    // words of 3 (for 3, 4, 5 and 6). The attribute byte is split again, 19 into 3 and 2. 1e12
    // prints as 999999995904 because that is the nearest float, and a number sign is doubled so
    // that it reads back as one.
    const std::string columns = "MOD    3 LENGTH        N  T           1.500000     3   2"
                                "        --  1\n"
                                "MOD    3 Title         q  T   \"" +
                                seventy.substr(0, 65) +
                                "\"     0   0        --  2\n"
                                "MOD    3 Mode          O  F   \"short\"              7  31"
                                "        --  3\n"
                                "\n\n\n\n"
                                "MOD    7 Count         I  F          42.000000     0   1"
                                "        --  1\n"
                                "MOD    7 Big           N  F       999999995904     0   0"
                                "        --  2\n"
                                "MOD    7 Hash##        p  T   \"#13###\"             1   1"
                                "        --  3\n";
    // The dump names NEW.MOD as its output whatever file it came from, so compiling it does not
    // overwrite the source. The round-trip tests below compare the two files for this reason.
    EXPECT_EQ(read_file(dir.file("M.DMP")),
              crlf("\nBEGIN MOD\n\nFILE NEW NEW.MOD\n\n\n\n" + columns + "\n\nEND MOD\n\n\nEND\n"));

    // No file open: only the closing END.
    compile(dir, "BEGIN MOD\nDUMP N.DMP\nEND MOD\nEND\n");
    EXPECT_EQ(read_file(dir.file("N.DMP")), crlf("\nEND\n"));
}

// Files not made by this ZEBU: the older format (names and type codes only), a text slot that
// is not set, and damage.
TEST(Modifier_section, DumpOfOtherFiles) {
    struct Case {
        const char* name;
        std::string file;
        std::string dump_lines; // between the frame's opening and closing lines
        std::string console;
    };
    // Two names in columns of 12 characters. The second contains a blank, so the dump has to put
    // it in quotes.
    const std::string names = "OLDA        Old b       ";
    // A block of one text-type word whose value is the slot position.
    const auto slot_at = [](float position) {
        // The slot itself is sound and empty, with a text area of 66 bytes; the position alone
        // varies. With one slot, 1 is the position that would fit.
        return "SLOT        Q" + std::string(1, '\1') + f32(position) + std::string(1, '\0') +
               le16(66) + std::string(66, '\0');
    };
    // Position 0 means that no text is set. The dump shows it as an empty text and counts no
    // error, unlike the positions outside the area.
    const std::string unset = slot_at(0);
    // Block positions follow from the table: 4 + 6 = 10 with one entry, and 2 + 2 * 6 = 14 in the
    // older layout, whose blocks have no flags, values or attributes to print. Position 67 is the
    // first past the 66-byte area. In the last case the file ends with its table, so the block
    // cannot be read.
    const std::vector<Case> cases = {
        {"older format", le16(2) + le32(14) + le16(2) + no_entry + names + "NQ",
         "MOD    1 OLDA          N          --  1\nMOD    1 \"Old b\"       Q          --  2\n"
         "\n\n",
         summary("no")},
        {"a text slot that is not set", le16(500) + le16(1) + le32(10) + le16(1) + unset,
         "MOD    1 SLOT          Q  T   \"\"                   0   0        --  1\n\n",
         summary("no")},
        // A slot position between 0 and 1 would lie before the text area. The dump stops
        // inside the word's line.
        {"a text slot below 1", le16(500) + le16(1) + le32(10) + le16(1) + slot_at(0.5F),
         "MOD    1 SLOT          Q  T   ", "\r\ndamaged modifier file F.MOD\r\n" + summary("  1")},
        {"a text slot beyond the text area", le16(500) + le16(1) + le32(10) + le16(1) + slot_at(67),
         "MOD    1 SLOT          Q  T   ", "\r\ndamaged modifier file F.MOD\r\n" + summary("  1")},
        {"a word count beyond 100", le16(500) + le16(1) + le32(10) + le16(101), "",
         "\r\ndamaged modifier file F.MOD\r\n" + summary("  1")},
        {"a block beyond the end of the file", le16(500) + le16(1) + le32(10) + le16(1), "",
         "\r\nerror reading file F.MOD\r\n" + summary("  1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        write_file(dir.file("F.MOD"), c.file);
        const Run_result run = compile(dir, "BEGIN MOD\nFILE F\nDUMP F.DMP\nEND MOD\nEND\n");
        EXPECT_EQ(without_banner(run.output), c.console);
        // The closing lines are expected for damaged files too: the dump breaks off in the words,
        // but its frame is still completed.
        EXPECT_EQ(read_file(dir.file("F.DMP")), crlf("\nBEGIN MOD\n\nFILE NEW NEW.MOD\n\n" +
                                                     c.dump_lines + "\nEND MOD\n\n\nEND\n"));
        EXPECT_EQ(read_file(dir.file("F.MOD")), c.file);
    }
}

// A value the dump can only write as asterisks (not finite) is reported by the dump, and does
// not read back as 0: the recompiled dump stops at its line.
TEST(Modifier_section, AsterisksOfTheDumpDoNotCompileBack) {
    Temp_dir dir;
    // 1e50 is beyond the range of a float and is stored as not finite. Compiling it is no error;
    // the one error counted comes from the dump.
    Run_result run = compile(dir, section("MOD 1 Huge N 0 1e50 2 3\nFILE M\nDUMP M.DMP\n"));
    EXPECT_EQ(without_banner(run.output),
              "\r\nvalue not finite in the dump of modifier 1 word 1\r\n" + summary("  1"));
    EXPECT_NE(read_file(dir.file("M.DMP")).find("N  F   ****************     2   3"),
              std::string::npos);
    run = run_zebu({"M.DMP"}, dir.path().string());
    EXPECT_EQ(without_banner(run.output),
              "\r\ninvalid modifier number at line number     6\r\n" + summary("  1"));
    EXPECT_NE(run.exit_status, 0);
}

// The files can be equal byte for byte because the dump lists index numbers in ascending order and
// blocks are laid out in the order compiled. The same words given in another order would put the
// blocks at other positions.
TEST(Modifier_section, DumpCompilesBackToTheSameBytes) {
    Temp_dir dir;
    // Index numbers in ascending order, 10000 among them; names that need quotes to be read
    // back as one word.
    const std::string lines =
        "MOD 1 LENGTH N ON 25.4 1 0\nMOD 1 Depth N OFF -0.125 0 3\n"
        "MOD 1 'TWO WORDS' Q T 'a \"quoted\" text' 2 1\n"
        "MOD 1 'A--B' P 0 ''\nMOD 1 '' N\nMOD 1 \"it's\" O 1 \"both ' and #34#\"\n"
        "MOD 2 Text#9# Q 1 '" +
        seventy + "' 7 31\nMOD 40 X N 1 123456.5 4 4\nMOD 40 Y N 1 3585.355\nMOD 40 Z N 1 1e30\n" +
        words_of(10000, 100);
    Run_result run = compile(dir, section(lines + "FILE M\nDUMP D1.DEF\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    const std::string dump = read_file(dir.file("D1.DEF"));
    // 10000 fills the whole five-character column of the index number, leaving one blank after
    // MOD, so the line can still be split into its words.
    EXPECT_NE(dump.find("\r\nMOD 10000 W1            N  F   "), std::string::npos);
    // 3585.354980 would read back as 3585.354736.
    EXPECT_NE(dump.find("Y             N  T           3585.355     0   0"), std::string::npos);
    // In fixed notation 1e30 would need 31 digits and overflow the 16-character field, so it is
    // written with an exponent instead of asterisks.
    EXPECT_NE(dump.find("Z             N  T               1e30     0   0"), std::string::npos);
    // A double quote inside a text is written as its character code #34#, since the dump puts the
    // text itself between double quotes.
    EXPECT_NE(dump.find("\r\nMOD    1 \"TWO WORDS\"   Q  T   \"a #34#quoted#34# text\"     2   1"),
              std::string::npos);
    run = run_zebu({"D1"}, dir.path().string());
    EXPECT_EQ(without_banner(run.output), summary("no"));
    EXPECT_EQ(read_file(dir.file("NEW.MOD")), read_file(dir.file("M.MOD")));
}

// The example modifier section: index numbers in ascending order, so the dump rebuilds it.
TEST(Modifier_section, ExampleDumpCompilesBack) {
    Temp_dir dir;
    write_file(dir.file("MODIFIERS.DEF"),
               read_file(std::string(ZEBU_EXAMPLE_DIR) + "/modifiers.def"));
    Run_result run = run_zebu({"MODIFIERS"}, dir.path().string());
    EXPECT_EQ(without_banner(run.output), summary("no"));
    const auto words = decode_modifiers(read_file(dir.file("TOOLS.MOD")));
    ASSERT_TRUE(words.has_value());
    // The counts are checked before the round trip, which would also succeed if both files lacked
    // the same words.
    EXPECT_EQ(words->size(), 15U);
    // The trailing 16 is the attribute byte of A = 0 and B = 2, 2 * 8 + 0.
    EXPECT_EQ(words->at(7), "3 FONT Q 1 \"STANDARD\" 16");
    run = compile(dir, "BEGIN MOD\nFILE TOOLS\nDUMP TOOLS.DMP\nEND MOD\nEND\n");
    EXPECT_EQ(without_banner(run.output), summary("no"));
    run = run_zebu({"TOOLS.DMP"}, dir.path().string());
    EXPECT_EQ(without_banner(run.output), summary("no"));
    EXPECT_EQ(read_file(dir.file("NEW.MOD")), read_file(dir.file("TOOLS.MOD")));
}

TEST(Modifier_section, SizeLinesOnlyWithEchoOn) {
    Temp_dir dir;
    const std::string text = section("MOD 3 A N\nMOD 7 B N\n");
    Run_result run = compile(dir, text, {"/E"});
    // 88 is the header of 4, seven table entries of 6 and two blocks of 21 bytes for one numeric
    // word each. The comparison starts at END MOD to skip the echoed lines before it.
    EXPECT_EQ(run.output.substr(run.output.find("END MOD")),
              "END MOD\r\n\r\nMOD file size:    88\r\nMaximum valid index number:     7\r\n"
              "\r\n\r\nEND\r\n" +
                  summary("no"));
    run = compile(dir, text);
    EXPECT_EQ(run.output.find("MOD file size:"), std::string::npos);
    // /SO wins over /E: not even the banner or the summary is left.
    run = compile(dir, text, {"/E", "/SO"});
    EXPECT_EQ(run.output, "");
}

} // namespace

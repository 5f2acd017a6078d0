// The TFONT section through the built ZEBU: part files made here byte by byte, the font file
// byte for byte (the empty font, point bytes, width points, the data positions), the warning,
// the refusals and damaged part files, FILE, and the documenting DUMP.
#include "support_file_decoders.hpp"
#include "test_support.hpp"

#include <bit>
#include <gtest/gtest.h>
#include <map>

using namespace zebu_test;

namespace {

// Reinterprets the float's bits instead of converting its value, so the part file holds the raw
// 32-bit pattern, low byte first. The cast to a signed type only suits le32 and keeps every bit.
std::string f32(float value) {
    return le32(static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(value)));
}

// One index record plus its data block, as part_file writes them. A kind that is neither 2 nor 3
// still gets a point list as data, so a test can show that the kind alone makes the converter skip
// it.
struct Entity {
    int kind = 2; // 2 point list, 3 width point, others ignored
    // The layer is the character code the entity belongs to; codes 32 to 255 are converted, so the
    // default 65 lands in the glyph for A.
    int layer = 65;
    std::vector<std::pair<float, float>> points; // kind 2
    float x = 0;                                 // kind 3
    float y = 0;
};

// A part file: records 1 and 2 hold A, the version and N (kinds A and 0, not entities), the
// entities follow as records 3 on, then A filler bytes and the entity data.
std::string part_file(const std::vector<Entity>& entities, int version = 2, int a = 0) {
    // N is one more than the number of the last record: with one entity, record 3 is the last and
    // N is 4.
    const int n = static_cast<int>(entities.size()) + 3;
    // Each index record is 16 bytes. A sits where an entity record has its kind, and the version
    // follows it.
    std::string index = le16(a) + le16(version) + std::string(12, '\0');
    index += le16(0) + le16(n) + std::string(12, '\0');
    std::string data;
    for (const Entity& e : entities) {
        // The pointer is the offset within the entity data, taken before this entity's bytes are
        // appended. It counts neither the index nor the A filler bytes, so the reader has to add
        // both.
        index += le16(e.kind) + le32(static_cast<std::int32_t>(data.size())) + le16(e.layer) +
                 std::string(8, '\0');
        if (e.kind == 3) {
            // A width point keeps x at byte 44 of its data and y at byte 48; the zero bytes around
            // them only hold the positions.
            data += std::string(8 + 36, '\0') + f32(e.x) + f32(e.y) + std::string(16, '\0');
        } else {
            // The count is in bytes, 12 for each point (x, y and a zero third coordinate), and has
            // to fit a signed 16-bit word. 2730 points give 32760, the longest list that fits.
            data += std::string(6, '\0') + le16(12 * static_cast<int>(e.points.size()));
            for (const auto& [x, y] : e.points) {
                data += f32(x) + f32(y) + f32(0);
            }
        }
    }
    return index + std::string(static_cast<std::size_t>(a), '\0') + data;
}

// The font of default characters with the given glyphs (code -> words) and widths.
std::string font_bytes(const std::map<int, std::string>& glyphs,
                       const std::map<int, int>& widths = {}) {
    std::string vectors;
    std::string starts;
    std::string table_widths;
    for (int code = 32; code <= 255; ++code) {
        // Start positions count bytes from 1 within the vector data, so the first is 1. They are
        // taken before the glyph is appended; with default glyphs of 2 bytes, code 33 starts at 3.
        starts += le16(static_cast<int>(vectors.size()) + 1);
        const auto glyph = glyphs.find(code);
        // A glyph given by the caller replaces the whole entry, so it must carry its own end word.
        // The default is an end word alone: x 40 (0x28) and the end mark 0x40 in the y byte.
        vectors += glyph == glyphs.end() ? std::string("\x28\x40") : glyph->second;
        const auto width = widths.find(code);
        table_widths += le16(width == widths.end() ? 40 : width->second);
    }
    // The second header word is the length of the vector data in bytes, not in words. The 224
    // starts and 224 widths follow the vectors, so both tables move when glyphs grow.
    return le16(100) + le16(static_cast<int>(vectors.size())) + vectors + starts + table_widths;
}

std::string section(const std::string& body) {
    return "BEGIN TFONT\n" + body + "END TFONT\nEND\n";
}

TEST(Font_section, EmptyPartFileGivesTheDefaultFont) {
    Temp_dir dir;
    // Entities on layers 1 to 31 and 256 are indexed but never converted; other kinds ignored.
    write_file(dir.file("P.PRT"), part_file({{2, 1, {{1, 1}}},
                                             {2, 31, {{1, 1}}},
                                             {3, 256, {}, 0.5F, 0},
                                             {5, 65, {{1, 1}}},
                                             {2, 257, {{1, 1}}}}));
    const Run_result run = compile(dir, section("FILE NEW F\nPART P.PRT\n"));
    EXPECT_EQ(without_banner(run.output).substr(0, 2), "\r\n");
    const std::string font = read_file(dir.file("F.TAB"));
    // 4 header bytes, then 448 bytes each of vectors, starts and widths: 224 codes at 2 bytes
    // apiece.
    EXPECT_EQ(font.size(), 1348U);
    EXPECT_EQ(font, font_bytes({}));
    EXPECT_EQ(i16_at(font, 2), 448);
    EXPECT_EQ(i16_at(font, 4 + 448), 1);
    // The last start, for code 255: 223 default glyphs of 2 bytes come before it, so it is 2 * 223
    // + 1 = 447.
    EXPECT_EQ(i16_at(font, 4 + 448 + 2 * 223), 447);
}

TEST(Font_section, VectorWordsAndWidthPoints) {
    struct Case {
        const char* name;
        std::vector<Entity> entities;
        int a;
        std::map<int, std::string> glyphs;
        std::map<int, int> widths;
    };
    // Each byte holds a magnitude in 1/40 units in its low six bits and the sign in 0x80; 0x40
    // marks a draw in the x byte and the end word in the y byte. So x 0.25 drawn is 10 + 0x40 =
    // 0x4A, and x -0.5 moved is 20 + 0x80 = 0x94. x 1.6 gives 64, which leaves 0 in six bits. In
    // the last case both lists of layer 90 join in one glyph, and each begins with a move.
    // Literals with zero bytes need an explicit length, or the string would stop at the first one.
    const std::vector<Case> cases = {
        {"three points: a move, two draws, the default end word",
         {{2, 65, {{0, 0}, {0.25F, 1}, {0.5F, 0}}}},
         0,
         {{65, std::string("\x00\x00\x4A\x28\x54\x00\x28\x40", 8)}},
         {}},
        {"x -0.5, y 0.25 first and later in its list",
         {{2, 66, {{-0.5F, 0.25F}, {-0.5F, 0.25F}}}},
         0,
         {{66, "\x94\x0A\xD4\x0A\x28\x40"}},
         {}},
        {"negative y; 64 and more loses its upper bits; 0.01 lifts 3.996 to 4",
         {{2, 67, {{1.6F, -0.025F}, {0.0999F, -0.0999F}}}},
         0,
         {{67, std::string("\x00\x81\x44\x84\x28\x40", 6)}},
         {}},
        {"width point x 0.75: width 30, end word x 30, y 0x40 + magnitude",
         {{2, 65, {{0, 0}}}, {3, 65, {}, 0.75F, 0.1F}},
         0,
         {{65, std::string("\x00\x00\x1E\x44", 4)}},
         {{65, 30}}},
        {"a later width point overrides; a negative one sets the sign bits",
         {{3, 70, {}, 0.5F, 0}, {3, 70, {}, -0.25F, -0.05F}},
         0,
         {{70, "\x8A\xC2"}},
         {{70, 10}}},
        {"entities of several layers, in index order, and A moves the data",
         {{2, 90, {{0.1F, 0.1F}}}, {2, 33, {{0.2F, 0.2F}}}, {2, 90, {{0.3F, 0.3F}}}},
         4,
         {{33, "\x08\x08\x28\x40"}, {90, std::string("\x04\x04\x0C\x0C\x28\x40")}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        write_file(dir.file("P.PRT"), part_file(c.entities, 2, c.a));
        const Run_result run = compile(dir, section("FILE NEW F\nPART P.PRT\n"));
        EXPECT_NE(run.output.find(summary("no")), std::string::npos);
        EXPECT_EQ(read_file(dir.file("F.TAB")), font_bytes(c.glyphs, c.widths));
    }
}

TEST(Font_section, ConsoleLinesAndWarning) {
    Temp_dir dir;
    // Two lists of 1680 points keep each byte count within 16 bits while their sum reaches the
    // limit exactly.
    std::vector<std::pair<float, float>> points(1680, {0.1F, 0.1F});
    // 3584 words: 224 end words and 3360 points; one more point draws the warning.
    write_file(dir.file("A.PRT"), part_file({{2, 40, points}, {2, 41, points}}));
    std::vector<std::pair<float, float>> one_more = points;
    one_more.push_back({0, 0});
    write_file(dir.file("B.PRT"), part_file({{2, 40, one_more}, {2, 41, points}}));
    std::string progress;
    for (int code = 32; code <= 255; ++code) {
        // The code is padded to three places, and each line ends in a bare carriage return, so the
        // next one overwrites it on the console.
        progress +=
            "processing layer " + std::string(code < 100 ? " " : "") + std::to_string(code) + "\r";
    }
    Run_result run = compile(dir, section("FILE NEW F\nPART A.PRT\n"));
    EXPECT_EQ(without_banner(run.output), "\r\n" + progress + "\r\n" + summary("no"));
    // Exactly 3584 words, 7168 bytes, must pass without the warning.
    EXPECT_EQ(i16_at(read_file(dir.file("F.TAB")), 2), 7168);
    run = compile(dir, section("FILE NEW F\nPART B.PRT\n"));
    EXPECT_EQ(without_banner(run.output),
              "\r\n" + progress + "\r\n warning, more than 3584 vectors in font file\r\n" +
                  summary("no"));
    // The warning does not stop the font: all 3585 words are written, 2 bytes more than before.
    EXPECT_EQ(i16_at(read_file(dir.file("F.TAB")), 2), 7170);
    // /SO silences the progress and the warning.
    run = compile(dir, section("FILE NEW F\nPART B.PRT\n"), {"/SO"});
    EXPECT_EQ(run.output, "");

    // A font that the start table cannot address: more than 16383 words.
    const std::vector<std::pair<float, float>> full(2730, {0, 0});
    std::vector<Entity> many;
    for (int layer = 32; layer < 38; ++layer) {
        many.push_back({2, layer, full});
    }
    write_file(dir.file("C.PRT"), part_file(many));
    run = compile(dir, section("FILE NEW F\nPART C.PRT\n"));
    EXPECT_NE(
        run.output.find("\r\nfont file full: more than 16383 vector words\r\n" + summary("  1")),
        std::string::npos)
        << without_banner(run.output);
    EXPECT_FALSE(decode_font(read_file(dir.file("F.TAB"))).has_value());
}

TEST(Font_section, RefusalsAndDamagedPartFiles) {
    struct Case {
        const char* name;
        std::string part; // written as P.PRT unless empty
        std::string text;
        std::string console; // the messages; the progress lines are removed
    };
    const std::string good = part_file({{2, 65, {{0, 0}}}});
    std::string pointer_out = good;
    // Record 3 begins at byte 32 and its pointer follows the 2-byte kind. The low byte becomes
    // 112, past the end of the 68-byte file.
    pointer_out[32 + 2] = '\x70'; // record 3's data pointer beyond the file
    std::string count_out = good;
    // With one entity and A 0, the data begins at byte 48 and the count follows 6 filler bytes. It
    // rises from 12 to 127, while only 12 bytes remain.
    count_out[48 + 6] = '\x7F'; // the point list's byte count beyond the file
    std::string index_out = good;
    // Record 2 begins at byte 16 and N is its second word. It goes from 4 to 64, which would need
    // an index of about 1000 bytes.
    index_out[18] = '\x40'; // N: the index runs past the end of the file
    // Damage in the entity data shows one more line break than damage in the index, because the
    // progress display has already begun with its own line break.
    const std::vector<Case> cases = {
        {"part file missing: the section goes on", "", section("FILE NEW F\nPART NONE.PRT\nWHAT\n"),
         "\r\npart file not found NONE.PRT\r\n\r\nUnknown command WHAT\r\n" + summary("  1")},
        {"version 1: the section goes on", part_file({}, 1),
         section("FILE NEW F\nPART P.PRT\nWHAT\n"),
         "\r\n can not use a version 1 part file\r\n\r\nUnknown command WHAT\r\n" + summary("  1")},
        {"PART before FILE", good, section("PART P.PRT\n"),
         "\r\n file command must be used first\r\n" + summary("  1")},
        {"DUMP before FILE", good, section("DUMP D.TXT\n"),
         "\r\n file command must be used first\r\n" + summary("  1")},
        {"data pointer outside the file", pointer_out, section("FILE NEW F\nPART P.PRT\n"),
         "\r\n\r\ndamaged part file P.PRT\r\n" + summary("  1")},
        {"byte count outside the file", count_out, section("FILE NEW F\nPART P.PRT\n"),
         "\r\n\r\ndamaged part file P.PRT\r\n" + summary("  1")},
        {"index outside the file", index_out, section("FILE NEW F\nPART P.PRT\n"),
         "\r\ndamaged part file P.PRT\r\n" + summary("  1")},
        {"file of 3 bytes", "abc", section("FILE NEW F\nPART P.PRT\n"),
         "\r\ndamaged part file P.PRT\r\n" + summary("  1")},
        {"END with another word", "", "BEGIN TFONT\nEND TFONTS\nEND\n",
         "\r\n\"TFONT\" word expected\r\n" + summary("  1")},
        {"unknown command", "", section("CMD 1 X\n"),
         "\r\nUnknown command CMD\r\n" + summary("  1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        if (!c.part.empty()) {
            write_file(dir.file("P.PRT"), c.part);
        }
        const Run_result run = compile(dir, c.text);
        std::string console = without_banner(run.output);
        // Each pass cuts one progress line, from its text through its carriage return, and
        // searches again from the start. The line break before the progress stays and is part of
        // the expected text.
        for (std::size_t at = console.find("processing layer "); at != std::string::npos;
             at = console.find("processing layer ")) {
            console.erase(at, console.find('\r', at) + 1 - at);
        }
        EXPECT_EQ(console, c.console);
        // Matters for the case of DUMP before FILE: a refused DUMP must not leave its output file
        // behind.
        EXPECT_FALSE(file_present(dir.file("D.TXT")));
    }
    // The warnings that go straight to the console appear under /SO.
    Temp_dir dir;
    write_file(dir.file("P.PRT"), part_file({}, 1));
    const Run_result run =
        compile(dir, section("FILE NEW F\nPART NONE.PRT\nPART P.PRT\n"), {"/SO"});
    // The output is compared whole: under /SO there is no banner, no leading line break and no
    // summary, only the two warnings.
    EXPECT_EQ(run.output, "part file not found NONE.PRT\r\n can not use a version 1 part file\r\n");
}

TEST(Font_section, FileCommandAndRewrites) {
    Temp_dir dir;
    write_file(dir.file("P.PRT"), part_file({{2, 65, {{0, 0}}}}));
    write_file(dir.file("E.PRT"), part_file({}));
    // FILE without NEW also starts a new file; the default extension is .TAB; another PART
    // rewrites the file from its start, a longer old tail stays.
    write_file(dir.file("OLD.TAB"), std::string(2000, 'z'));
    // The helper adds the outer BEGIN and END, so this text makes two sections. The first runs
    // FILE alone, which is enough to empty the 2000 bytes of OLD.TAB.
    Run_result run = compile(dir, section("FILE old\nEND TFONT\nBEGIN TFONT\nFILE NEW G.FNT\n"
                                          "PART P.PRT\nPART E.PRT\n"));
    EXPECT_NE(run.output.find(summary("no")), std::string::npos);
    EXPECT_EQ(read_file(dir.file("OLD.TAB")), "");
    const std::string font = font_bytes({{65, std::string("\x00\x00\x28\x40", 4)}});
    // The font from P.PRT is 1350 bytes, 2 more than the default one from E.PRT, so its last 2
    // bytes remain after the rewrite.
    EXPECT_EQ(read_file(dir.file("G.FNT")), font_bytes({}) + font.substr(1348));
}

TEST(Font_section, DumpDocumentsTheFont) {
    Temp_dir dir;
    write_file(dir.file("P.PRT"),
               part_file({{2, 35, {{-0.5F, 0.25F}, {0.5F, 1}}}, {3, 35, {}, 0.75F, 0}}));
    // The first DUMP comes after FILE but before PART, when the font file has no contents yet.
    Run_result run = compile(dir, section("FILE NEW F\nDUMP EMPTY.DMP\nPART P.PRT\n"
                                          "DUMP F.DMP\n"));
    EXPECT_NE(run.output.find(summary("no")), std::string::npos);
    const std::string dump = read_file(dir.file("F.DMP"));
    const std::string opening =
        crlf("\nBEGIN TFONT\n\n-- This dump documents a font file; it cannot rebuild the font, "
             "which is made from its part file:\n--   FILE NEW NEW.TAB\n--   PART "
             "name-of-the-part-file\n-- Coordinates are in part units, widths in 1/40 units.\n\n"
             "-- code  32    width     40\n--   end    1.000   0.000\n");
    EXPECT_EQ(dump.substr(0, opening.size()), opening);
    // Code 35 is the # character itself, shown doubled, while code 200 below appears as a number
    // between # signs. The end line shows the width point: x 0.75 is 30 units of 1/40.
    EXPECT_NE(dump.find(crlf("-- code  35 ##  width     30\n--   move  -0.500   0.250\n"
                             "--   draw   0.500   1.000\n--   end    0.750   0.000\n")),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find(crlf("-- code 200 #200#  width     40\n")), std::string::npos);
    const std::string tail = crlf("--   end    1.000   0.000\n\nEND TFONT\n\n\nEND\n");
    // Must stop the test here: with a shorter dump the subtraction below would wrap around and
    // substr would throw.
    ASSERT_GT(dump.size(), tail.size());
    EXPECT_EQ(dump.substr(dump.size() - tail.size()), tail);
    EXPECT_NE(read_file(dir.file("EMPTY.DMP")).find("-- The font file is empty"),
              std::string::npos);
    // The dump compiles, and builds nothing.
    run = run_zebu({"F.DMP"}, dir.path().string());
    EXPECT_EQ(without_banner(run.output), summary("no"));
    EXPECT_FALSE(file_present(dir.file("NEW.TAB")));
}

} // namespace

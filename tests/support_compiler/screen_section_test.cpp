// The SCREEN section through the built ZEBU: the menu file layout byte for byte, windows, menu
// boxes with the replacement rule, the active list, menu images, the data-area allocator seen
// through MENU CMD and MENU ICN, the program stops, damaged files, DUMP and the round trip.
#include "support_file_decoders.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <random>

using namespace zebu_test;

namespace {

const std::string stop_text = "Stop - Program terminated.\r\n";

std::string zeros(std::size_t count) {
    return std::string(count, '\0');
}

std::string empty_record() {
    return le16(-1) + zeros(8) + le32(-1) + zeros(2);
}

struct Expected_header {
    std::int32_t group_table = 686;
    int max_image = 256;
    std::int32_t box_table = 4782;
    int max_menu = 1000;
    std::vector<int> active;
    std::int32_t data_area = 20782;
    std::int32_t used_size = 0;
    std::int32_t free_head = -1;
    int box_count = 0;
};

// Bytes 0 to 251 as a new file holds them.
std::string header_bytes(const Expected_header& h) {
    std::string active;
    for (int i = 0; i < 50; ++i) {
        active += le16(i < static_cast<int>(h.active.size()) ? h.active[i] : 0);
    }
    std::string bytes = le16(500) + le32(h.group_table) + le16(h.max_image) + le32(h.box_table) +
                        le16(h.max_menu) + le16(static_cast<int>(h.active.size())) + active +
                        le16(50) + le32(h.data_area) + le32(h.used_size) + le32(h.free_head) +
                        zeros(4) + le16(h.box_count) + le32(256) + le32(616);
    return bytes + zeros(252 - bytes.size());
}

// A new file: header, the four never-written bytes, the window tables and the empty records.
std::string new_file(const Expected_header& h) {
    std::string file = header_bytes(h) + zeros(4) + zeros(360) + zeros(70);
    for (int i = 0; i < h.max_image + h.max_menu; ++i) {
        file += empty_record();
    }
    return file;
}

std::string record(int group, std::array<int, 4> words, std::int32_t block) {
    return le16(group) + le16(words[0]) + le16(words[1]) + le16(words[2]) + le16(words[3]) +
           le32(block) + zeros(2);
}

std::string block(const std::string& bytes) {
    return le32(static_cast<std::int32_t>(bytes.size())) + bytes;
}

std::string image_file(std::array<int, 4> words, const std::string& bytes) {
    return le16(words[0]) + le16(words[1]) + le16(words[2]) + le16(words[3]) + bytes;
}

std::string screen(const std::string& lines) {
    return "BEGIN SCREEN\n" + lines + "END SCREEN\nEND\n";
}

// Compiles a SCREEN section and decodes its menu file X.MNU.
Menu_file compile_menu(const Temp_dir& dir, const std::string& lines) {
    const Run_result run = compile(dir, screen("FILE NEW X\n" + lines));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    const auto menu = decode_menu(read_file(dir.file("X.MNU")));
    EXPECT_TRUE(menu.has_value());
    return menu.value_or(Menu_file{});
}

std::vector<std::int32_t> blocks_of(const std::vector<Menu_record>& boxes) {
    std::vector<std::int32_t> blocks;
    for (const Menu_record& box : boxes) {
        blocks.push_back(box.block);
    }
    return blocks;
}

using Free_list = std::vector<std::pair<std::int32_t, std::int32_t>>;

TEST(Screen_section, NewFileLayout) {
    Temp_dir dir;
    Run_result run = compile(dir, screen("FILE NEW X\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    const std::string file = read_file(dir.file("X.MNU"));
    EXPECT_EQ(file.size(), 20782U);
    EXPECT_EQ(file, new_file({}));

    // MAX before FILE NEW sizes the tables; after it changes nothing.
    run = compile(dir, screen("MAX IMAGE 10\nmax menu 3\nFILE NEW Y\nMAX IMAGE 20\nMAX MENU 9\n"
                              "MAX OTHER 5\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    Expected_header small;
    small.max_image = 10;
    small.box_table = 846;
    small.max_menu = 3;
    small.data_area = 846 + 48;
    EXPECT_EQ(read_file(dir.file("Y.MNU")), new_file(small));

    // An existing file is accepted and dumped; its sizes are the file's.
    run = compile(dir, screen("MAX IMAGE 50\nFILE Y\nDUMP OUT.DEF\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    EXPECT_EQ(read_file(dir.file("Y.MNU")), new_file(small));
    EXPECT_EQ(read_file(dir.file("OUT.DEF")),
              crlf("\nBEGIN SCREEN\n\nMAX IMAGE     10\nMAX MENU      3\n\nFILE NEW NEW.MNU\n\n"
                   "MENU ACTIVE \n\n\nEND SCREEN\n\nEND\n"));
}

TEST(Screen_section, Windows) {
    Temp_dir dir;
    const Menu_file menu = compile_menu(dir, "WINDOW ALPHA 20 1 2 3 4 5 6 7 8\n"
                                             "WINDOW ALPHA 1 -1 -2\n"
                                             "WINDOW GRAPHICS 2 1 2 3 4 5 6 7\n"
                                             "WINDOW OTHER 3 1 1\n");
    const std::string file = read_file(dir.file("X.MNU"));
    EXPECT_EQ(file.substr(256 + 19 * 18, 18), le16(1) + le16(2) + le16(3) + le16(4) + le16(1) +
                                                  le16(5) + le16(6) + le16(7) + le16(8));
    EXPECT_EQ(file.substr(256, 18), le16(-1) + le16(-2) + zeros(4) + le16(1) + zeros(8));
    EXPECT_EQ(file.substr(616 + 14, 14),
              le16(1) + le16(2) + le16(3) + le16(4) + le16(1) + le16(5) + le16(7));
    EXPECT_EQ(menu.graphics[2], (std::array<int, 7>{}));

    // Lines before FILE are ignored, as is MENU with another word.
    const Run_result run = compile(dir, screen("WINDOW ALPHA 99\nMENU CMD 9999 1 1 1 1 x\n"
                                               "MAX IMAGE 4\nFILE NEW Z\nMENU FOO 1\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    Expected_header h;
    h.max_image = 4;
    h.box_table = 686 + 64;
    h.data_area = 686 + 64 + 16000;
    EXPECT_EQ(read_file(dir.file("Z.MNU")), new_file(h));
}

TEST(Screen_section, ProgramStops) {
    struct Case {
        const char* name;
        std::string lines;
        std::string console;
    };
    const std::vector<Case> cases = {
        {"alpha window 21", "WINDOW ALPHA 21 1 2\n", "\r\nWindow number too big or too small\r\n"},
        {"graphics window 0", "WINDOW GRAPHICS 0 1\n",
         "\r\nWindow number too big or too small\r\n"},
        {"graphics window 6", "WINDOW GRAPHICS 6 1\n",
         "\r\nWindow number too big or too small\r\n"},
        {"box group above MAX IMAGE", "MENU CMD 257 1 1 2 2 'x'\n", "\r\nGroup number too big\r\n"},
        {"image group above MAX IMAGE", "MENU ICN 300 A.ICN\n", "\r\nGroup number too big\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        write_file(dir.file("A.ICN"), image_file({1, 2, 3, 4}, "abc"));
        // The second definition file is never compiled; the menu file keeps what was written.
        write_file(dir.file("Y.DEF"), crlf(screen("FILE NEW Y\n")));
        write_file(dir.file("X.DEF"),
                   crlf(screen("FILE NEW X\nWINDOW ALPHA 2 1\n" + c.lines + "WINDOW ALPHA 3 1\n")));
        const Run_result run = run_zebu({"X", "Y"}, dir.path().string());
        EXPECT_EQ(without_banner(run.output), c.console);
        EXPECT_FALSE(file_present(dir.file("Y.MNU")));
        const auto menu = decode_menu(read_file(dir.file("X.MNU")));
        ASSERT_TRUE(menu.has_value());
        EXPECT_EQ(menu->alpha[1][4], 1);
        EXPECT_EQ(menu->alpha[2][4], 0);
        EXPECT_TRUE(menu->boxes.empty());
        EXPECT_TRUE(menu->groups.empty());
    }

    Temp_dir dir;
    Run_result run = compile(dir, screen("FILE MISSING\n"));
    EXPECT_EQ(without_banner(run.output), "\r\nCan not find file MISSING.MNU\r\n" + stop_text);

    // A wrong version word, or none: the menu file is closed untouched.
    std::string old = new_file({});
    old[0] = static_cast<char>(499 & 0xFF);
    write_file(dir.file("OLD.MNU"), old);
    run = compile(dir, screen("FILE OLD\nMENU ACTIVE 1\n"));
    const std::string version_text = "\r\nOld menu file is an incompatiable version\r\n";
    EXPECT_EQ(without_banner(run.output), version_text + stop_text);
    EXPECT_EQ(read_file(dir.file("OLD.MNU")), old);
    write_file(dir.file("EMPTY.MNU"), "");
    run = compile(dir, screen("FILE EMPTY\n"));
    EXPECT_EQ(without_banner(run.output), version_text + stop_text);
}

TEST(Screen_section, MenuBoxes) {
    Temp_dir dir;
    // Within 2 on every corner: the box is replaced, coordinates and text the second line's.
    Menu_file menu = compile_menu(dir, "MENU CMD 3 10 10 50 20 'first'\n"
                                       "MENU CMD 3 12 8 52 22 'second'\n");
    ASSERT_EQ(menu.boxes.size(), 1U);
    EXPECT_EQ(menu_contents(menu).back(), "box 1 3 12 8 52 22 : 'second'");
    const std::string file = read_file(dir.file("X.MNU"));
    EXPECT_EQ(file.substr(4782, 16), record(3, {12, 8, 52, 22}, 9));
    // The first text's block (9 bytes) was released and is too small for the second (10); it
    // holds a free node now: its size and the end of the list.
    EXPECT_EQ(file.substr(20782), le32(9) + le32(-1) + "t" + block("second"));
    EXPECT_EQ(menu.free_list, (Free_list{{0, 9}}));
    Expected_header h;
    h.used_size = 19;
    h.free_head = 0;
    h.box_count = 1;
    EXPECT_EQ(file.substr(0, 252), header_bytes(h));

    // 3 away on one corner, another group, group 0 and a box without text: new boxes.
    menu = compile_menu(dir, "MENU CMD 3 10 10 50 20 'a'\nMENU CMD 3 13 10 50 20 'b'\n"
                             "MENU CMD 4 10 10 50 20 'c'\nMENU CMD 0 1 2 3 4 'd'\n"
                             "MENU CMD -5 30 30 30 30\nmenu cmd 2 5 5 6 6 Tab#9# ''\"q\"''\n");
    const std::vector<std::string> contents = menu_contents(menu);
    const std::vector<std::string> boxes(contents.end() - 6, contents.end());
    EXPECT_EQ(boxes, (std::vector<std::string>{
                         "box 1 3 10 10 50 20 : 'a'", "box 2 3 13 10 50 20 : 'b'",
                         "box 3 4 10 10 50 20 : 'c'", "box 4 1 1 2 3 4 : 'd'",
                         "box 5 1 30 30 30 30 : none", "box 6 2 5 5 6 6 : 'Tab\tq'"}));
    EXPECT_EQ(read_file(dir.file("X.MNU")).substr(4782 + 4 * 16, 16),
              record(1, {30, 30, 30, 30}, -1));

    // Replacing with an empty text frees the block; a record of group 0 or less is reused.
    compile_menu(dir, "MENU CMD 3 10 10 50 20 'aaaa'\nMENU CMD 4 1 1 1 1 'bbbb'\n");
    std::string patched = read_file(dir.file("X.MNU"));
    patched.replace(4782, 2, le16(0));
    write_file(dir.file("X.MNU"), patched);
    const Run_result run =
        compile(dir, screen("FILE X\nMENU CMD 4 1 1 1 1\nMENU CMD 7 2 2 2 2 'e'\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    menu = decode_menu(read_file(dir.file("X.MNU"))).value();
    const std::vector<std::string> after = menu_contents(menu);
    const std::vector<std::string> reused(after.end() - 2, after.end());
    EXPECT_EQ(reused,
              (std::vector<std::string>{"box 1 7 2 2 2 2 : 'e'", "box 2 4 1 1 1 1 : none"}));
    // 'e' took the released 8-byte block of 'bbbb' whole (a remainder of 3 is not split off).
    EXPECT_EQ(blocks_of(menu.boxes), (std::vector<std::int32_t>{8, -1}));
    EXPECT_TRUE(menu.free_list.empty());
    EXPECT_EQ(menu.used_size, 16);
}

// The boxes of a menu file as the section chose them when it read the box table from box 1
// for every MENU CMD: the first box of the group within 2 on every corner is replaced, else
// the first record of group 0 or below is taken, else a box is added.
struct Model_box {
    int group = 0;
    std::array<int, 4> corners{};
    std::optional<std::string> text;
};

void model_define(std::vector<Model_box>& boxes, const Model_box& command) {
    Model_box box = command;
    box.group = std::max(box.group, 1);
    auto within = [&](const Model_box& old) {
        for (std::size_t i = 0; i < 4; ++i) {
            if (std::abs(old.corners[i] - box.corners[i]) > 2) {
                return false;
            }
        }
        return old.group == box.group;
    };
    auto at = std::find_if(boxes.begin(), boxes.end(), within);
    if (at == boxes.end()) {
        at = std::find_if(boxes.begin(), boxes.end(),
                          [](const Model_box& old) { return old.group <= 0; });
    }
    if (at == boxes.end()) {
        boxes.push_back(box);
    } else {
        *at = box;
    }
}

std::string menu_cmd(const Model_box& box) {
    std::string line = with_number("MENU CMD ", box.group);
    for (const int corner : box.corners) {
        line = with_number(line + " ", corner);
    }
    return line + (box.text ? " '" + *box.text + "'" : "") + "\n";
}

std::vector<Model_box> boxes_of(const Menu_file& menu) {
    std::vector<Model_box> boxes;
    for (const Menu_record& record : menu.boxes) {
        boxes.push_back({record.group, record.words, record.bytes});
    }
    return boxes;
}

bool operator==(const Model_box& a, const Model_box& b) {
    return a.group == b.group && a.corners == b.corners && a.text == b.text;
}

void PrintTo(const Model_box& box, std::ostream* out) {
    *out << menu_cmd(box);
}

// Boxes that replace each other at the edges of 2, at cell edges and the ends of 16 bits, of
// groups below 1, without texts, several boxes within 2 of a new one (the first is taken),
// and free slots in a file (records of group 0 or below): the boxes chosen are those of the
// scan over the table.
TEST(Screen_section, BoxChoicesAreThoseOfTheTableScan) {
    const std::vector<int> corners = {-32768, -32767, -32766, -18,   -17,   -16,  -15, -14,
                                      -2,     -1,     0,      1,     2,     3,    14,  15,
                                      16,     17,     18,     32765, 32766, 32767};
    std::mt19937 random(11);
    auto some_boxes = [&](int count) {
        std::vector<Model_box> boxes;
        for (int n = 0; n < count; ++n) {
            Model_box box;
            box.group = static_cast<int>(random() % 4) - 1; // -1 to 2
            for (int& corner : box.corners) {
                corner = corners[random() % corners.size()];
            }
            if (random() % 8 != 0) {
                box.text = with_number("t", n);
            }
            boxes.push_back(box);
        }
        return boxes;
    };
    struct Case {
        const char* name;
        std::vector<Model_box> first;  // into a new file
        std::vector<int> freed;        // records then set to group 0 or below (from 0)
        std::vector<Model_box> second; // into the file opened again
    };
    const std::vector<Case> cases = {
        {"edges of 2 and of cells",
         {{1, {14, 15, 16, 17}, "a"},
          {1, {16, 17, 18, 19}, "b"},
          {1, {17, 14, 16, 17}, "c"},
          {1, {-1, -2, 0, 1}, "d"},
          {1, {1, 0, 2, -1}, "e"},
          {1, {3, 0, 2, -1}, "f"},
          {2, {14, 15, 16, 17}, "g"}},
         {},
         {{1, {15, 16, 17, 18}, "h"},
          {1, {32767, -32768, 32766, -32767}, "i"},
          {1, {32765, -32766, 32767, -32768}, "j"},
          {0, {1, 0, 2, 0}, std::nullopt}}},
        {"free slots taken from the first",
         {{1, {0, 0, 0, 0}, "a"},
          {1, {100, 0, 0, 0}, "b"},
          {1, {200, 0, 0, 0}, "c"},
          {1, {300, 0, 0, 0}, "d"}},
         {2, 0},
         {{2, {0, 0, 0, 0}, "e"},
          {1, {100, 1, 1, 1}, "f"},
          {3, {5, 5, 5, 5}, "g"},
          {3, {9, 9, 9, 9}, "h"}}},
        {"many boxes near each other", some_boxes(400), {}, {}},
        {"many boxes and free slots", some_boxes(150), {3, 7, 40, 41, 149}, some_boxes(150)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        std::vector<Model_box> model;
        std::string lines;
        for (const Model_box& box : c.first) {
            model_define(model, box);
            lines += menu_cmd(box);
        }
        Menu_file menu = compile_menu(dir, lines);
        ASSERT_EQ(boxes_of(menu), model);
        std::string file = read_file(dir.file("X.MNU"));
        for (const int freed : c.freed) {
            const int group = freed % 2 == 0 ? 0 : -3;
            file.replace(static_cast<std::size_t>(4782 + 16 * freed), 2, le16(group));
            model[static_cast<std::size_t>(freed)].group = group;
        }
        write_file(dir.file("X.MNU"), file);
        lines.clear();
        for (const Model_box& box : c.second) {
            model_define(model, box);
            lines += menu_cmd(box);
        }
        const Run_result run = compile(dir, screen("FILE X\n" + lines));
        EXPECT_EQ(without_banner(run.output), summary("no"));
        menu = decode_menu(read_file(dir.file("X.MNU"))).value_or(Menu_file{});
        EXPECT_EQ(boxes_of(menu), model);
    }
}

TEST(Screen_section, MoreBoxesThanMaxMenu) {
    Temp_dir dir;
    const Run_result run = compile(
        dir, screen("MAX MENU 2\nFILE NEW X\nMENU CMD 1 1 1 1 1 'a'\nMENU CMD 1 9 9 9 9 'b'\n"
                    "MENU CMD 1 20 20 20 20 'c'\n"));
    EXPECT_EQ(without_banner(run.output),
              "\r\nmore menu boxes than MAX MENU at line number     6\r\n" + summary("  1"));
    const std::string file = read_file(dir.file("X.MNU"));
    // The data area right after the two box records holds the two texts and nothing else.
    const std::size_t data_area = 686 + 256 * 16 + 2 * 16;
    EXPECT_EQ(file.substr(data_area), block("a") + block("b"));
    const auto menu = decode_menu(file);
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(menu->boxes.size(), 2U);
}

TEST(Screen_section, ActiveList) {
    Temp_dir dir;
    Menu_file menu = compile_menu(dir, "MENU ACTIVE 9 9\nMENU ACTIVE 3 0 5\n");
    EXPECT_EQ(menu.active, (std::vector<int>{3}));
    std::string sixty;
    std::vector<int> fifty;
    for (int i = 1; i <= 60; ++i) {
        sixty += with_number(" ", i);
        if (i <= 50) {
            fifty.push_back(i);
        }
    }
    menu = compile_menu(dir, "MENU ACTIVE" + sixty + "\n");
    EXPECT_EQ(menu.active, fifty);
    Expected_header with_active;
    with_active.active = fifty;
    EXPECT_EQ(read_file(dir.file("X.MNU")).substr(0, 252), header_bytes(with_active));
}

// The cases of the data-area allocator, seen through MENU CMD (a text of L bytes is a block
// of L + 4) and MENU ICN.
TEST(Screen_section, DataAreaThroughMenuCommands) {
    Temp_dir dir;
    const std::string two_boxes = "MENU CMD 1 0 0 0 0 " + std::string(16, 's') +
                                  "\nMENU CMD 2 0 0 0 0 " + std::string(16, 's') + "\n";
    // The first two blocks of 20 bytes are at 0 and 20.
    Menu_file menu = compile_menu(dir, two_boxes);
    EXPECT_EQ(blocks_of(menu.boxes), (std::vector<std::int32_t>{0, 20}));
    EXPECT_EQ(menu.used_size, 40);

    // Box 1's block of 20 is released (a node of 20), then its new text is placed.
    struct Case {
        const char* name;
        int length;          // of the new text
        std::int32_t block;  // where it goes
        std::int32_t used;   // used size afterwards
        Free_list free_list; // afterwards
        std::string area;    // the data area afterwards
    };
    const std::string s16(16, 's');
    // A released block: the node (size, next) over its length and first bytes.
    const std::string node20 = le32(20) + le32(-1) + std::string(12, 's');
    const std::vector<Case> cases = {
        {"request of 20: exact fit", 16, 0, 40, {}, block(std::string(16, 'n')) + block(s16)},
        {"request of 12: split, a node of 8 at 12",
         8,
         0,
         40,
         {{12, 8}},
         block(std::string(8, 'n')) + le32(8) + le32(-1) + block(s16)},
        {"request of 14: taken whole, 6 bytes lost",
         10,
         0,
         40,
         {},
         block(std::string(10, 'n')) + std::string(6, 's') + block(s16)},
        {"request of 21: at the end",
         17,
         40,
         61,
         {{0, 20}},
         node20 + block(s16) + block(std::string(17, 'n'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text(static_cast<std::size_t>(c.length), 'n');
        menu = compile_menu(dir, two_boxes + "MENU CMD 1 1 1 1 1 " + text + "\n");
        EXPECT_EQ(menu.boxes[0].block, c.block);
        EXPECT_EQ(menu.boxes[0].bytes, text);
        EXPECT_EQ(menu.used_size, c.used);
        EXPECT_EQ(menu.free_list, c.free_list);
        const std::string file = read_file(dir.file("X.MNU"));
        EXPECT_EQ(file.substr(20782), c.area);
        Expected_header h;
        h.used_size = c.used;
        h.free_head = c.free_list.empty() ? -1 : c.free_list[0].first;
        h.box_count = 2;
        EXPECT_EQ(file.substr(0, 252), header_bytes(h));
        EXPECT_EQ(file.substr(4782, 16), record(1, {1, 1, 1, 1}, c.block));
    }

    // Free nodes of 40, 30, 30 from the head: a request of 25 takes the first 30-byte node
    // (the remainder of 5 is not split off).
    const std::string three_released =
        "MENU CMD 1 0 0 0 0 " + std::string(26, 'a') + "\nMENU CMD 2 0 0 0 0 " +
        std::string(26, 'b') + "\nMENU CMD 3 0 0 0 0 " + std::string(36, 'c') +
        "\nMENU CMD 1 0 0 0 0\nMENU CMD 2 0 0 0 0\nMENU CMD 3 0 0 0 0\n";
    menu = compile_menu(dir, three_released);
    EXPECT_EQ(menu.free_list, (Free_list{{60, 40}, {30, 30}, {0, 30}}));
    const std::string a22(22, 'a');
    const std::string b22(22, 'b');
    const std::string c32(32, 'c');
    EXPECT_EQ(read_file(dir.file("X.MNU")).substr(20782),
              le32(30) + le32(-1) + a22 + le32(30) + le32(0) + b22 + le32(40) + le32(30) + c32);
    menu = compile_menu(dir, three_released + "MENU CMD 4 0 0 0 0 " + std::string(21, 'd') + "\n");
    EXPECT_EQ(menu.boxes[3].block, 30);
    EXPECT_EQ(menu.free_list, (Free_list{{60, 40}, {0, 30}}));
    EXPECT_EQ(menu.used_size, 100);
    // The 30-byte node at 30 handed out whole: 25 bytes of block, 5 of the old node behind it;
    // the node at 60 now links past it.
    EXPECT_EQ(read_file(dir.file("X.MNU")).substr(20782),
              le32(30) + le32(-1) + a22 + block(std::string(21, 'd')) + b22.substr(17) + le32(40) +
                  le32(0) + c32);
}

TEST(Screen_section, DataAreaThroughImages) {
    Temp_dir dir;
    write_file(dir.file("EIGHT.ICN"), image_file({1, -2, 3, 4}, ""));
    write_file(dir.file("BIG.ICN"), image_file({5, 6, 7, 8}, std::string(40096, 'B')));
    write_file(dir.file("TEN.ICN"), image_file({9, 9, 9, 9}, "0123456789"));
    write_file(dir.file("TEN2.ICN"), image_file({8, 8, 8, 8}, "abcdefghij"));
    write_file(dir.file("THREE.ICN"), image_file({3, 3, 3, 3}, "xyz"));

    // An 8-byte file: the header words and a block holding only the length 0. Group 0 is
    // group 1; a missing file changes nothing and prints nothing.
    Menu_file menu = compile_menu(dir, "MENU ICN 0 EIGHT.ICN\nMENU ICN 5 NOSUCH.ICN\n");
    std::string file = read_file(dir.file("X.MNU"));
    EXPECT_EQ(file.substr(686, 16), record(1, {1, -2, 3, 4}, 0));
    EXPECT_EQ(file.substr(686 + 4 * 16, 16), empty_record());
    EXPECT_EQ(file.substr(20782), le32(0));
    EXPECT_EQ(menu.used_size, 4);

    // A second image of the same size reuses the first one's block (exact fit).
    menu = compile_menu(dir, "MENU ICN 7 TEN.ICN\nMENU ICN 8 THREE.ICN\nMENU ICN 7 TEN2.ICN\n");
    file = read_file(dir.file("X.MNU"));
    EXPECT_EQ(file.substr(686 + 6 * 16, 16), record(7, {8, 8, 8, 8}, 0));
    EXPECT_EQ(file.substr(20782), block("abcdefghij") + block("xyz"));
    EXPECT_TRUE(menu.free_list.empty());
    EXPECT_EQ(menu.used_size, 14 + 7);

    // A block whose length prefix is 3 is never freed.
    menu = compile_menu(dir, "MENU ICN 8 THREE.ICN\nMENU ICN 8 THREE.ICN\n");
    EXPECT_TRUE(menu.free_list.empty());
    EXPECT_EQ(menu.groups[8].block, 7);
    EXPECT_EQ(menu.used_size, 14);

    // A free node 40000 bytes larger than the request is not used: the block goes to the end.
    menu = compile_menu(dir, "MENU ICN 1 BIG.ICN\nMENU ICN 1 TEN.ICN\n");
    EXPECT_EQ(menu.free_list, (Free_list{{0, 40100}}));
    EXPECT_EQ(menu.groups[1].block, 40100);
    EXPECT_EQ(menu.groups[1].bytes, "0123456789");
    EXPECT_EQ(menu.used_size, 40114);
}

TEST(Screen_section, ImageFilesAndTheirExport) {
    Temp_dir dir;
    std::string big;
    for (int i = 0; i < 20000; ++i) {
        big += static_cast<char>((i * 7 + i / 256) & 0xFF);
    }
    write_file(dir.file("BIG.ICN"), image_file({100, 200, -300, 400}, big));
    write_file(dir.file("small.icn"), image_file({1, 2, 3, 4}, "tiny"));
    write_file(dir.file("SHORT.ICN"), "1234567");
    Run_result run = compile(dir, screen("MAX IMAGE 1000\nFILE NEW X\nMENU ICN 12 BIG.ICN\n"
                                         "MENU ICN 1000 small.icn\nDUMP D.DEF ABCDEFG\n"
                                         "DUMP N.DEF\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    // Exported byte for byte under the first five characters of the prefix; a group of 1000
    // and more under its whole number.
    EXPECT_EQ(read_file(dir.file("ABCDE12.ICN")), read_file(dir.file("BIG.ICN")));
    EXPECT_EQ(read_file(dir.file("ABCDE1000.ICN")), read_file(dir.file("small.icn")));
    const std::string dump = read_file(dir.file("D.DEF"));
    EXPECT_NE(
        dump.find(crlf("\n\n--MENU IMAGE GROUP   12   100  200 -300  400\n"
                       "MENU ICN   12 ABCDE12.ICN\n\n--MENU IMAGE GROUP 1000     1    2    3    4\n"
                       "MENU ICN 1000 ABCDE1000.ICN\n\n\nEND SCREEN\n")),
        std::string::npos)
        << dump;
    // Without a prefix: no file, the XX line.
    const std::string plain = read_file(dir.file("N.DEF"));
    EXPECT_NE(plain.find(crlf("MENU ICN   12 XX      --NO MENU IMAGE FILE MADE\n")),
              std::string::npos)
        << plain;

    // A prefix with a blank: the name is quoted so that it reads back whole.
    run = compile(dir, screen("FILE X\nDUMP Q.DEF 'P Q'\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    EXPECT_NE(read_file(dir.file("Q.DEF")).find("MENU ICN   12 \"P Q12.ICN\"\r\n"),
              std::string::npos);
    EXPECT_EQ(read_file(dir.file("P Q12.ICN")), read_file(dir.file("BIG.ICN")));

    // An exported file never replaces the open menu file.
    run = compile(dir, screen("FILE NEW PIC1.ICN\nMENU ICN 1 small.icn\nDUMP D.DEF PIC\n"));
    EXPECT_EQ(without_banner(run.output),
              "\r\noutput would replace the support file PIC1.ICN\r\n" + summary("  1"));
    const auto menu = decode_menu(read_file(dir.file("PIC1.ICN")));
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(menu->groups.at(1).bytes, "tiny");

    // A file shorter than 8 bytes is refused; nothing is imported.
    run = compile(dir, screen("FILE NEW Y\nMENU ICN 3 SHORT.ICN\n"));
    EXPECT_EQ(without_banner(run.output),
              "\r\nmenu image file shorter than 8 bytes SHORT.ICN\r\n" + summary("  1"));
    EXPECT_EQ(read_file(dir.file("Y.MNU")), new_file({}));
}

TEST(Screen_section, DumpText) {
    Temp_dir dir;
    write_file(dir.file("P.ICN"), image_file({16, 32, 3, 4}, "ABCDEFGHIJ"));
    // 200 double quotes cost 1000 characters quoted: the text goes on over lines.
    const std::string long_text = std::string(200, '"') + std::string(400, 'L');
    Run_result run =
        compile(dir, screen("FILE NEW X\nMENU ACTIVE 3 -4 1000\nWINDOW ALPHA 1 1 2 3 4 5 6 7 8\n"
                            "WINDOW ALPHA 20 -1000 10000 -32768 32767 999 -99 1000 -100\n"
                            "WINDOW GRAPHICS 2 1 2 3 4 5 6 7\nMENU ICN 3 P.ICN\n"
                            "MENU CMD 3 10 10 50 20 \"Line#13#\"'\"'\"x ##1\"\n"
                            "MENU CMD 4 10000 -10000 1 1\n"
                            "MENU CMD 5 1 1 1 1 '" +
                            long_text + "'\nDUMP OUT.DEF PIC\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    const std::string expected =
        "\nBEGIN SCREEN\n\nMAX IMAGE    256\nMAX MENU   1000\n\nFILE NEW NEW.MNU\n\n"
        "MENU ACTIVE 3 -4 1000\n"
        "WINDOW ALPHA   1      1    2    3    4      5  6  7  8\n"
        "WINDOW ALPHA  20  -1000 10000 -32768 32767    999 -99 1000 -100\n"
        "WINDOW GRAPHICS   2      1    2    3    4    5  0  7\n"
        "\n--MENU IMAGE GROUP    3    16   32    3    4\nMENU ICN    3 PIC3.ICN\n"
        "\nMENU CMD    3   10   10   50   20 \"Line#13#\"'\"'\"x ##1\"\n"
        "MENU CMD    4 10000 -10000    1    1 \"\"\n"
        "MENU CMD    5    1    1    1    1 ";
    const std::string dump = read_file(dir.file("OUT.DEF"));
    // Everything up to the long text, then the long text over two lines.
    EXPECT_EQ(dump.substr(0, crlf(expected).size()), crlf(expected));
    // Each line of the dump fits a section line and the dump compiles to the same file.
    std::size_t start = 0;
    for (std::size_t end = dump.find("\r\n"); end != std::string::npos;
         start = end + 2, end = dump.find("\r\n", start)) {
        EXPECT_LE(end - start, 1000U);
    }
    EXPECT_NE(dump.find("\\\r\n"), std::string::npos);
    write_file(dir.file("X.DEF"), dump);
    run = run_zebu({"X"}, dir.path().string());
    EXPECT_EQ(without_banner(run.output), summary("no"));
    EXPECT_EQ(read_file(dir.file("NEW.MNU")), read_file(dir.file("X.MNU")));

    // A text that does not encode within 1000 characters is cut and reported.
    run = compile(dir, screen("FILE NEW Y\nMENU CMD 1 1 1 1 1 '" + std::string(400, '\xC8') +
                              "'\nDUMP CUT.DEF\n"));
    EXPECT_EQ(without_banner(run.output),
              "\r\ntext cut in the dump of menu box     1\r\n" + summary("  1"));
    write_file(dir.file("X.DEF"), read_file(dir.file("CUT.DEF")));
    run = run_zebu({"X"}, dir.path().string());
    EXPECT_EQ(without_banner(run.output), summary("no"));
    const auto cut = decode_menu(read_file(dir.file("NEW.MNU")));
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->boxes.at(0).bytes, std::string(200, '\xC8'));

    // DUMP with no menu file open: an empty line and END.
    run = compile(dir, screen("DUMP NONE.DEF\n"));
    EXPECT_EQ(read_file(dir.file("NONE.DEF")), crlf("\nEND\n"));
}

TEST(Screen_section, RoundTripWithImages) {
    Temp_dir dir;
    write_file(dir.file("A.ICN"), image_file({10, 20, 30, 40}, std::string(9000, 'a')));
    write_file(dir.file("B.ICN"), image_file({1, 1, 1, 1}, "b#\r\n\"b"));
    const std::string definition =
        screen("MAX IMAGE 40\nMAX MENU 30\nFILE NEW ORIG\nMENU ACTIVE 2 7\n"
               "WINDOW ALPHA 4 1 2 3 4 5 6 7 8\nWINDOW GRAPHICS 5 10 20 30 40 1 2 3\n"
               "MENU ICN 2 A.ICN\nMENU ICN 7 B.ICN\nMENU ICN 9 EIGHT.ICN\n"
               "MENU CMD 2 0 0 100 20 'Line'\nMENU CMD 2 0 20 100 40 'Arc #27#[2J ##'\n"
               "MENU CMD 7 5 5 9 9\nMENU CMD 7 5 50 9 90 'Quote \"'\n"
               "DUMP ORIG.DMP IMG\n");
    write_file(dir.file("EIGHT.ICN"), image_file({0, 0, 0, 0}, ""));
    Run_result run = compile(dir, definition);
    EXPECT_EQ(without_banner(run.output), summary("no"));
    std::filesystem::remove(dir.file("A.ICN"));
    std::filesystem::remove(dir.file("B.ICN"));
    run = run_zebu({"ORIG.DMP"}, dir.path().string());
    EXPECT_EQ(without_banner(run.output), summary("no"));
    EXPECT_EQ(read_file(dir.file("NEW.MNU")), read_file(dir.file("ORIG.MNU")));
    EXPECT_EQ(read_file(dir.file("IMG2.ICN")),
              image_file({10, 20, 30, 40}, std::string(9000, 'a')));
}

TEST(Screen_section, SizeLinesAndReservedBytes) {
    Temp_dir dir;
    Run_result run = compile(dir, screen("FILE NEW X\nMENU CMD 1 1 1 1 1 abc\n"), {"/E"});
    const std::string output = without_banner(run.output);
    EXPECT_NE(output.find("END SCREEN\r\n\r\nScreen file data area size: 7\r\n"
                          "number of menu boxes defined: 1\r\n\r\n\r\n"),
              std::string::npos)
        << output;

    // Reserved header bytes of a menu file opened earlier in the run go into the next new one;
    // those at 144, 154 and 158 are cleared.
    std::string file = read_file(dir.file("X.MNU"));
    for (const std::size_t at : {130U, 144U, 150U, 156U, 160U, 200U, 251U}) {
        file[at] = 'R';
    }
    write_file(dir.file("X.MNU"), file);
    run = compile(dir, "BEGIN SCREEN\nFILE X\nFILE NEW Y\nEND SCREEN\n" + screen("FILE NEW Z\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    for (const char* name : {"Y.MNU", "Z.MNU"}) {
        SCOPED_TRACE(name);
        std::string expected = new_file({});
        for (const std::size_t at : {130U, 150U, 200U, 251U}) {
            expected[at] = 'R';
        }
        EXPECT_EQ(read_file(dir.file(name)), expected);
    }
}

TEST(Screen_section, DamagedFiles) {
    struct Case {
        const char* name;
        std::size_t at; // where the new file is changed
        std::string bytes;
        std::string lines;   // after FILE D
        std::string console; // after the line break
    };
    const std::vector<Case> cases = {
        {"group table outside the file", 2, le32(20000), "", "damaged menu file D.MNU"},
        {"box table in the header", 8, le32(100), "", "damaged menu file D.MNU"},
        {"box count above MAX MENU", 134, le16(1001), "", "damaged menu file D.MNU"},
        {"active list capacity above 50", 116, le16(51), "", "damaged menu file D.MNU"},
        {"free list head outside the data area", 126, le32(0), "", "damaged menu file D.MNU"},
        {"used size beyond the file", 122, le32(1 << 30), "MENU CMD 1 1 1 1 1 'text'\n",
         "damaged menu file D.MNU"},
        {"used size past the end by one", 122, le32(17), "MENU CMD 1 1 1 1 1 'text'\n",
         "damaged menu file D.MNU"},
        {"free list looping", 122, le32(16) + le32(0),
         "MENU CMD 1 1 1 1 1 'twenty-one bytes long'\n", "damaged menu file D.MNU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        std::string file = new_file({});
        file.replace(c.at, c.bytes.size(), c.bytes);
        // The looping case: a node at 0 of size 8 whose next is 8, a node at 8 pointing at 0.
        file += le32(8) + le32(8) + le32(8) + le32(0);
        write_file(dir.file("D.MNU"), file);
        const Run_result run = compile(dir, screen("FILE D\n" + c.lines));
        EXPECT_EQ(without_banner(run.output), "\r\n" + c.console + "\r\n" + summary("  1"));
        EXPECT_EQ(run.exit_status, 1);
        // The size first: a file grown by a damaged used size would be printed whole.
        const std::string after = read_file(dir.file("D.MNU"));
        EXPECT_EQ(after.size(), file.size());
        EXPECT_TRUE(after == file);
    }
    Temp_dir dir;
    write_file(dir.file("S.MNU"), new_file({}).substr(0, 100));
    const Run_result run = compile(dir, screen("FILE S\n"));
    EXPECT_EQ(without_banner(run.output),
              "\r\nfile too short for its header S.MNU\r\n" + summary("  1"));
}

} // namespace

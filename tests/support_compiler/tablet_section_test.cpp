// The TABLET section through the built ZEBU: the tablet file byte for byte (key grids, DUP
// sharing and propagation, reuse of released blocks), the errors, existing files, DUMP and the
// dump -> compile round trip.
#include "support_file_decoders.hpp"
#include "test_support.hpp"

#include <bit>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>

using namespace zebu_test;

namespace {

std::string f32(float value) {
    return le32(static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(value)));
}

struct Header {
    std::array<float, 10> reals{0, 0, 12, 12, 0, 0, 6, 4.5F, 0.375F, 0.375F};
    std::int32_t area_offset = 0;
    std::int32_t used = 0;
    int columns = 0;
    int rows = 0;
    std::int32_t free_head = -1;
};

std::string header_bytes(const Header& h) {
    std::string bytes;
    for (const float value : h.reals) {
        bytes += f32(value);
    }
    return bytes + le32(h.area_offset) + le32(h.used) + le32(62) + le16(h.columns) + le16(h.rows) +
           le32(h.free_head) + std::string(2, '\0');
}

// A key table of -1 with the given entries set ((column, row) -> offset).
std::string key_table(int columns, int rows, const std::map<std::pair<int, int>, int>& set) {
    std::string table;
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= columns; ++c) {
            const auto it = set.find({c, r});
            table += le32(it == set.end() ? -1 : it->second);
        }
    }
    return table;
}

std::string section(const std::string& body) {
    return "BEGIN TABLET\n" + body + "END TABLET\nEND\n";
}

TEST(Tablet_section, KeyGridsOfNewFiles) {
    Temp_dir dir;
    // The defaults: 12 / 0.375 = 32 columns and rows, the data area at 62 + 4096.
    Run_result run = compile(dir, section("FILE NEW T\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    Header defaults;
    defaults.area_offset = 4158;
    defaults.columns = 32;
    defaults.rows = 32;
    const std::string file = read_file(dir.file("T.TAB"));
    EXPECT_EQ(file.size(), 4158U);
    EXPECT_EQ(file, header_bytes(defaults) + key_table(32, 32, {}));

    // 10 / 3 + 0.5 = 3.83, truncated: 3 x 3; the screen area is only stored.
    run = compile(dir, section("tablet area 0 0 10 10\nKEY SIZE 3 3\nSCREEN 1 2 3.5 -4\n"
                               "FILE NEW G\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    Header grid;
    grid.reals = {0, 0, 10, 10, 1, 2, 3.5F, -4, 3, 3};
    grid.area_offset = 62 + 36;
    grid.columns = 3;
    grid.rows = 3;
    EXPECT_EQ(read_file(dir.file("G.TAB")), header_bytes(grid) + key_table(3, 3, {}));

    // A grid of one column from an area of half a key: 0.5 + 0.5 = 1.
    run = compile(dir, section("TAB AREA 1 1 1.5 3\nKEY SIZE 1 1\nFILE NEW ONE\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    const auto one = decode_tablet(read_file(dir.file("ONE.TAB")));
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->columns, 1);
    EXPECT_EQ(one->rows, 2);
}

TEST(Tablet_section, SharingPropagationAndReuse) {
    Temp_dir dir;
    const std::string grid = "TABLET AREA 0 0 6 6\nKEY SIZE 1 1\nFILE NEW S\n";
    Header h;
    h.reals = {0, 0, 6, 6, 0, 0, 6, 4.5F, 1, 1};
    h.area_offset = 62 + 4 * 36;
    h.columns = 6;
    h.rows = 6;

    // DUP 1: key (6, 5) takes the block of (5, 5); one block in the data area.
    Run_result run = compile(dir, section(grid + "DUP 1\nTABLET CMD 5 5 'LINE'\n"
                                                 "TABLET CMD 6 5 'LINE'\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    h.used = 6;
    EXPECT_EQ(read_file(dir.file("S.TAB")),
              header_bytes(h) + key_table(6, 6, {{{5, 5}, 0}, {{6, 5}, 0}}) + le16(4) + "LINE");

    // Changing one key of the group changes both: LINE's block is released (a node of 6
    // bytes) and taken whole by ARC (remainder 1, not split); its last byte stays.
    run = compile(dir, section(grid + "DUP 1\nTABLET CMD 5 5 'LINE'\nTABLET CMD 6 5 'LINE'\n"
                                      "TABLET CMD 5 5 'ARC'\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    const std::string arc_area = le16(3) + "ARC" + "\xFF";
    EXPECT_EQ(read_file(dir.file("S.TAB")),
              header_bytes(h) + key_table(6, 6, {{{5, 5}, 0}, {{6, 5}, 0}}) + arc_area);

    // An empty text on one key removes the text from the whole group; a block of 3 bytes is
    // too small to be freed.
    run = compile(dir, section(grid + "DUP 1\nTABLET CMD 5 5 'LINE'\nTABLET CMD 6 5 'LINE'\n"
                                      "TABLET CMD 5 5 'ARC'\nTABLET CMD 6 5\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    EXPECT_EQ(read_file(dir.file("S.TAB")), header_bytes(h) + key_table(6, 6, {}) + arc_area);

    // Without DUP the same text twice: released, then the exact fit takes the same place.
    run = compile(dir, section(grid + "TABLET CMD 5 5 'LINE'\nTABLET CMD 5 5 'LINE'\n"
                                      "TABLET CMD 6 5 LINE\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    h.used = 12;
    EXPECT_EQ(read_file(dir.file("S.TAB")), header_bytes(h) +
                                                key_table(6, 6, {{{5, 5}, 0}, {{6, 5}, 6}}) +
                                                le16(4) + "LINE" + le16(4) + "LINE");

    // The radius: (1, 1) and (3, 3) are 2 apart; with DUP 1 they do not share, with DUP 2
    // they do; letter case matters; a key that already holds an equal text keeps it.
    struct Case {
        const char* name;
        std::string lines;
        std::map<std::pair<int, int>, std::string> texts;
        int blocks;
    };
    const std::vector<Case> cases = {
        {"outside the radius",
         "DUP 1\nTAB CMD 1 1 X\nTAB CMD 3 3 X\n",
         {{{1, 1}, "X"}, {{3, 3}, "X"}},
         2},
        {"inside the radius",
         "DUP 2\nTAB CMD 1 1 X\nTAB CMD 3 3 X\n",
         {{{1, 1}, "X"}, {{3, 3}, "X"}},
         1},
        {"letter case differs",
         "DUP 2\nTAB CMD 1 1 X\nTAB CMD 2 2 x\n",
         {{{1, 1}, "X"}, {{2, 2}, "x"}},
         2},
        {"DUP 0 turns sharing off",
         "DUP 1\nDUP 0\nTAB CMD 1 1 X\nTAB CMD 2 1 X\n",
         {{{1, 1}, "X"}, {{2, 1}, "X"}},
         2},
        {"a shared group joins another group",
         "DUP 1\nTAB CMD 1 1 A\nTAB CMD 2 1 A\nTAB CMD 6 6 B\nTAB CMD 5 6 B\nTAB CMD 5 5 A\n"
         "TAB CMD 4 4 A\nTAB CMD 5 6 A\n",
         {{{1, 1}, "A"}, {{2, 1}, "A"}, {{4, 4}, "A"}, {{5, 5}, "A"}, {{5, 6}, "A"}, {{6, 6}, "A"}},
         2}, // B's block is left unused, not released,
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run = compile(dir, section(grid + c.lines));
        EXPECT_EQ(without_banner(run.output), summary("no"));
        const auto tablet = decode_tablet(read_file(dir.file("S.TAB")));
        ASSERT_TRUE(tablet.has_value());
        EXPECT_EQ(tablet->texts, c.texts);
        std::set<std::int32_t> blocks;
        for (const std::int32_t entry : tablet->entries) {
            if (entry != -1) {
                blocks.insert(entry);
            }
        }
        EXPECT_EQ(static_cast<int>(blocks.size()), c.blocks);
    }
}

// The keys of a tablet file as TABLET CMD set them when it read the key table for every
// command: the key within the DUP radius (row by row) holding an equal text shares its block,
// and a change to a key of a shared group changes the whole group. Keys are numbered row by
// row from 0; a group is named by its first key.
struct Tablet_model {
    int columns = 0;
    int rows = 0;
    std::vector<int> block;           // per key, -1: no text
    std::map<int, std::string> texts; // per block
    int next_block = 0;

    void replace(int from, int to) {
        for (int& b : block) {
            b = b == from ? to : b;
        }
    }
    void command(int radius, int column, int row, const std::string& text) {
        const int key = (row - 1) * columns + (column - 1);
        const int old = block[static_cast<std::size_t>(key)];
        if (text.empty()) {
            replace(old, -1);
            return;
        }
        int shared = -1;
        for (int r = std::max(1, row - radius);
             r <= std::min(rows, row + radius) && radius > 0 && shared == -1; ++r) {
            for (int c = std::max(1, column - radius); c <= std::min(columns, column + radius);
                 ++c) {
                const int b = block[static_cast<std::size_t>((r - 1) * columns + (c - 1))];
                if (b != -1 && texts[b] == text) {
                    shared = b;
                    break;
                }
            }
        }
        if (shared != -1) {
            block[static_cast<std::size_t>(key)] = shared;
            if (old != -1) {
                replace(old, shared);
            }
            return;
        }
        texts[next_block] = text;
        if (old != -1) {
            replace(old, next_block);
        }
        block[static_cast<std::size_t>(key)] = next_block++;
    }
    // Per key: its text and the first key of its group ("" and -1 for none).
    std::vector<std::pair<std::string, int>>
    groups(const std::vector<std::int32_t>& entries,
           const std::map<std::int32_t, std::string>& by) const {
        std::vector<std::pair<std::string, int>> keys;
        std::map<std::int32_t, int> first;
        for (std::size_t k = 0; k < entries.size(); ++k) {
            if (entries[k] == -1) {
                keys.emplace_back("", -1);
                continue;
            }
            first.emplace(entries[k], static_cast<int>(k));
            keys.emplace_back(by.at(entries[k]), first.at(entries[k]));
        }
        return keys;
    }
};

// DUP radii that reach past the grid's edges, keys of an equal text beside the radius in the
// rows it covers, letter case, empty texts, groups that join other groups and texts that go
// back to a released block: the keys share as the scan over the key table made them share.
TEST(Tablet_section, SharingIsThatOfTheKeyTableScan) {
    struct Command {
        int radius;
        int column;
        int row;
        std::string text;
    };
    std::mt19937 random(5);
    std::vector<Command> mixed;
    const std::vector<std::string> texts = {"A", "B", "a", "AB", "", "C"};
    const std::vector<int> radii = {0, 1, 2, 3, 40};
    for (int n = 0; n < 700; ++n) {
        mixed.push_back({radii[random() % radii.size()], 1 + static_cast<int>(random() % 12),
                         1 + static_cast<int>(random() % 9), texts[random() % texts.size()]});
    }
    const std::vector<std::pair<const char*, std::vector<Command>>> cases = {
        {"equal texts beside the radius in its rows",
         {{0, 1, 1, "X"},
          {0, 12, 2, "X"},
          {0, 1, 3, "X"},
          {2, 5, 2, "X"},
          {2, 4, 3, "X"},
          {9, 12, 9, "X"},
          {1, 11, 1, "X"}}},
        {"groups joined, emptied and given new texts",
         {{1, 1, 1, "A"},
          {1, 2, 1, "A"},
          {1, 3, 1, "A"},
          {1, 5, 5, "B"},
          {1, 4, 4, "B"},
          {3, 3, 2, "B"},
          {1, 4, 4, "A"},
          {0, 2, 1, "C"},
          {1, 5, 5, ""},
          {5, 12, 9, "C"}}},
        {"a mix of radii, texts and keys", mixed},
    };
    for (const auto& [name, commands] : cases) {
        SCOPED_TRACE(name);
        Temp_dir dir;
        Tablet_model model{12, 9, std::vector<int>(108, -1), {}, 0};
        std::string lines = "TABLET AREA 0 0 12 9\nKEY SIZE 1 1\nFILE NEW S\n";
        int radius = -1;
        for (const Command& c : commands) {
            if (c.radius != radius) {
                radius = c.radius;
                lines += with_number("DUP ", radius) + "\n";
            }
            lines +=
                with_number(with_number("TAB CMD ", c.column) + " ", c.row) + " '" + c.text + "'\n";
            model.command(c.radius, c.column, c.row, c.text);
        }
        const Run_result run = compile(dir, section(lines));
        EXPECT_EQ(without_banner(run.output), summary("no"));
        const auto tablet = decode_tablet(read_file(dir.file("S.TAB")));
        ASSERT_TRUE(tablet.has_value());
        std::map<std::int32_t, std::string> by_offset;
        for (std::size_t k = 0; k < tablet->entries.size(); ++k) {
            if (tablet->entries[k] != -1) {
                const int column = static_cast<int>(k % 12) + 1;
                const int row = static_cast<int>(k / 12) + 1;
                by_offset[tablet->entries[k]] = tablet->texts.at({column, row});
            }
        }
        std::vector<std::int32_t> model_entries(model.block.begin(), model.block.end());
        EXPECT_EQ(model.groups(tablet->entries, by_offset),
                  model.groups(model_entries, model.texts));
    }
}

TEST(Tablet_section, ErrorsAndStops) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files; // present before the run
        std::string text;
        std::string console;                      // without banner and progress line
        std::map<std::string, std::string> after; // "" = absent
    };
    Header three;
    three.reals = {0, 0, 3, 3, 0, 0, 6, 4.5F, 1, 1};
    three.area_offset = 62 + 36;
    three.columns = 3;
    three.rows = 3;
    const std::string empty_three = header_bytes(three) + key_table(3, 3, {});
    const std::string small = "TABLET AREA 0 0 3 3\nKEY SIZE 1 1\n";
    std::vector<Case> cases = {
        {"unknown word after TABLET",
         {},
         section(small + "FILE NEW E\nTABLET FOO 1 1\n"),
         "\r\nUnknown command FOO\r\n" + summary("  1"),
         {{"E.TAB", empty_three}}},
        {"unknown word after KEY",
         {},
         section("KEY SIZES 1 1\n"),
         "\r\nUnknown command SIZES\r\n" + summary("  1"),
         {}},
        {"unknown first word",
         {},
         section("TABLETS\n"),
         "\r\nUnknown command TABLETS\r\n" + summary("  1"),
         {}},
        {"END with another word",
         {},
         "BEGIN TABLET\n" + small + "FILE NEW E\nEND TABLE\nEND\n",
         "\r\n\"TABLET\" word expected\r\n" + summary("  1"),
         {{"E.TAB", empty_three}}},
        {"key outside the grid",
         {},
         section(small + "FILE NEW E\nTABLET CMD 4 1 X\nTABLET CMD 1 1 Y\n"),
         "\r\ntablet key 4 1 outside the 3 x 3 key grid at line number     5\r\n" + summary("  1"),
         {{"E.TAB", empty_three}}},
        {"key 0 0",
         {},
         section(small + "FILE NEW E\nTABLET CMD 0 0 X\n"),
         "\r\ntablet key 0 0 outside the 3 x 3 key grid at line number     5\r\n" + summary("  1"),
         {{"E.TAB", empty_three}}},
        {"key size 0 refused before anything is deleted",
         {{"Z.TAB", "old"}},
         section("KEY SIZE 0 1\nFILE NEW Z\n"),
         "\r\nkey width or height 0 for a new tablet file at line number     3\r\n" +
             summary("  1"),
         {{"Z.TAB", "old"}}},
        {"area without a key",
         {},
         section("TABLET AREA 0 0 0.4 5\nKEY SIZE 1 1\nFILE NEW Z\n"),
         "\r\ntablet area and key size give no key grid at line number     4\r\n" + summary("  1"),
         {{"Z.TAB", ""}}},
        // A dump writes a real that is not finite as asterisks: refused, never read as 0.
        {"asterisks in SCREEN",
         {},
         section("SCREEN 0 0 ******** 767\nFILE NEW Z\n"),
         "\r\ninvalid tablet value at line number     2\r\n" + summary("  1"),
         {{"Z.TAB", ""}}},
        {"asterisks in TABLET AREA",
         {},
         section("TABLET AREA ******** 0 3 3\n"),
         "\r\ninvalid tablet value at line number     2\r\n" + summary("  1"),
         {}},
        {"asterisks in KEY SIZE, after a number",
         {},
         section(small + "KEY SIZE 1,***\nFILE NEW Z\n"),
         "\r\ninvalid tablet value at line number     4\r\n" + summary("  1"),
         {{"Z.TAB", ""}}},
        {"grid beyond what a tablet file addresses",
         {},
         section("TABLET AREA 0 0 30000 30000\nKEY SIZE 1 1\nFILE NEW Z\n"),
         "\r\nkey grid too large for a tablet file at line number     4\r\n" + summary("  1"),
         {{"Z.TAB", ""}}},
        {"missing file stops the program",
         {},
         section("FILE M\n") + section("FILE NEW N\n"),
         "\r\nCan not find file M.TAB\r\nStop - Program terminated.\r\n",
         {{"M.TAB", ""}, {"N.TAB", ""}}},
        {"existing file shorter than its header",
         {{"S.TAB", std::string(61, '\0')}},
         section("FILE S\n"),
         "\r\nfile too short for its header S.TAB\r\n" + summary("  1"),
         {{"S.TAB", std::string(61, '\0')}}},
        {"TABLET CMD with no file open is ignored",
         {},
         section(small + "TABLET CMD 1 1 X\n"),
         summary("no"),
         {}},
        {"key entry pointing outside the data area",
         {{"D.TAB", header_bytes(three) + key_table(3, 3, {{{2, 2}, 40}})}},
         section("DUP 1\nFILE D\nTABLET CMD 1 1 X\n"),
         "\r\ndamaged tablet file D.TAB\r\n" + summary("  1"),
         {{"D.TAB", header_bytes(three) + key_table(3, 3, {{{2, 2}, 40}})}}},
    };
    // A damaged key the search does not reach: outside the radius, or after a key of an equal
    // text.
    Header three_used = three;
    three_used.used = 3;
    const std::string damaged_far = header_bytes(three) + key_table(3, 3, {{{3, 3}, 40}});
    const std::string damaged_after =
        header_bytes(three_used) + key_table(3, 3, {{{1, 1}, 0}, {{2, 2}, 40}}) + le16(1) + "X";
    cases.push_back(
        {"damaged key outside the radius",
         {{"D.TAB", damaged_far}},
         section("DUP 1\nFILE D\nTABLET CMD 1 1 X\n"),
         summary("no"),
         {{"D.TAB", header_bytes(three_used) + key_table(3, 3, {{{1, 1}, 0}, {{3, 3}, 40}}) +
                        le16(1) + "X"}}});
    cases.push_back({"damaged key after an equal text",
                     {{"D.TAB", damaged_after}},
                     section("DUP 1\nFILE D\nTABLET CMD 2 1 X\n"),
                     summary("no"),
                     {{"D.TAB", header_bytes(three_used) +
                                    key_table(3, 3, {{{1, 1}, 0}, {{2, 1}, 0}, {{2, 2}, 40}}) +
                                    le16(1) + "X"}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        for (const auto& [name, bytes] : c.files) {
            write_file(dir.file(name), bytes);
        }
        const Run_result run = compile(dir, c.text);
        EXPECT_EQ(run.exit_status,
                  c.console == summary("no") ? 0 : 1); // 1 after an error or a stop
        const std::string console = without_banner(run.output);
        if (c.console.rfind("\r\nCan not", 0) == 0) {
            EXPECT_EQ(console.substr(0, c.console.size()), c.console);
            EXPECT_EQ(console.find("ZEBU complete"), std::string::npos);
        } else {
            EXPECT_EQ(console, c.console);
        }
        for (const auto& [name, bytes] : c.after) {
            if (bytes.empty()) {
                EXPECT_FALSE(file_present(dir.file(name))) << name;
            } else {
                EXPECT_EQ(read_file(dir.file(name)), bytes) << name;
            }
        }
    }
}

// A compiled file with a free list of two nodes (6 -> 0), damaged in one field: the command
// that would place a text reports the damage, counts an error and leaves the file as it was.
TEST(Tablet_section, DamagedFilesStayAsTheyAre) {
    Temp_dir dir;
    Run_result run = compile(dir, section("TABLET AREA 0 0 3 3\nKEY SIZE 1 1\nFILE NEW D\n"
                                          "TAB CMD 1 1 AAAA\nTAB CMD 2 1 BBBB\nTAB CMD 3 1 CC\n"
                                          "TAB CMD 1 1\nTAB CMD 2 1\n"));
    ASSERT_EQ(without_banner(run.output), summary("no"));
    const std::string compiled = read_file(dir.file("D.TAB"));
    const std::size_t area = 62 + 36;
    ASSERT_EQ(compiled.substr(56, 4), le32(6)); // the free list head
    struct Case {
        const char* name;
        std::size_t at;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"used size beyond the file", 44, le32(1 << 29)},
        {"used size below 0", 44, le32(-2)},
        {"data area inside the header", 40, le32(10)},
        {"data area beyond the file", 40, le32(4000)},
        {"free list looping", area + 2, le32(6)}, // the node at 0 links back to 6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = compiled;
        damaged.replace(c.at, c.bytes.size(), c.bytes);
        write_file(dir.file("D.TAB"), damaged);
        run = compile(dir, section("FILE D\nTAB CMD 3 3 'a text of twenty bytes'\n"));
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(without_banner(run.output), "\r\ndamaged tablet file D.TAB\r\n" + summary("  1"));
        const std::string after = read_file(dir.file("D.TAB"));
        EXPECT_EQ(after.size(), damaged.size()); // not printed whole when it grew
        EXPECT_TRUE(after == damaged);
    }
}

TEST(Tablet_section, ExistingFilesAndHeaderWrites) {
    Temp_dir dir;
    compile(dir, section("TABLET AREA 0 0 3 3\nKEY SIZE 1 1\nFILE NEW E\nTAB CMD 1 1 ONE\n"));
    // FILE on an existing file takes the grid and the reals from it; TABLET AREA and SCREEN
    // after FILE reach it with the final header, the grid stays; the size line with /E.
    Run_result run = compile(dir,
                             section("FILE E\nTAB CMD 3 3 'NINE'\nSCREEN 1 1 2 2\n"
                                     "TABLET AREA 0 0 99 99\n"),
                             {"/E"});
    EXPECT_NE(run.output.find("\r\nTablet file data area size:    11\r\n\r\n\r\nEND\r\n"),
              std::string::npos)
        << run.output;
    auto tablet = decode_tablet(read_file(dir.file("E.TAB")));
    ASSERT_TRUE(tablet.has_value());
    EXPECT_EQ(tablet->reals, (std::array<float, 10>{0, 0, 99, 99, 1, 1, 2, 2, 1, 1}));
    EXPECT_EQ(tablet->columns, 3);
    const std::map<std::pair<int, int>, std::string> texts{{{1, 1}, "ONE"}, {{3, 3}, "NINE"}};
    EXPECT_EQ(tablet->texts, texts);

    // A FILE line closes the open file without a header write: KEY SIZE given after FILE NEW A
    // sizes B only.
    run = compile(dir, section("FILE NEW A\nKEY SIZE 2 2\nFILE NEW B\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    tablet = decode_tablet(read_file(dir.file("A.TAB")));
    ASSERT_TRUE(tablet.has_value());
    EXPECT_EQ(tablet->reals[8], 0.375F);
    EXPECT_EQ(tablet->columns, 32);
    tablet = decode_tablet(read_file(dir.file("B.TAB")));
    ASSERT_TRUE(tablet.has_value());
    EXPECT_EQ(tablet->reals[8], 2.0F);
    EXPECT_EQ(tablet->columns, 6);

    // The finish after an error writes the header: SCREEN before the unknown word is kept.
    compile(dir, section("FILE E\nSCREEN 5 5 5 5\nWHAT\n"));
    tablet = decode_tablet(read_file(dir.file("E.TAB")));
    ASSERT_TRUE(tablet.has_value());
    EXPECT_EQ(tablet->reals[4], 5.0F);
}

TEST(Tablet_section, DumpAndRoundTrip) {
    Temp_dir dir;
    // Keys given out of order are dumped row by row; codes, "#" and double quotes come back.
    const std::string definition =
        section("TABLET AREA 0 0 4 3\nKEY SIZE 1 1\nSCREEN 0 0 12.25 -1.5\nFILE NEW T\n"
                "TABLET CMD 2 3 'LAST'\nTABLET CMD 4 1 \"Say \"'\"hi\"'\"#13#\"\n"
                "TABLET CMD 1 1 'A ## B#200#'\nTABLET CMD 3 2 'removed'\nTABLET CMD 3 2\n"
                "DUMP T.DMP\n");
    Run_result run = compile(dir, definition);
    EXPECT_EQ(without_banner(run.output), summary("no"));
    const std::string dump = read_file(dir.file("T.DMP"));
    EXPECT_EQ(dump, crlf("BEGIN TABLET\n\n"
                         "TABLET AREA    0.000   0.000   4.000   3.000\n"
                         "SCREEN    0.000   0.000  12.250  -1.500\n"
                         "KEY SIZE    1.000   1.000\n"
                         "FILE NEW NEW.TAB\n\n"
                         "TABLET CMD     1    1 \"A ## B#200#\"\n"
                         "TABLET CMD     4    1 \"Say \"'\"'\"hi\"'\"'\"#13#\"\n"
                         "TABLET CMD     2    3 \"LAST\"\n"
                         "\nEND TABLET\n\nEND\n"));
    // The dump rebuilds the texts; with blocks in another order (each key its own block,
    // written row by row), and without the space the removed text took.
    run = run_zebu({"T.DMP"}, dir.path().string());
    EXPECT_EQ(without_banner(run.output), summary("no"));
    const auto original = decode_tablet(read_file(dir.file("T.TAB")));
    const auto rebuilt = decode_tablet(read_file(dir.file("NEW.TAB")));
    ASSERT_TRUE(original.has_value());
    ASSERT_TRUE(rebuilt.has_value());
    EXPECT_EQ(rebuilt->texts, original->texts);
    EXPECT_EQ(rebuilt->reals, original->reals);
    EXPECT_EQ(rebuilt->texts.at({4, 1}), "Say \"hi\"\r");

    // Keys defined row by row with texts of their own recompile to the same bytes, also a text
    // long enough to go over continuation lines.
    const std::string long_text(1500, 'x');
    const std::string part = " '" + long_text.substr(0, 500) + "'";
    const std::string parts = part + " \\\n" + part + " \\\n" + part + "\n";
    run = compile(dir, section("TABLET AREA 0 0 2 2\nKEY SIZE 1 1\nFILE NEW R\n"
                               "TAB CMD 1 1 'A#9#'\nTAB CMD 2 1 short\nTAB CMD 1 2 ''\n"
                               "TAB CMD 2 2 \\\n" +
                               parts + "DUMP R.DMP\n"));
    EXPECT_EQ(without_banner(run.output),
              "\r\ntext too long at line number    11\r\n" + summary("  1")); // 1500 > 1000
    // 666 bytes, half of them written as codes: 1332 characters in the dump.
    std::string coded;
    for (int i = 0; i < 333; ++i) {
        coded += "#1A";
    }
    run = compile(dir, section("TABLET AREA 0 0 2 2\nKEY SIZE 1 1\nFILE NEW R\n"
                               "TAB CMD 1 1 'A#9#'\nTAB CMD 2 1 short\nTAB CMD 1 2 \\\n '" +
                               coded.substr(0, 498) + "' \\\n'" + coded.substr(498) +
                               "'\nTAB CMD 2 2 '" + long_text.substr(0, 400) + "' \\\n '" +
                               long_text.substr(0, 590) + "'\nDUMP R.DMP\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    const std::string long_dump = read_file(dir.file("R.DMP"));
    EXPECT_NE(long_dump.find("\"\\\r\n\""), std::string::npos); // a continuation line
    run = run_zebu({"R.DMP"}, dir.path().string());
    EXPECT_EQ(without_banner(run.output), summary("no"));
    EXPECT_EQ(read_file(dir.file("NEW.TAB")), read_file(dir.file("R.TAB")));
    const auto tablet = decode_tablet(read_file(dir.file("NEW.TAB")));
    ASSERT_TRUE(tablet.has_value());
    EXPECT_EQ(tablet->texts.at({2, 2}), std::string(990, 'x'));
    std::string ones;
    for (int i = 0; i < 333; ++i) {
        ones += std::string("\x01") + "A";
    }
    EXPECT_EQ(tablet->texts.at({1, 2}), ones);

    // Reals that do not read back within their 8 columns with 3 decimals: fewer decimals, or
    // written whole after a blank.
    run = compile(dir, section("TABLET AREA -1234.5678 0 99999.5 2\nKEY SIZE 10000 1\n"
                               "FILE NEW W\nDUMP W.DMP\n"));
    EXPECT_EQ(without_banner(run.output), summary("no"));
    EXPECT_NE(read_file(dir.file("W.DMP"))
                  .find("\r\nTABLET AREA  -1234.5677   0.000 99999.5   2.000\r\n"
                        "SCREEN    0.000   0.000   6.000   4.500\r\n"
                        "KEY SIZE    10000   1.000\r\n"),
              std::string::npos);

    // No file open: only the frame's end; an empty grid: the fixed lines only.
    compile(dir, section("DUMP NONE.DMP\nFILE NEW EMPTY\nDUMP EMPTY.DMP\n"));
    EXPECT_EQ(read_file(dir.file("NONE.DMP")), crlf("\nEND\n"));
    const std::string empty = read_file(dir.file("EMPTY.DMP"));
    const std::string tail =
        crlf("KEY SIZE    0.375   0.375\nFILE NEW NEW.TAB\n\n\nEND TABLET\n\nEND\n");
    ASSERT_GT(empty.size(), tail.size());
    EXPECT_EQ(empty.substr(empty.size() - tail.size()), tail);
}

// The header reals of a dump read back as the same numbers: one that fills its 8 columns is
// written after a blank.
TEST(Tablet_section, DumpedHeaderRealsReadBack) {
    struct Case {
        std::string header;      // definition lines before FILE NEW
        std::string dump_header; // the dump's lines TABLET AREA, SCREEN and KEY SIZE
    };
    const std::vector<Case> cases = {
        {"SCREEN 0 0 1023 767\n",
         "TABLET AREA    0.000   0.000  12.000  12.000\nSCREEN    0.000   0.000 1023.000 767.000\n"
         "KEY SIZE    0.375   0.375\n"},
        {"TABLET AREA -100 -999.5 9999.5 2\nKEY SIZE 1000 1000\n",
         "TABLET AREA  -100.000 -999.500 9999.500   2.000\nSCREEN    0.000   0.000   6.000   "
         "4.500\nKEY SIZE  1000.000 1000.000\n"},
        // Not 3 decimals where they would read back as another number.
        {"TABLET AREA 0.3335 1e-5 123456.789 2\nKEY SIZE 10000 0.5\n",
         "TABLET AREA   0.3335 0.00001 123456.79   2.000\nSCREEN    0.000   0.000   6.000   "
         "4.500\nKEY SIZE    10000   0.500\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        Temp_dir dir;
        Run_result run =
            compile(dir, section(c.header + "FILE NEW T\nTAB CMD 1 1 A\nDUMP T.DMP\n"));
        EXPECT_EQ(without_banner(run.output), summary("no"));
        const std::string dump = read_file(dir.file("T.DMP"));
        EXPECT_NE(dump.find(crlf("\n" + c.dump_header)), std::string::npos) << dump;
        run = run_zebu({"T.DMP"}, dir.path().string());
        EXPECT_EQ(without_banner(run.output), summary("no"));
        EXPECT_TRUE(read_file(dir.file("NEW.TAB")) == read_file(dir.file("T.TAB")));
    }
}

} // namespace

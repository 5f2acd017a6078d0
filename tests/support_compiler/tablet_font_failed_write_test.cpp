// What a failed write does to the TABLET and TFONT sections: each write of a run is failed in
// turn (once, and from then on as a full disk), from no support file and from an older one.
// The failure is reported with the file's name and counts as an error, and the tablet or font
// file is as it was before the run; a dump cut short is a clean beginning.
#include "support_file_decoders.hpp"
#include "test_support.hpp"

#include <bit>
#include <filesystem>
#include <gtest/gtest.h>

using namespace zebu_test;

namespace {

using Texts = std::map<std::pair<int, int>, std::string>;

const std::vector<std::string> arguments{"X"};

class Tablet_font_failed_write : public ::testing::Test {
  protected:
    Temp_dir dir;
    In_folder inside{dir.path()};
};

struct Key_command {
    int column;
    int row;
    std::string text; // as stored; empty removes
};

// The commands, and the texts after each of them (states[0]: none).
const std::vector<Key_command> commands = {
    {1, 1, "LINE"},  {2, 1, "LINE"}, {3, 3, "ARC"},    {1, 1, "CIRCLE"},
    {4, 4, "ERASE"}, {3, 3, ""},     {4, 3, "LINE\r"}, {2, 1, "CIRCLE"},
};

// With DUP 1: (2, 1) shares the block of (1, 1); CIRCLE on (1, 1) changes both; the last
// command finds its own block and changes nothing.
std::vector<Texts> key_states() {
    const Texts two_lines{{{1, 1}, "LINE"}, {{2, 1}, "LINE"}};
    const Texts circles{{{1, 1}, "CIRCLE"}, {{2, 1}, "CIRCLE"}, {{3, 3}, "ARC"}};
    Texts erase = circles;
    erase[{4, 4}] = "ERASE";
    Texts removed = erase;
    removed.erase({3, 3});
    Texts last = removed;
    last[{4, 3}] = "LINE\r";
    Texts arc = two_lines;
    arc[{3, 3}] = "ARC";
    return {Texts{}, Texts{{{1, 1}, "LINE"}}, two_lines, arc, circles, erase, removed, last, last};
}

TEST_F(Tablet_font_failed_write, TabletFileIsAsBeforeOrComplete) {
    const std::string start = "BEGIN TABLET\nTABLET AREA 0 0 4 4\nKEY SIZE 1 1\nFILE NEW T\n";
    write_file("X.DEF", crlf(start + "TAB CMD 2 2 OLD\nEND TABLET\nEND\n"));
    ASSERT_EQ(run_in_process(arguments).faults_hit, 0);
    const std::string older = read_file("T.TAB");
    std::string lines;
    for (const Key_command& c : commands) {
        const std::string text = c.text == "LINE\r" ? "LINE#13#" : c.text;
        lines += "TAB CMD " + std::to_string(c.column) + " " + std::to_string(c.row) +
                 (text.empty() ? "" : " '" + text + "'") + "\n";
    }
    write_file("X.DEF", crlf(start + "DUP 1\n" + lines + "END TABLET\nEND\n"));
    sweep_as_before(arguments, "T.TAB", older, 2);
    ASSERT_EQ(run_in_process(arguments).faults_hit, 0);
    const auto clean = decode_tablet(read_file("T.TAB"));
    ASSERT_TRUE(clean.has_value());
    EXPECT_EQ(clean->texts, key_states().back());
}

// A part file with a few glyphs, as in the font tests: records 1 and 2 hold the fields.
std::string small_part_file() {
    auto f32 = [](float v) {
        return le32(static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(v)));
    };
    std::string index =
        le16(0) + le16(2) + std::string(12, '\0') + le16(0) + le16(6) + std::string(12, '\0');
    std::string data;
    for (const int layer : {65, 66, 67}) {
        index += le16(2) + le32(static_cast<std::int32_t>(data.size())) + le16(layer) +
                 std::string(8, '\0');
        data += std::string(6, '\0') + le16(24) + f32(0) + f32(0) + f32(0) + f32(0.5F) + f32(0.5F) +
                f32(0);
    }
    return index + data;
}

TEST_F(Tablet_font_failed_write, FontFileIsAsBeforeOrComplete) {
    write_file("P.PRT", small_part_file());
    write_file("X.DEF", crlf("BEGIN TFONT\nFILE NEW F\nPART P.PRT\nEND TFONT\nEND\n"));
    ASSERT_EQ(run_in_process(arguments).faults_hit, 0);
    const std::string older = read_file("F.TAB");
    write_file("X.DEF", crlf("BEGIN TFONT\nFILE F\nPART P.PRT\nPART P.PRT\nEND TFONT\nEND\n"));
    sweep_as_before(arguments, "F.TAB", older, 2);
    ASSERT_EQ(run_in_process(arguments).faults_hit, 0);
    EXPECT_TRUE(decode_font(read_file("F.TAB")).has_value());
}

TEST_F(Tablet_font_failed_write, DumpsKeepACleanBeginning) {
    write_file("P.PRT", small_part_file());
    write_file("X.DEF", crlf("BEGIN TABLET\nTABLET AREA 0 0 2 2\nKEY SIZE 1 1\nFILE NEW T\n"
                             "TAB CMD 1 1 A\nTAB CMD 2 2 B\nDUMP T.DMP\nEND TABLET\n"
                             "BEGIN TFONT\nFILE NEW F\nPART P.PRT\nDUMP F.DMP\nEND TFONT\nEND\n"));
    ASSERT_EQ(run_in_process(arguments).faults_hit, 0);
    const std::map<std::string, std::string> supports{{"T.TAB", read_file("T.TAB")},
                                                      {"F.TAB", read_file("F.TAB")}};
    const std::map<std::string, std::string> dumps{{"T.DMP", read_file("T.DMP")},
                                                   {"F.DMP", read_file("F.DMP")}};
    int dump_failures = 0;
    const Start_files start{{"T.TAB", {}}, {"F.TAB", {}}, {"T.DMP", {}}, {"F.DMP", {}}};
    sweep_faults_from(
        start, arguments, Fault_call::write, Fault_mode::once, [&](int at, const Zebu_run& run) {
            SCOPED_TRACE("failed write " + std::to_string(at));
            for (const auto& [name, full] : supports) {
                if (run.console.find("error writing file " + name) != std::string::npos) {
                    expect_as_before(run.console, name, {});
                } else if (file_present(name)) {
                    EXPECT_EQ(read_file(name), full) << name;
                }
            }
            for (const auto& [name, full] : dumps) {
                if (run.console.find("error writing file " + name) == std::string::npos) {
                    continue;
                }
                ++dump_failures;
                const std::string written = read_file(name);
                EXPECT_LT(written.size(), full.size());
                EXPECT_EQ(full.substr(0, written.size()), written);
                expect_reported(run.console, name);
                // The section's support file holds its commands before the dump.
                const std::string support = name == "T.DMP" ? "T.TAB" : "F.TAB";
                EXPECT_EQ(read_file(support), supports.at(support));
            }
        });
    EXPECT_EQ(dump_failures, 2); // each dump is written back once, at its close
}

} // namespace

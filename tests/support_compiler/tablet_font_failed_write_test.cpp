// What a failed write does to the TABLET and TFONT sections: each write of a run is failed in
// turn (once, and from then on as a full disk). The failure is reported with the file's name
// and counts as an error; the tablet file stays a valid tablet file holding the texts up to
// the last complete TABLET CMD (the keys of the interrupted one with their old text, the new
// one, or none), and a font file is either the complete font or not marked as a font.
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

// The last state k that the texts show, allowing the keys that command k + 1 changes to hold
// their text of state k, of state k + 1, or none; -1 when no state fits.
int consistent_state(const Texts& texts, const std::vector<Texts>& states) {
    for (int k = static_cast<int>(states.size()) - 1; k >= 0; --k) {
        const Texts& before = states[k];
        const Texts* after = k + 1 < static_cast<int>(states.size()) ? &states[k + 1] : nullptr;
        std::set<std::pair<int, int>> keys;
        for (const Texts* t : {&before, after, &texts}) {
            if (t != nullptr) {
                for (const auto& entry : *t) {
                    keys.insert(entry.first);
                }
            }
        }
        auto text_of = [](const Texts& t, const std::pair<int, int>& key) {
            const auto it = t.find(key);
            return it == t.end() ? std::string() : it->second;
        };
        bool fits = true;
        for (const auto& key : keys) {
            const std::string now = text_of(texts, key);
            const std::string was = text_of(before, key);
            if (now == was) {
                continue;
            }
            const bool changing = after != nullptr && text_of(*after, key) != was;
            if (!changing || (!now.empty() && now != text_of(*after, key))) {
                fits = false;
                break;
            }
        }
        if (fits) {
            return k;
        }
    }
    return -1;
}

TEST_F(Tablet_font_failed_write, TabletFileKeepsEveryCompleteKey) {
    std::string lines;
    for (const Key_command& c : commands) {
        const std::string text = c.text == "LINE\r" ? "LINE#13#" : c.text;
        lines += "TAB CMD " + std::to_string(c.column) + " " + std::to_string(c.row) +
                 (text.empty() ? "" : " '" + text + "'") + "\n";
    }
    write_file("X.DEF", crlf("BEGIN TABLET\nTABLET AREA 0 0 4 4\nKEY SIZE 1 1\nFILE NEW T\n"
                             "DUP 1\n" +
                             lines + "END TABLET\nEND\n"));
    const std::vector<Texts> states = key_states();
    ASSERT_EQ(run_in_process(arguments).faults_hit, 0);
    const auto clean = decode_tablet(read_file("T.TAB"));
    ASSERT_TRUE(clean.has_value());
    ASSERT_EQ(clean->texts, states.back());
    for (const Fault_mode mode : {Fault_mode::once, Fault_mode::persistent}) {
        int last_state = 0;
        bool decoded_any = false;
        const int runs =
            sweep_faults(arguments, Fault_call::write, mode, [&](int at, const Zebu_run& run) {
                SCOPED_TRACE("failed write " + std::to_string(at));
                expect_reported(run.console, "T.TAB");
                const auto tablet = decode_tablet(read_file("T.TAB"));
                // Until FILE NEW has written the key table and the header, the file is not
                // yet a tablet file.
                if (!tablet.has_value()) {
                    EXPECT_FALSE(decoded_any);
                    return;
                }
                decoded_any = true;
                const int state = consistent_state(tablet->texts, states);
                EXPECT_GE(state, last_state);
                last_state = std::max(last_state, state);
            });
        EXPECT_GT(runs, static_cast<int>(commands.size()));
        EXPECT_EQ(last_state, static_cast<int>(commands.size())); // the final header loses nothing
    }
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

TEST_F(Tablet_font_failed_write, FontFileIsWholeOrNotMarked) {
    write_file("P.PRT", small_part_file());
    write_file("X.DEF", crlf("BEGIN TFONT\nFILE NEW F\nPART P.PRT\nPART P.PRT\nEND TFONT\nEND\n"));
    ASSERT_EQ(run_in_process(arguments).faults_hit, 0);
    const std::string font = read_file("F.TAB");
    ASSERT_TRUE(decode_font(font).has_value());
    for (const Fault_mode mode : {Fault_mode::once, Fault_mode::persistent}) {
        const int runs =
            sweep_faults(arguments, Fault_call::write, mode, [&](int at, const Zebu_run& run) {
                SCOPED_TRACE("failed write " + std::to_string(at));
                expect_reported(run.console, "F.TAB");
                const std::string written = read_file("F.TAB");
                // The mark is cleared first and written last: a font interrupted anywhere is
                // not marked as one; when the clearing write fails, the earlier PART's font
                // is left whole.
                if (written == font) {
                    return;
                }
                EXPECT_TRUE(written.size() < 2 || i16_at(written, 0) != 100) << written.size();
                EXPECT_FALSE(decode_font(written).has_value());
            });
        EXPECT_GT(runs, 4);
    }
}

TEST_F(Tablet_font_failed_write, DumpsKeepACleanBeginning) {
    write_file("P.PRT", small_part_file());
    write_file("X.DEF", crlf("BEGIN TABLET\nTABLET AREA 0 0 2 2\nKEY SIZE 1 1\nFILE NEW T\n"
                             "TAB CMD 1 1 A\nTAB CMD 2 2 B\nDUMP T.DMP\nEND TABLET\n"
                             "BEGIN TFONT\nFILE NEW F\nPART P.PRT\nDUMP F.DMP\nEND TFONT\nEND\n"));
    ASSERT_EQ(run_in_process(arguments).faults_hit, 0);
    const std::string tablet = read_file("T.TAB");
    const std::string font = read_file("F.TAB");
    const std::map<std::string, std::string> dumps{{"T.DMP", read_file("T.DMP")},
                                                   {"F.DMP", read_file("F.DMP")}};
    int dump_failures = 0;
    sweep_faults(arguments, Fault_call::write, Fault_mode::once, [&](int at, const Zebu_run& run) {
        SCOPED_TRACE("failed write " + std::to_string(at));
        if (read_file("T.TAB") != tablet ||
            (file_present("F.TAB") && read_file("F.TAB") != font && file_present("F.DMP"))) {
            return; // a support file write failed: covered above
        }
        for (const auto& [name, full] : dumps) {
            if (!file_present(name) || read_file(name) == full) {
                continue;
            }
            ++dump_failures;
            const std::string written = read_file(name);
            EXPECT_LT(written.size(), full.size());
            EXPECT_EQ(full.substr(0, written.size()), written);
            expect_reported(run.console, name);
        }
        std::filesystem::remove("T.DMP");
        std::filesystem::remove("F.DMP");
    });
    EXPECT_GT(dump_failures, 5);
}

} // namespace

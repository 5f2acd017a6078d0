// What a full disk does to the SCREEN section: every write of a run with windows, boxes and
// menu images (imported, replaced and exported by a dump) is failed in turn, once and for good.
// A failed write is reported with the file's name, counts as an error, and leaves a menu file
// that decodes and shows the commands up to the last complete one; the command that was cut
// short at most left the record it changes without its text or image.
#include "support_file_decoders.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

using namespace zebu_test;

namespace {

const std::vector<std::string> commands = {
    "WINDOW ALPHA 1 1 2 3 4 5 6 7 8",
    "WINDOW GRAPHICS 2 10 20 30 40 5 6 7",
    "MENU ICN 2 A.ICN",
    "MENU ICN 3 B.ICN",
    "MENU CMD 2 0 0 10 10 'one'",
    "MENU CMD 3 0 0 10 10 'two'",
    "MENU CMD 2 1 1 11 11 'uno'", // replaces the first box, reusing its block
    "MENU CMD 3 0 0 10 10 'a longer text for box two'",
    "MENU ICN 2 B.ICN", // replaces the first image
    "MENU ACTIVE 2 3",
};

std::string definition(std::size_t count, bool dump) {
    std::string text = "BEGIN SCREEN\nMAX IMAGE 8\nMAX MENU 6\nFILE NEW M\n";
    for (std::size_t i = 0; i < count; ++i) {
        text += commands[i] + "\n";
    }
    if (dump) {
        text += "DUMP D.DEF IMG\n";
    }
    return text + "END SCREEN\nEND\n";
}

std::string image(char fill, std::size_t size) {
    std::string bytes("\x01\x00\x02\x00\x03\x00\x04\x00", 8);
    for (std::size_t i = 0; i < size; ++i) {
        bytes += static_cast<char>(fill + static_cast<char>(i % 7));
    }
    return bytes;
}

// The record line without its block.
std::string without_block(const std::string& line) {
    const std::size_t colon = line.find(" : ");
    return colon == std::string::npos ? line : line.substr(0, colon) + " : none";
}

// The number of complete commands the contents show (a snapshot index), or -1.
int matching_snapshot(const std::vector<std::string>& contents,
                      const std::vector<std::vector<std::string>>& snapshots) {
    for (std::size_t k = 0; k < snapshots.size(); ++k) {
        const std::vector<std::string>& done = snapshots[k];
        if (contents == done) {
            return static_cast<int>(k);
        }
        if (contents.size() != done.size()) {
            continue;
        }
        int differing = 0;
        bool emptied = true;
        for (std::size_t i = 0; i < contents.size(); ++i) {
            if (contents[i] == done[i]) {
                continue;
            }
            ++differing;
            const bool next_emptied = k + 1 < snapshots.size() && i < snapshots[k + 1].size() &&
                                      contents[i] == without_block(snapshots[k + 1][i]);
            emptied = emptied && contents[i].ends_with(" : none") &&
                      (contents[i] == without_block(done[i]) || next_emptied);
        }
        if (differing == 1 && emptied) {
            return static_cast<int>(k);
        }
    }
    return -1;
}

TEST(Screen_full_disk, MenuFileKeepsEveryCompleteCommand) {
    Temp_dir dir;
    In_folder inside{dir.path()};
    write_file("A.ICN", image('a', 9000));
    write_file("B.ICN", image('b', 300));

    // The contents after each number of complete commands.
    std::vector<std::vector<std::string>> snapshots;
    for (std::size_t count = 0; count <= commands.size(); ++count) {
        write_file("X.DEF", crlf(definition(count, false)));
        ASSERT_EQ(run_in_process({"X"}).faults_hit, 0);
        const auto menu = decode_menu(read_file("M.MNU"));
        ASSERT_TRUE(menu.has_value());
        snapshots.push_back(menu_contents(*menu));
    }
    write_file("X.DEF", crlf(definition(commands.size(), true)));
    ASSERT_EQ(run_in_process({"X"}).faults_hit, 0);
    const std::string full_dump = read_file("D.DEF");
    const std::string full_image = read_file("IMG2.ICN");
    ASSERT_EQ(full_image, image('b', 300));

    const int last = static_cast<int>(commands.size());
    for (const Fault_mode mode : {Fault_mode::once, Fault_mode::persistent}) {
        SCOPED_TRACE(mode == Fault_mode::once ? "once" : "persistent");
        int last_done = -1;
        int dump_failures = 0;
        const int runs =
            sweep_faults({"X"}, Fault_call::write, mode, [&](int at, const Zebu_run& run) {
                SCOPED_TRACE("failed write " + std::to_string(at));
                EXPECT_NE(run.console.find("ZEBU complete,   1 errors detected"), std::string::npos)
                    << run.console;
                const auto menu = decode_menu(read_file("M.MNU"));
                if (!menu.has_value()) {
                    // Only before FILE NEW has written the tables and the header.
                    EXPECT_EQ(last_done, -1);
                    EXPECT_NE(run.console.find("\r\nerror writing file M.MNU\r\n"),
                              std::string::npos)
                        << run.console;
                    return;
                }
                const int done = matching_snapshot(menu_contents(*menu), snapshots);
                ASSERT_GE(done, 0);
                EXPECT_GE(done, last_done);
                last_done = done;
                const bool in_image =
                    run.console.find("error writing file IMG") != std::string::npos;
                if (!in_image &&
                    run.console.find("error writing file D.DEF") == std::string::npos) {
                    EXPECT_NE(run.console.find("\r\nerror writing file M.MNU\r\n"),
                              std::string::npos)
                        << run.console;
                    return;
                }
                // A write of the dump or of an exported image failed: the menu file is
                // complete (with a full disk its final header is not written, and it need not
                // be), the dump a clean beginning of the full one.
                ++dump_failures;
                EXPECT_EQ(done, last);
                std::string dump = read_file("D.DEF");
                const std::string closing = "\r\nEND SCREEN\r\n\r\nEND\r\n";
                if (full_dump.compare(0, dump.size(), dump) != 0) {
                    // A failed image write: the dump is closed as a definition file after
                    // the image's line.
                    EXPECT_TRUE(in_image) << run.console;
                    ASSERT_GT(dump.size(), closing.size());
                    EXPECT_EQ(dump.substr(dump.size() - closing.size()), closing);
                    dump.resize(dump.size() - closing.size());
                }
                // Both groups hold B.ICN now; an image file cut short is a beginning of it.
                std::size_t exported_bytes = 0;
                for (const char* name : {"IMG2.ICN", "IMG3.ICN"}) {
                    const std::string exported = read_file(name);
                    EXPECT_EQ(full_image.substr(0, exported.size()), exported) << name;
                    exported_bytes += exported.size();
                }
                if (in_image) {
                    EXPECT_LT(exported_bytes, 2 * full_image.size());
                }
                EXPECT_EQ(full_dump.substr(0, dump.size()), dump);
            });
        EXPECT_GT(runs, 20);
        EXPECT_GT(dump_failures, 3);
        EXPECT_EQ(last_done, last); // a failed final header loses no command
    }
}

} // namespace

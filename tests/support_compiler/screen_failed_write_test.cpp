// What a full disk does to the SCREEN section: every write of a run with windows, boxes and
// menu images (imported, replaced and exported by a dump) is failed in turn, once and for good,
// from no menu file and from an older one. A failed write of the menu file is reported with
// its name, counts as an error, and leaves the file as it was before the run; a failed write
// of the dump or of an exported image leaves the menu file with every command before the dump,
// and the dump and images cut short as clean beginnings.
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

TEST(Screen_full_disk, MenuFileIsAsBeforeOrComplete) {
    Temp_dir dir;
    In_folder inside{dir.path()};
    write_file("A.ICN", image('a', 9000));
    write_file("B.ICN", image('b', 300));

    write_file("X.DEF", crlf(definition(1, false)));
    ASSERT_EQ(run_in_process({"X"}).faults_hit, 0);
    const std::string older = read_file("M.MNU");
    write_file("X.DEF", crlf(definition(commands.size(), false)));
    ASSERT_EQ(run_in_process({"X"}).faults_hit, 0);
    const std::string full_menu = read_file("M.MNU");
    const auto menu = decode_menu(full_menu);
    ASSERT_TRUE(menu.has_value());
    EXPECT_NE(menu_contents(*menu), menu_contents(*decode_menu(older)));
    write_file("X.DEF", crlf(definition(commands.size(), true)));
    ASSERT_EQ(run_in_process({"X"}).faults_hit, 0);
    ASSERT_EQ(read_file("M.MNU"), full_menu);
    const std::string full_dump = read_file("D.DEF");
    const std::string full_image = read_file("IMG2.ICN");
    ASSERT_EQ(full_image, image('b', 300));

    for (const std::optional<std::string>& before :
         {std::optional<std::string>{}, std::optional<std::string>{older}}) {
        for (const Fault_mode mode : {Fault_mode::once, Fault_mode::persistent}) {
            SCOPED_TRACE(mode == Fault_mode::once ? "once" : "persistent");
            SCOPED_TRACE(before.has_value() ? "older file" : "no file");
            int dump_failures = 0;
            const Start_files start{
                {"M.MNU", before}, {"D.DEF", {}}, {"IMG2.ICN", {}}, {"IMG3.ICN", {}}};
            const int runs = sweep_faults_from(
                start, {"X"}, Fault_call::write, mode, [&](int at, const Zebu_run& run) {
                    SCOPED_TRACE("failed write " + std::to_string(at));
                    // With a full disk the menu file's close fails after a failed dump too.
                    if (run.console.find("error writing file M.MNU") != std::string::npos) {
                        expect_as_before(run.console, "M.MNU", before);
                    } else {
                        EXPECT_EQ(read_file("M.MNU"), full_menu);
                    }
                    if (run.console.find("error writing file IMG") == std::string::npos &&
                        run.console.find("error writing file D.DEF") == std::string::npos) {
                        return;
                    }
                    // A write of the dump or of an exported image failed.
                    ++dump_failures;
                    EXPECT_NE(run.console.find("ZEBU complete,   1 errors detected"),
                              std::string::npos)
                        << run.console;
                    const bool in_image =
                        run.console.find("error writing file IMG") != std::string::npos;
                    if (!in_image) {
                        expect_reported(run.console, "D.DEF");
                    }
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
                    EXPECT_EQ(files_worked_on(), std::vector<std::string>{});
                });
            // The menu file's write-backs and rename, the dump's and each image's writes.
            EXPECT_GE(runs, 5);
            EXPECT_GE(dump_failures, 3);
        }
    }
}

} // namespace

// What a full disk does to the MOD and HELP sections: each write of a run is failed in turn
// (once, and from there on), and every run reports the file, counts the error and leaves a
// file that holds the groups or entries up to the last complete one.
#include "support_file_decoders.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

using namespace zebu_test;

namespace {

const std::vector<std::string> arguments{"X"};

class Full_disk_sections : public ::testing::Test {
  protected:
    Temp_dir dir;
    In_folder inside{dir.path()};

    static void define(const std::string& definition) { write_file("X.DEF", crlf(definition)); }
};

TEST_F(Full_disk_sections, ModifierFileKeepsEveryCompleteGroup) {
    std::string lines;
    for (int index = 1; index <= 6; ++index) {
        const std::string n = std::to_string(index);
        lines += "MOD " + n + " NUM" + n + " N ON " + n + ".5 1 2\nMOD " + n + " TXT" + n +
                 " Q OFF 'text " + n + "' 0 1\n";
    }
    define("BEGIN MOD\nFILE NEW F\n" + lines + "END MOD\nEND\n");
    ASSERT_EQ(run_in_process(arguments).faults_hit, 0);
    const auto reference = decode_modifiers(read_file("F.MOD"));
    ASSERT_TRUE(reference.has_value());
    ASSERT_EQ(reference->size(), 12U);
    for (const Fault_mode mode : {Fault_mode::once, Fault_mode::persistent}) {
        int last_prefix = 0;
        bool decoded_any = false;
        const int runs =
            sweep_faults(arguments, Fault_call::write, mode, [&](int at, const Zebu_run& run) {
                SCOPED_TRACE("failed write " + std::to_string(at));
                expect_reported(run.console, "F.MOD");
                // Until FILE NEW has written its table and header the file is not yet one.
                const auto words = decode_modifiers(read_file("F.MOD"));
                if (!words.has_value()) {
                    EXPECT_FALSE(decoded_any);
                    return;
                }
                decoded_any = true;
                const int prefix = complete_prefix(*words, *reference, "", false);
                ASSERT_EQ(prefix, static_cast<int>(words->size()));
                EXPECT_EQ(prefix % 2, 0); // whole groups only
                EXPECT_GE(prefix, last_prefix);
                last_prefix = prefix;
            });
        EXPECT_GT(runs, 12);
        EXPECT_EQ(last_prefix, 10); // the last write is the index entry of the last group
    }
}

TEST_F(Full_disk_sections, HelpFileKeepsEveryCompleteEntry) {
    define("BEGIN MOD\nFILE NEW M\nMOD 1 A N\nMOD 1 B N\nEND MOD\nEND\n");
    ASSERT_EQ(run_in_process(arguments).faults_hit, 0);
    define("BEGIN HELP\nFILE NEW H\nFILE MODIFIERS M.MOD\nHELP 1 2\nFirst topic\nline two\n@\n"
           "VNP 10 1\nCommand ten\n@\nMODINDEX 1 2\nMODIFIERS ANY A B\nWith A or B\n@\n"
           "GETDATA 1\nFirst request\n@\nGETDATA 2 1\n@\nVNP 20\nCommand twenty\n@\n"
           "MODINDEX 1\nMODIFIERS EXACT B\n@\nHELP 2\nSecond topic\n@\nEND HELP\nEND\n");
    ASSERT_EQ(run_in_process(arguments).faults_hit, 0);
    const auto reference = decode_help(read_file("H.HLP"));
    ASSERT_TRUE(reference.has_value());
    ASSERT_EQ(reference->size(), 8U);
    for (const Fault_mode mode : {Fault_mode::once, Fault_mode::persistent}) {
        int last_prefix = 0;
        bool decoded_any = false;
        const int runs =
            sweep_faults(arguments, Fault_call::write, mode, [&](int at, const Zebu_run& run) {
                SCOPED_TRACE("failed write " + std::to_string(at));
                expect_reported(run.console, "H.HLP");
                // Until the header is written the file holds at most its format mark.
                const auto entries = decode_help(read_file("H.HLP"));
                if (!entries.has_value()) {
                    EXPECT_FALSE(decoded_any);
                    EXPECT_LE(read_file("H.HLP").size(), 2U);
                    return;
                }
                decoded_any = true;
                const int prefix = complete_prefix(*entries, *reference, "", false);
                ASSERT_EQ(prefix, static_cast<int>(entries->size()));
                EXPECT_GE(prefix, last_prefix);
                last_prefix = prefix;
            });
        EXPECT_GT(runs, 8 * 3);
        EXPECT_EQ(last_prefix, 7); // the last write links the last entry
    }
}

} // namespace

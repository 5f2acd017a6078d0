// What a full disk does to the MOD and HELP sections: each write of a run is failed in turn
// (once, and from there on), from no support file and from an older one, and every run
// reports the file, counts the error and leaves the file as it was before the run.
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

TEST_F(Full_disk_sections, ModifierFileIsAsBeforeOrComplete) {
    define("BEGIN MOD\nFILE NEW F\nMOD 3 OLD N\nEND MOD\nEND\n");
    ASSERT_EQ(run_in_process(arguments).faults_hit, 0);
    const std::string older = read_file("F.MOD");
    std::string lines;
    for (int index = 1; index <= 6; ++index) {
        const std::string n = std::to_string(index);
        lines += "MOD " + n + " NUM" + n + " N ON " + n + ".5 1 2\nMOD " + n + " TXT" + n +
                 " Q OFF 'text " + n + "' 0 1\n";
    }
    define("BEGIN MOD\nFILE NEW F\n" + lines + "END MOD\nEND\n");
    sweep_as_before(arguments, "F.MOD", older, 2);
    ASSERT_EQ(run_in_process(arguments).faults_hit, 0);
    const auto words = decode_modifiers(read_file("F.MOD"));
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(words->size(), 12U);
}

TEST_F(Full_disk_sections, HelpFileIsAsBeforeOrComplete) {
    define("BEGIN MOD\nFILE NEW M\nMOD 1 A N\nMOD 1 B N\nEND MOD\nEND\n");
    ASSERT_EQ(run_in_process(arguments).faults_hit, 0);
    define("BEGIN HELP\nFILE NEW H\nHELP 5\nAn older topic\n@\nEND HELP\nEND\n");
    ASSERT_EQ(run_in_process(arguments).faults_hit, 0);
    const std::string older = read_file("H.HLP");
    // The modifier file the help section reads is not changed by any of the runs.
    const std::string modifiers = read_file("M.MOD");
    define("BEGIN HELP\nFILE NEW H\nFILE MODIFIERS M.MOD\nHELP 1 2\nFirst topic\nline two\n@\n"
           "VNP 10 1\nCommand ten\n@\nMODINDEX 1 2\nMODIFIERS ANY A B\nWith A or B\n@\n"
           "GETDATA 1\nFirst request\n@\nGETDATA 2 1\n@\nVNP 20\nCommand twenty\n@\n"
           "MODINDEX 1\nMODIFIERS EXACT B\n@\nHELP 2\nSecond topic\n@\nEND HELP\nEND\n");
    sweep_as_before(arguments, "H.HLP", older, 2);
    EXPECT_EQ(read_file("M.MOD"), modifiers);
    ASSERT_EQ(run_in_process(arguments).faults_hit, 0);
    const auto entries = decode_help(read_file("H.HLP"));
    ASSERT_TRUE(entries.has_value());
    EXPECT_EQ(entries->size(), 8U);
}

} // namespace

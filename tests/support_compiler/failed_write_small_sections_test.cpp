// What a failed write does to the KEYMACRO, STRINGMACRO, CONFIG, DDIF and GCP sections: each
// write of a run is failed in turn (once, and from then on as a full disk), starting from no
// support file and from an older one. The failure is reported with the file's name and counts
// as an error, and the support file is as it was before the run; a run without a failure
// makes the file with every entry (whole sets, macros, items or words).
#include "support_file_decoders.hpp"
#include "test_support.hpp"

#include <filesystem>
#include <gtest/gtest.h>

using namespace zebu_test;

namespace {

class Failed_write : public ::testing::Test {
  protected:
    Temp_dir dir;
    In_folder inside{dir.path()};

    static void define(const std::string& definition) { write_file("X.DEF", crlf(definition)); }

    // The older file is what a clean run of older_definition makes. Sweeps both fault modes
    // from no file and from the older one; then check gets the file of a clean run and
    // returns how many entries of the definition it holds, which must be entries.
    template <typename Check>
    void sweep(const std::string& definition, const std::string& older_definition,
               const std::string& name, int entries, Check check, int minimum_runs) {
        std::filesystem::remove(name);
        define(older_definition);
        ASSERT_EQ(run_in_process({"X"}).faults_hit, 0);
        const std::string older = read_file(name);
        define(definition);
        sweep_as_before({"X"}, name, older, minimum_runs);
        std::filesystem::remove(name);
        ASSERT_EQ(run_in_process({"X"}).faults_hit, 0);
        EXPECT_EQ(check(read_file(name)), entries);
    }
};

const std::vector<std::vector<Macro>> key_sets{
    {{"a", "b"}, {"cc", "dd"}}, {{"e", "f"}}, {}, {{"g", "h"}, {"i", "j"}}};

TEST_F(Failed_write, KeyMacroFileIsAsBeforeOrComplete) {
    sweep(
        "BEGIN KEYMACRO\nFILE NEW K\nSET 1\nMACRO a b\nMACRO cc dd\nSET 2\nMACRO e f\n"
        "SET 4\nMACRO g h\nMACRO i j\nEND KEYMACRO\nEND\n",
        "BEGIN KEYMACRO\nFILE NEW K\nSET 3\nMACRO old one\nEND KEYMACRO\nEND\n", "K.MAC", 4,
        [](const std::string& file) {
            const auto sets = decode_key_macros(file);
            EXPECT_TRUE(sets.has_value());
            if (!sets.has_value()) {
                return 0;
            }
            // Sets 1 to k as given, the others without macros.
            int held = 0;
            while (held < 4 && (*sets)[static_cast<std::size_t>(held)] ==
                                   key_sets[static_cast<std::size_t>(held)]) {
                ++held;
            }
            for (std::size_t s = static_cast<std::size_t>(held); s < 10; ++s) {
                EXPECT_TRUE((*sets)[s].empty()) << "set " << s + 1;
            }
            return held; // set 3 has no macros: it matches once sets 1 and 2 do
        },
        2);
}

const std::vector<Macro> string_macros{{"a", "b"}, {"cc", "dd"}, {"e", "f"}, {"g", "hh"}};

TEST_F(Failed_write, StringMacroFileIsAsBeforeOrComplete) {
    sweep(
        "BEGIN STRINGMACRO\nFILE NEW S\nMACRO a b\nMACRO cc dd\nMACRO e f\nMACRO g hh\n"
        "END STRINGMACRO\nEND\n",
        "BEGIN STRINGMACRO\nFILE NEW S\nMACRO old one\nEND STRINGMACRO\nEND\n", "S.SMC", 4,
        [](const std::string& file) {
            const auto macros = decode_string_macros(file);
            EXPECT_TRUE(macros.has_value());
            if (!macros.has_value() || macros->size() > string_macros.size()) {
                return 0;
            }
            EXPECT_TRUE(std::equal(macros->begin(), macros->end(), string_macros.begin()));
            return static_cast<int>(macros->size());
        },
        2);
}

// The items of a configuration or device interface file that match the reference.
int items_held(const std::string& file, const std::vector<std::string>& reference) {
    if (file.empty()) {
        return 0; // the first write, the version, failed
    }
    const auto decoded = decode_items(file);
    EXPECT_TRUE(decoded.has_value());
    if (!decoded.has_value() || decoded->items.size() > reference.size()) {
        return 0;
    }
    EXPECT_EQ(decoded->version, 100);
    EXPECT_TRUE(decoded->end_mark);
    EXPECT_TRUE(std::equal(decoded->items.begin(), decoded->items.end(), reference.begin()));
    return static_cast<int>(decoded->items.size());
}

const std::vector<std::string> items{"1 D:\\WORK", "2 two words", "30 ", "4 last item"};

TEST_F(Failed_write, ConfigurationFileIsAsBeforeOrComplete) {
    sweep(
        "BEGIN CONFIG\n1 D:\\WORK\n2 two words\n30\n4 last item\nEND CONFIG\nEND\n",
        "BEGIN CONFIG\n7 old item\nEND CONFIG\nEND\n", "KX.CFG", 4,
        [](const std::string& file) { return items_held(file, items); }, 2);
}

TEST_F(Failed_write, DeviceInterfaceFileIsAsBeforeOrComplete) {
    sweep(
        "BEGIN DDIF\n1 D:\\WORK\n2 two words\n30\n4 last item\nEND DDIF\nEND\n",
        "BEGIN DDIF\n7 old item\nEND DDIF\nEND\n", "X.DIF", 4,
        [](const std::string& file) { return items_held(file, items); }, 2);
}

TEST_F(Failed_write, GcpFileIsAsBeforeOrComplete) {
    const std::vector<std::string> words{"1 one     ", "2 two     ", "3 three   "};
    sweep(
        "BEGIN GCP\nFILE NEW G\nWORD 1 one\nWORD 2 two\nWORD 3 three\nEND GCP\nEND\n",
        "BEGIN GCP\nFILE NEW G\nWORD 9 old\nEND GCP\nEND\n", "G.GCP", 3,
        [&](const std::string& file) {
            EXPECT_EQ(decode_gcp(file), words);
            return decode_gcp(file) == words ? 3 : 0;
        },
        2);
}

} // namespace

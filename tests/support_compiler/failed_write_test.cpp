// What a failed write does to every section: each write of a run (every write-back of a
// file's cache, every write and sync of its journal, the cut and the sync at the close) is
// failed in turn with
// the fault-injecting platform, once and from then on as a full disk, from no support file and
// from an older one. A failed write of a support file is reported with the file's name, counts
// as an error, and leaves the file as it was before the section (or no file); a run without a
// failure makes the file with every entry. Dumps and listings cut short are clean beginnings;
// a run killed part way, files that cannot be opened, and a real file-size limit are here too.
#include "support_file_decoders.hpp"
#include "test_support.hpp"

#include <bit>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace zebu_test;

namespace {

const std::vector<std::string> arguments{"X"};
const std::string one_error = "ZEBU complete,   1 errors detected\r\n";
const std::string undefined = "--undefined prompt/message--";

// Writes X.DEF; the runs compile it with "ZEBU X".
void define(const std::string& definition) {
    write_file("X.DEF", crlf(definition));
}

// A MSG section of messages 1 to count, long enough that the message file outgrows the
// record's cache and is written back while the section runs; more lines before its END.
std::string message_section(int count, std::vector<std::string>& reference,
                            const std::string& more = "") {
    std::string lines;
    for (int n = 1; n <= count; ++n) {
        std::string text = "Message number " + std::to_string(n) + " ";
        while (text.size() < 300) {
            text += static_cast<char>('a' + (text.size() + static_cast<std::size_t>(n)) % 26);
        }
        reference.push_back(text);
        lines += "MSG " + std::to_string(n) + " '" + text + "'\n";
    }
    return "BEGIN MSG\nFILE NEW F\n" + lines + more + "END MSG\n";
}

std::string message_definition(int count, std::vector<std::string>& reference) {
    return message_section(count, reference) + "END\n";
}

std::string message_definition(int count) {
    std::vector<std::string> reference;
    return message_definition(count, reference);
}

const std::vector<std::string> command_reference = {
    "10 LINE",       "11 LINE PARALLEL", "12 LINE PARALLEL DISTANCE", "13 LINE TANGENT", "20 ARC",
    "21 ARC CENTER", "30 ERASE"};

std::string command_definition() {
    std::string lines;
    for (const std::string& command : command_reference) {
        lines += "CMD " + command + "\n";
    }
    return "BEGIN VNP\nFILE NEW V\n" + lines + "END VNP\nEND\n";
}

// The file a clean run of the definition makes.
std::string clean_output(const std::string& definition, const std::string& name) {
    write_file("X.DEF", crlf(definition));
    std::filesystem::remove(name);
    EXPECT_EQ(run_in_process(arguments).faults_hit, 0);
    return read_file(name);
}

const std::vector<std::vector<Macro>> key_sets{
    {{"a", "b"}, {"cc", "dd"}}, {{"e", "f"}}, {}, {{"g", "h"}, {"i", "j"}}};

const std::vector<Macro> string_macros{{"a", "b"}, {"cc", "dd"}, {"e", "f"}, {"g", "hh"}};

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

using Texts = std::map<std::pair<int, int>, std::string>;

struct Key_command {
    int column;
    int row;
    std::string text; // as stored; empty removes
};

// The commands, and the texts after each of them (states[0]: none).
const std::vector<Key_command> key_commands = {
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

const std::vector<std::string> screen_commands = {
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

std::string screen_definition(std::size_t count, bool dump) {
    std::string text = "BEGIN SCREEN\nMAX IMAGE 8\nMAX MENU 6\nFILE NEW M\n";
    for (std::size_t i = 0; i < count; ++i) {
        text += screen_commands[i] + "\n";
    }
    if (dump) {
        text += "DUMP D.DEF IMG\n";
    }
    return text + "END SCREEN\nEND\n";
}

std::string menu_image(char fill, std::size_t size) {
    std::string bytes("\x01\x00\x02\x00\x03\x00\x04\x00", 8);
    for (std::size_t i = 0; i < size; ++i) {
        bytes += static_cast<char>(fill + static_cast<char>(i % 7));
    }
    return bytes;
}

// A section's sweep: the support file a clean run of older makes is the older file; every
// write of a run of definition is failed in turn (sweep_as_before).
struct Sweep_case {
    const char* section = "";
    Start_files files{}; // put in the folder first (part files, menu images)
    std::string made{};  // a definition run first (the modifier file HELP reads), or none
    std::string older{}; // its clean run makes the older support file
    std::string definition{};
    std::string name{};         // the support file
    bool adds_to_older = false; // the definition changes the older file, else starts from none
    int minimum_runs = 2;       // each of the four sweeps fails at least this many runs
    int total_runs = 0;         // the runs of the four sweeps when they are known, otherwise 0
    std::function<void(const std::string&)> check_complete{}; // on the file of a clean run
};

std::string tablet_start() {
    return "BEGIN TABLET\nTABLET AREA 0 0 4 4\nKEY SIZE 1 1\nFILE NEW T\n";
}

std::string tablet_definition() {
    std::string lines;
    for (const Key_command& c : key_commands) {
        const std::string text = c.text == "LINE\r" ? "LINE#13#" : c.text;
        lines += "TAB CMD " + std::to_string(c.column) + " " + std::to_string(c.row) +
                 (text.empty() ? "" : " '" + text + "'") + "\n";
    }
    return tablet_start() + "DUP 1\n" + lines + "END TABLET\nEND\n";
}

std::string modifier_definition() {
    std::string lines;
    for (int index = 1; index <= 6; ++index) {
        const std::string n = std::to_string(index);
        lines += "MOD " + n + " NUM" + n + " N ON " + n + ".5 1 2\nMOD " + n + " TXT" + n +
                 " Q OFF 'text " + n + "' 0 1\n";
    }
    return "BEGIN MOD\nFILE NEW F\n" + lines + "END MOD\nEND\n";
}

const std::vector<Sweep_case> sweep_cases = {
    {.section = "Config",
     .older = "BEGIN CONFIG\n7 old item\nEND CONFIG\nEND\n",
     .definition = "BEGIN CONFIG\n1 D:\\WORK\n2 two words\n30\n4 last item\nEND CONFIG\nEND\n",
     .name = "KX.CFG",
     .check_complete = [](const std::string& file) { EXPECT_EQ(items_held(file, items), 4); }},
    {.section = "DeviceInterface",
     .older = "BEGIN DDIF\n7 old item\nEND DDIF\nEND\n",
     .definition = "BEGIN DDIF\n1 D:\\WORK\n2 two words\n30\n4 last item\nEND DDIF\nEND\n",
     .name = "X.DIF",
     .check_complete = [](const std::string& file) { EXPECT_EQ(items_held(file, items), 4); }},
    {.section = "Gcp",
     .older = "BEGIN GCP\nFILE NEW G\nWORD 9 old\nEND GCP\nEND\n",
     .definition = "BEGIN GCP\nFILE NEW G\nWORD 1 one\nWORD 2 two\nWORD 3 three\nEND GCP\nEND\n",
     .name = "G.GCP",
     .check_complete =
         [](const std::string& file) {
             EXPECT_EQ(decode_gcp(file),
                       (std::vector<std::string>{"1 one     ", "2 two     ", "3 three   "}));
         }},
    // The modifier file the help section reads is not changed by any of the runs.
    {.section = "Help",
     .made = "BEGIN MOD\nFILE NEW M\nMOD 1 A N\nMOD 1 B N\nEND MOD\nEND\n",
     .older = "BEGIN HELP\nFILE NEW H\nHELP 5\nAn older topic\n@\nEND HELP\nEND\n",
     .definition =
         "BEGIN HELP\nFILE NEW H\nFILE MODIFIERS M.MOD\nHELP 1 2\nFirst topic\nline two\n@\n"
         "VNP 10 1\nCommand ten\n@\nMODINDEX 1 2\nMODIFIERS ANY A B\nWith A or B\n@\n"
         "GETDATA 1\nFirst request\n@\nGETDATA 2 1\n@\nVNP 20\nCommand twenty\n@\n"
         "MODINDEX 1\nMODIFIERS EXACT B\n@\nHELP 2\nSecond topic\n@\nEND HELP\nEND\n",
     .name = "H.HLP",
     .check_complete =
         [](const std::string& file) {
             const auto entries = decode_help(file);
             ASSERT_TRUE(entries.has_value());
             EXPECT_EQ(entries->size(), 8U);
         }},
    // Sets 1 to k as given, the others without macros.
    {.section = "KeyMacro",
     .older = "BEGIN KEYMACRO\nFILE NEW K\nSET 3\nMACRO old one\nEND KEYMACRO\nEND\n",
     .definition = "BEGIN KEYMACRO\nFILE NEW K\nSET 1\nMACRO a b\nMACRO cc dd\nSET 2\nMACRO e f\n"
                   "SET 4\nMACRO g h\nMACRO i j\nEND KEYMACRO\nEND\n",
     .name = "K.MAC",
     .check_complete =
         [](const std::string& file) {
             const auto sets = decode_key_macros(file);
             ASSERT_TRUE(sets.has_value());
             std::size_t held = 0;
             while (held < 4 && (*sets)[held] == key_sets[held]) {
                 ++held;
             }
             for (std::size_t s = held; s < 10; ++s) {
                 EXPECT_TRUE((*sets)[s].empty()) << "set " << s + 1;
             }
             EXPECT_EQ(held, 4U); // set 3 has no macros: it matches once sets 1 and 2 do
         }},
    {.section = "StringMacro",
     .older = "BEGIN STRINGMACRO\nFILE NEW S\nMACRO old one\nEND STRINGMACRO\nEND\n",
     .definition = "BEGIN STRINGMACRO\nFILE NEW S\nMACRO a b\nMACRO cc dd\nMACRO e f\nMACRO g hh\n"
                   "END STRINGMACRO\nEND\n",
     .name = "S.SMC",
     .check_complete =
         [](const std::string& file) { EXPECT_EQ(decode_string_macros(file), string_macros); }},
    {.section = "Tablet",
     .older = tablet_start() + "TAB CMD 2 2 OLD\nEND TABLET\nEND\n",
     .definition = tablet_definition(),
     .name = "T.TAB",
     .check_complete =
         [](const std::string& file) {
             const auto clean = decode_tablet(file);
             ASSERT_TRUE(clean.has_value());
             EXPECT_EQ(clean->texts, key_states().back());
         }},
    {.section = "Modifier",
     .older = "BEGIN MOD\nFILE NEW F\nMOD 3 OLD N\nEND MOD\nEND\n",
     .definition = modifier_definition(),
     .name = "F.MOD",
     .check_complete =
         [](const std::string& file) {
             const auto words = decode_modifiers(file);
             ASSERT_TRUE(words.has_value());
             EXPECT_EQ(words->size(), 12U);
         }},
    // Long enough that the message file outgrows the record's cache and is written back while
    // the section runs: write-backs of evicted pages during the section, those at the close,
    // the journal's writes and syncs, the cut and the file's sync.
    {.section = "Message",
     .older = message_definition(3),
     .definition = message_definition(500),
     .name = "F.MSG",
     .minimum_runs = 5,
     .check_complete =
         [](const std::string& file) {
             ASSERT_GT(file.size(), 150000U);
             const auto texts = decode_messages(file);
             ASSERT_TRUE(texts.has_value());
             std::vector<std::string> reference;
             message_definition(500, reference);
             EXPECT_EQ(complete_prefix(*texts, reference, undefined, true), 500);
         }},
    {.section = "Screen",
     .files = {{"A.ICN", menu_image('a', 9000)}, {"B.ICN", menu_image('b', 300)}},
     .older = screen_definition(1, false),
     .definition = screen_definition(screen_commands.size(), false),
     .name = "M.MNU",
     .check_complete =
         [](const std::string& file) {
             const auto menu = decode_menu(file);
             ASSERT_TRUE(menu.has_value());
             EXPECT_EQ(menu->boxes.size(), 2U);
             EXPECT_EQ(menu->groups.size(), 2U);
             EXPECT_EQ(menu->active, (std::vector<int>{2, 3}));
         }},
    // The font file is changed part by part.
    {.section = "Font",
     .files = {{"P.PRT", small_part_file()}},
     .older = "BEGIN TFONT\nFILE NEW F\nPART P.PRT\nEND TFONT\nEND\n",
     .definition = "BEGIN TFONT\nFILE F\nPART P.PRT\nPART P.PRT\nEND TFONT\nEND\n",
     .name = "F.TAB",
     .adds_to_older = true,
     .check_complete = [](const std::string& file) { EXPECT_TRUE(decode_font(file).has_value()); }},
    // The file is written back once, at the close: the journal's header and sync, the
    // write-back, the cut and the file's sync; from the older file also its page journaled.
    {.section = "Vocabulary",
     .older = "BEGIN VNP\nFILE NEW V\nCMD 1 OLD\nEND VNP\nEND\n",
     .definition = command_definition(),
     .name = "V.VNP",
     .minimum_runs = 0,
     .total_runs = 2 * 5 + 2 * 6,
     .check_complete =
         [](const std::string& file) { EXPECT_EQ(decode_commands(file), command_reference); }},
};

// A case by its section, in test output.
void PrintTo(const Sweep_case& c, std::ostream* out) {
    *out << c.section;
}

class Failed_write : public ::testing::TestWithParam<Sweep_case> {
  protected:
    Temp_dir dir;
    In_folder inside{dir.path()};
};

// The files in the folder and their bytes.
std::map<std::string, std::string> folder_files() {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        files[name] = read_file(name);
    }
    return files;
}

TEST_P(Failed_write, SupportFileIsAsBeforeOrComplete) {
    const Sweep_case& c = GetParam();
    put_files(c.files);
    if (!c.made.empty()) {
        define(c.made);
        ASSERT_EQ(run_in_process(arguments).faults_hit, 0);
    }
    // What the section reads (part files, images, the modifier file) no run changes.
    std::map<std::string, std::string> inputs = folder_files();
    inputs.erase("X.DEF");
    const std::string older = clean_output(c.older, c.name);
    auto clean_run = [&] {
        if (c.adds_to_older) {
            write_file(c.name, older);
            define(c.definition);
            EXPECT_EQ(run_in_process(arguments).faults_hit, 0);
            return read_file(c.name);
        }
        return clean_output(c.definition, c.name);
    };
    const std::string full = clean_run();
    c.check_complete(full);
    define(c.definition);
    const int runs = sweep_as_before(arguments, c.name, older, c.minimum_runs);
    if (c.total_runs > 0) {
        EXPECT_EQ(runs, c.total_runs);
    }
    // The runs leave nothing behind them: a clean run makes the same file again.
    EXPECT_EQ(clean_run(), full);
    EXPECT_EQ(files_worked_on(), std::vector<std::string>{});
    for (const auto& [name, bytes] : inputs) {
        EXPECT_EQ(read_file(name), bytes) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Every_section, Failed_write, ::testing::ValuesIn(sweep_cases),
                         [](const ::testing::TestParamInfo<Sweep_case>& info) {
                             return std::string(info.param.section);
                         });

// Adding to an existing file: it is changed in place with its old page journaled first, so a
// failure while journaling, while adding or at the close leaves the file as it was.
TEST_F(Failed_write, ExistingVocabularyFileIsAsBeforeOrHoldsTheAddedCommands) {
    const std::string older = clean_output(command_definition(), "V.VNP");
    write_file("X.DEF", crlf("BEGIN VNP\nFILE V\nCMD 40 CIRCLE\nCMD 41 CIRCLE RADIUS\n"
                             "END VNP\nEND\n"));
    ASSERT_EQ(run_in_process(arguments).faults_hit, 0);
    std::vector<std::string> commands = command_reference;
    commands.insert(commands.end(), {"40 CIRCLE", "41 CIRCLE RADIUS"});
    EXPECT_EQ(decode_commands(read_file("V.VNP")), commands);
    int runs = 0;
    for (const Fault_mode mode : {Fault_mode::once, Fault_mode::persistent}) {
        runs += sweep_faults(arguments, Fault_call::write, mode,
                             [&](int at, const Zebu_run& run) {
                                 SCOPED_TRACE("failed write " + std::to_string(at));
                                 expect_as_before(run.console, "V.VNP", older);
                             },
                             {{"V.VNP", older}});
    }
    // The journal's header, its record and its sync, the write-back and the file's sync.
    EXPECT_EQ(runs, 2 * 5);
}

TEST_F(Failed_write, MessageAndVocabularyDumpsAndListingKeepACleanBeginning) {
    std::vector<std::string> reference;
    const std::string definition = message_section(500, reference, "DUMP M.TXT\n") +
                                   "BEGIN VNP\nFILE NEW V\nCMD 1 A\nCMD 2 A B\nCMD 3 C\n"
                                   "LIST L.TXT\nDUMP D.TXT\nEND VNP\nEND\n";
    const std::string messages = clean_output(definition, "F.MSG");
    const std::string commands = read_file("V.VNP");
    const std::map<std::string, std::string> texts{{"M.TXT", read_file("M.TXT")},
                                                   {"L.TXT", read_file("L.TXT")},
                                                   {"D.TXT", read_file("D.TXT")}};
    ASSERT_GT(texts.at("M.TXT").size(), 150000U); // written back while the dump goes on
    int text_failures = 0;
    const Start_files start{
        {"F.MSG", {}}, {"V.VNP", {}}, {"M.TXT", {}}, {"L.TXT", {}}, {"D.TXT", {}}};
    sweep_faults(
        arguments, Fault_call::write, Fault_mode::once,
        [&](int at, const Zebu_run& run) {
            SCOPED_TRACE("failed write " + std::to_string(at));
            for (const auto& [name, full] : texts) {
                if (run.console.find("error writing file " + name) == std::string::npos) {
                    continue;
                }
                ++text_failures;
                expect_reported(run.console, name);
                const std::string written = read_file(name);
                EXPECT_LT(written.size(), full.size());
                EXPECT_EQ(full.substr(0, written.size()), written);
                // The section stopped at the failed text file: its support file
                // holds the commands before it, the later text files are missing.
                EXPECT_EQ(read_file("F.MSG"), messages);
                if (name != "M.TXT") {
                    EXPECT_EQ(read_file("V.VNP"), commands);
                }
                if (name == "L.TXT") {
                    EXPECT_FALSE(file_present("D.TXT"));
                }
                return;
            }
            // Otherwise a write of a support file failed.
            const bool in_messages =
                run.console.find("error writing file F.MSG") != std::string::npos;
            expect_as_before(run.console, in_messages ? "F.MSG" : "V.VNP", {});
        },
        start);
    EXPECT_GE(text_failures, 5); // M.TXT during the dump and at its close, L.TXT, D.TXT
}

TEST_F(Failed_write, TabletAndFontDumpsKeepACleanBeginning) {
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
    sweep_faults(
        arguments, Fault_call::write, Fault_mode::once,
        [&](int at, const Zebu_run& run) {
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
        },
        start);
    EXPECT_EQ(dump_failures, 2); // each dump is written back once, at its close
}

TEST_F(Failed_write, ScreenDumpAndImagesKeepACleanBeginning) {
    write_file("A.ICN", menu_image('a', 9000));
    write_file("B.ICN", menu_image('b', 300));

    write_file("X.DEF", crlf(screen_definition(1, false)));
    ASSERT_EQ(run_in_process({"X"}).faults_hit, 0);
    const std::string older = read_file("M.MNU");
    write_file("X.DEF", crlf(screen_definition(screen_commands.size(), false)));
    ASSERT_EQ(run_in_process({"X"}).faults_hit, 0);
    const std::string full_menu = read_file("M.MNU");
    const auto menu = decode_menu(full_menu);
    ASSERT_TRUE(menu.has_value());
    EXPECT_NE(menu_contents(*menu), menu_contents(*decode_menu(older)));
    write_file("X.DEF", crlf(screen_definition(screen_commands.size(), true)));
    ASSERT_EQ(run_in_process({"X"}).faults_hit, 0);
    ASSERT_EQ(read_file("M.MNU"), full_menu);
    const std::string full_dump = read_file("D.DEF");
    const std::string full_image = read_file("IMG2.ICN");
    ASSERT_EQ(full_image, menu_image('b', 300));

    for (const std::optional<std::string>& before :
         {std::optional<std::string>{}, std::optional<std::string>{older}}) {
        for (const Fault_mode mode : {Fault_mode::once, Fault_mode::persistent}) {
            SCOPED_TRACE(mode == Fault_mode::once ? "once" : "persistent");
            SCOPED_TRACE(before.has_value() ? "older file" : "no file");
            int dump_failures = 0;
            const Start_files start{
                {"M.MNU", before}, {"D.DEF", {}}, {"IMG2.ICN", {}}, {"IMG3.ICN", {}}};
            const int runs = sweep_faults(
                {"X"}, Fault_call::write, mode,
                [&](int at, const Zebu_run& run) {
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
                },
                start);
            // The menu file's write-backs, journal and syncs, the dump's and each image's writes.
            EXPECT_GE(runs, 5);
            EXPECT_GE(dump_failures, 3);
        }
    }
}

// A run killed at the n-th write (in a child process that ends right there, leaving its files
// as they are) leaves the support file as it was, or changed with its journal beside it: the
// next run to open the file rolls it back first, saying so. A clean run makes it whole.
TEST_F(Failed_write, KilledRunIsRolledBackByTheNextRun) {
#ifdef _WIN32
    GTEST_SKIP() << "the killed run is a child process made by fork (POSIX only)";
#else
    std::vector<std::string> reference;
    const std::string older = clean_output(message_definition(3, reference), "F.MSG");
    const std::string definition = message_definition(500, reference);
    const std::string full = clean_output(definition, "F.MSG");
    write_file("OPEN.DEF", crlf("BEGIN MSG\nFILE F\nEND MSG\nEND\n"));
    int killed = 0;
    int rolled_back = 0;
    for (int at = 1;; ++at) {
        SCOPED_TRACE("killed at write " + std::to_string(at));
        write_file("X.DEF", crlf(definition));
        write_file("F.MSG", older);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            run_in_process(arguments, {Fault_call::write, at, Fault_mode::kill});
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 0) {
            EXPECT_EQ(read_file("F.MSG"), full); // the run got past its last write
            EXPECT_EQ(files_worked_on(), std::vector<std::string>{});
            break;
        }
        ASSERT_EQ(WEXITSTATUS(status), killed_exit_status);
        ++killed;
        const bool left = file_present("F.MSG.~zebu-journal");
        if (!left) {
            EXPECT_EQ(read_file("F.MSG"), older);
        }
        const std::string console = run_in_process({"OPEN"}).console;
        const bool told =
            console.find("\r\nrolled back what a stopped run left unfinished in F.MSG\r\n") !=
            std::string::npos;
        // An empty journal (killed before its header) is removed without a word.
        EXPECT_EQ(told, left && at > 1) << console;
        rolled_back += told ? 1 : 0;
        EXPECT_NE(console.find(summary("no")), std::string::npos) << console;
        EXPECT_TRUE(read_file("F.MSG") == older) << "F.MSG not rolled back";
        EXPECT_EQ(files_worked_on(), std::vector<std::string>{});
    }
    EXPECT_GE(killed, 5);
    EXPECT_GE(rolled_back, 4);
    EXPECT_EQ(clean_output(definition, "F.MSG"), full);
#endif
}

// Creating or opening a file that fails is reported, counts as an error, and leaves what the
// earlier sections wrote.
TEST_F(Failed_write, FilesThatCannotBeOpenedOrCreated) {
    define("BEGIN MSG\nFILE NEW F\nMSG 1 one\nEND MSG\n"
           "BEGIN VNP\nFILE NEW V\nCMD 1 A\nDUMP D.TXT\nEND VNP\nEND\n");
    for (const Fault_call call : {Fault_call::create, Fault_call::open}) {
        const int runs =
            sweep_faults(arguments, call, Fault_mode::once, [&](int at, const Zebu_run& run) {
                SCOPED_TRACE(at);
                EXPECT_NE(run.console.find("error opening file "), std::string::npos)
                    << run.console;
                // The definition file itself is skipped without an error.
                const bool definition =
                    run.console.find("error opening file X.DEF") != std::string::npos;
                EXPECT_NE(run.console.find(definition ? summary("no") : "\r\n" + one_error),
                          std::string::npos);
            });
        EXPECT_GT(runs, 0);
    }
}

// ZEBU under a file-size limit of 512 bytes, with SIGXFSZ ignored so that the write fails.
Run_result run_limited(const Temp_dir& dir, const std::string& definition) {
    write_file(dir.file("BIG.DEF"), crlf(definition));
    Run_result run =
        run_program("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" BIG", ZEBU_PATH},
                    dir.path().string());
    run.output = crlf(run.output); // as run_zebu gives it
    return run;
}

TEST_F(Failed_write, UnderAFileSizeLimitWritesFailForReal) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file-size limit of a process (ulimit -f)";
#endif
    std::string lines;
    for (int n = 1; n <= 40; ++n) {
        lines += "MSG " + std::to_string(n) + " 'This is message number " + std::to_string(n) +
                 " of the test'\n";
    }
    Run_result run = run_limited(dir, "BEGIN MSG\nFILE NEW BIG\n" + lines + "END MSG\nEND\n");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(without_banner(run.output), "\r\nerror writing file BIG.MSG\r\n\r\n\r\n" + one_error);
    // The new file was removed again, and so was its journal.
    EXPECT_FALSE(file_present(dir.file("BIG.MSG")));
    EXPECT_FALSE(file_present(dir.file("BIG.MSG.~zebu-journal")));

    auto commands = [](int count) {
        std::string text;
        for (int n = 1; n <= count; ++n) {
            text += "CMD " + std::to_string(n) + " WORD" + std::to_string(n) + "\n";
        }
        return text;
    };
    run = run_limited(dir, "BEGIN VNP\nFILE NEW BIG\n" + commands(40) + "END VNP\nEND\n");
    EXPECT_EQ(without_banner(run.output), "\r\nerror writing file BIG.VNP\r\n\r\n\r\n" + one_error);
    EXPECT_FALSE(file_present(dir.file("BIG.VNP")));

    // 512 bytes, the header and 31 words, made without the limit, fit under it.
    write_file(dir.file("BIG.DEF"),
               crlf("BEGIN VNP\nFILE NEW BIG\n" + commands(31) + "END VNP\nEND\n"));
    ASSERT_EQ(run_zebu({"BIG"}, dir.path().string()).exit_status, 0);
    const std::string words = read_file(dir.file("BIG.VNP"));
    ASSERT_EQ(words.size(), 512U);
    // One word more does not: the file stays as it was.
    run = run_limited(dir, "BEGIN VNP\nFILE BIG\nCMD 32 WORD32\nEND VNP\nEND\n");
    EXPECT_EQ(without_banner(run.output), "\r\nerror writing file BIG.VNP\r\n\r\n\r\n" + one_error);
    EXPECT_EQ(read_file(dir.file("BIG.VNP")), words);
    EXPECT_FALSE(file_present(dir.file("BIG.VNP.~zebu-journal")));

    // A listing of those 31 words is longer than 512 bytes: it keeps the first 512.
    run = run_limited(dir, "BEGIN VNP\nFILE BIG\nLIST BIG.LST\nEND VNP\nEND\n");
    EXPECT_EQ(without_banner(run.output), "\r\nerror writing file BIG.LST\r\n\r\n\r\n" + one_error);
    EXPECT_EQ(read_file(dir.file("BIG.LST")).size(), 512U);
    EXPECT_EQ(read_file(dir.file("BIG.VNP")), words);
}

} // namespace

// ZEBU run from outside: banner, usage, switches, names and wildcards, top-level errors and the
// summary, compared byte for byte.
#include "test_support.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

using namespace zebu_test;

namespace {

// Each table case runs the built program in a fresh temporary folder holding its definition files,
// then compares the exit status and the complete console output. The expected output is joined in
// printing order from shared fragments: banner, one progress line per file, messages, summary. The
// table and the help test go through run_zebu and expect CR LF. The line-end test calls
// run_program directly and expects console_line_end instead.
const std::string banner =
    crlf("ZEBU - support-file compiler of the Vantor CAD/CAM product\n"
         "Version " ZEBU_VERSION ": compiles definition files into Vantor support files and\n"
         "dumps support files back into definition files.\n\n");
// The last line, a single blank, already carries its CR LF and so is added outside crlf().
const std::string usage =
    crlf("Usage:\nZEBU <fn1> <fn2> ....... <fnn> [/e] [/so]\n /e  - echo input to screen\n"
         " /so - suppress all output to screen\n\n* and ? can be used in file names, .DEF is the "
         "default extension for file names\n") +
    " \r\n";

// The text holds no line feed, so successive progress lines overwrite each other on one console
// row; the 32 blanks wipe what stood there. The name must be given as the program prints it: upper
// case for a typed name, but the spelling on disk for a wildcard match, as with a.def.
std::string progress(const std::string& name) {
    return std::string(32, ' ') + "\rprocessing file " + name + "\r";
}

// The smallest definition file that compiles without an error, for cases where only names or
// switches matter.
const std::string end_only = crlf("END\n");

struct E2e_case {
    const char* name;
    // Keys are paths relative to the temporary folder and may hold a folder part; values are
    // written byte for byte, so a case chooses its own line ends.
    std::map<std::string, std::string> files;
    std::vector<std::string> arguments;
    std::string expected;
    // A case that leaves this out expects success. An unknown switch alone still gives 0.
    int exit_status = 0;
};

TEST(Zebu, CommandLineAndTopLevel) {
    const std::string long_line(101, 'X');
    // Longer than the system takes a name.
    const std::string long_name(zebu::name_length_limit + 1, 'N');
    std::vector<E2e_case> cases = {
        {"no argument: usage", {}, {}, banner + usage},
        {"blanks only: usage", {}, {"   "}, banner + usage},
        {"/? shows the usage", {{"X.DEF", end_only}}, {"X", "/?"}, banner + usage},
        {"switches only: summary with no", {}, {"/E", "/so", "/X"}, ""},
        {"switches only, not silent",
         {},
         {"/e", "/x"},
         banner + crlf("unknown switch /X ignored\n") + summary("no")},
        {"a folder separator is no switch",
         {{"defs/sounds.def", end_only}, {"defs/errors.def", end_only}},
         {"defs/sounds", "defs/errors"},
         banner + progress("DEFS/SOUNDS.DEF") + progress("DEFS/ERRORS.DEF") + summary("no")},
        {"default extension",
         {{"FOO.DEF", end_only}},
         {"FOO"},
         banner + progress("FOO.DEF") + summary("no")},
        {"file names are case-blind",
         {{"menus.def", end_only}},
         {"Menus"},
         banner + progress("MENUS.DEF") + summary("no")},
        {"a point at the end means no extension",
         {{"FOO", end_only}, {"FOO.DEF", "junk"}},
         {"FOO."},
         banner + progress("FOO") + summary("no")},
        {"LF, CR LF and CR line ends",
         {{"L.DEF", "ECHO OFF\nBEGIN MSG\r\nFILE NEW L\rMSG 1 'x'\nEND MSG\nEND\n"}},
         {"L"},
         banner + progress("L.DEF") + summary("no")},
        {"a quoted name holding a blank",
         {{"my file.def", end_only}},
         {"my file"},
         banner + progress("MY FILE.DEF") + summary("no")},
        {"a name in UTF-8",
         {{"Gr\xC3\xB6\xC3\x9F"
           "e.def",
           end_only}},
         {"Gr\xC3\xB6\xC3\x9F"
          "e"},
         banner +
             progress("GR\xC3\xB6\xC3\x9F"
                      "E.DEF") +
             summary("no")},
        {"an extension is kept",
         {{"FOO.TXT", end_only}},
         {"foo.txt"},
         banner + progress("FOO.TXT") + summary("no")},
        {"wildcards in ascending order, silent end of list",
         {{"B.DEF", end_only}, {"a.def", end_only}, {"C.TXT", end_only}},
         {"*.DEF"},
         banner + progress("a.def") + progress("B.DEF") + summary("no")},
        {"wildcard matching nothing",
         {{"A.DEF", end_only}},
         {"*.XYZ"},
         banner + crlf("can not find file *.XYZ\n") + summary("no"),
         1},
        {"folder part with wildcard is not expanded",
         {{"SUB/A.DEF", end_only}},
         {"SUB\\*.DEF"},
         banner + crlf("can not find file SUB\\*.DEF\n") + summary("no"),
         1},
        {"folder part with backslash",
         {{"sub/a.def", end_only}},
         {"SUB\\A"},
         banner + progress("SUB\\A.DEF") + summary("no")},
        {"missing file",
         {},
         {"MISSING", "/X"},
         banner + crlf("unknown switch /X ignored\ncan not find file MISSING.DEF\n") +
             summary("no"),
         1},
        {"name too long is reported and skipped",
         {{"A.DEF", end_only}},
         {long_name, "A"},
         banner + "file name too long " + std::string(zebu::name_length_limit, 'N') + "...\r\n" +
             progress("A.DEF") + summary("no"),
         1},
        {"a name that the default extension makes too long",
         {{"A.DEF", end_only}},
         {std::string(zebu::name_length_limit - 3, 'N'), "A"},
         banner + "file name too long " + std::string(zebu::name_length_limit - 3, 'N') +
             "...\r\n" + progress("A.DEF") + summary("no"),
         1},
        {"a name of 70 characters",
         {{std::string(70, 'N') + ".DEF", end_only}},
         {std::string(70, 'N')},
         banner + progress(std::string(70, 'N') + ".DEF") + summary("no")},
        {"comments and quotes",
         {{"C.DEF", crlf("-- note\n  ECHO 'OFF' -- fine\n\n\"END\"\n")}},
         {"C"},
         banner + progress("C.DEF") + summary("no")},
        {"echo switch: no progress line, text echoed",
         {{"E.DEF", crlf("-- c\nEND\nnot read\n")}},
         {"/E", "E"},
         banner + crlf("-- c\nEND\n") + summary("no")},
        {"ECHO carries over to the next file",
         {{"A.DEF", crlf("ECHO ON\nEND\n")}, {"B.DEF", crlf("END\n")}},
         {"A", "B"},
         banner + progress("A.DEF") + crlf("END\nEND\n") + summary("no")},
        {"END-less file",
         {{"N.DEF", crlf("ECHO OFF\n")}},
         {"N"},
         banner + progress("N.DEF") + crlf("\nUnknown command \n") + summary("  1"),
         1},
        {"BEGIN without a word",
         {{"B.DEF", crlf("BEGIN\nEND\n")}},
         {"B"},
         banner + progress("B.DEF") + crlf("\nUnknown command \n") + summary("  1"),
         1},
        {"unknown section word",
         {{"M.DEF", crlf("begin sounds\nEND SOUNDS\nEND\n")}},
         {"M"},
         banner + progress("M.DEF") + crlf("\nUnknown command SOUNDS\n") + summary("  1"),
         1},
        {"bad ECHO word, echo on",
         {{"E.DEF", crlf("ECHO ON\nECHO LOUD\nEND\n")}},
         {"E"},
         banner + progress("E.DEF") + crlf("ECHO LOUD\nUnknown command LOUD\n") + summary("  1"),
         1},
        {"unknown top-level word",
         {{"U.DEF", crlf("HELLO there\n")}},
         {"U"},
         banner + progress("U.DEF") + crlf("\nUnknown command HELLO\n") + summary("  1"),
         1},
        {"over-long line",
         {{"L.DEF", crlf("ECHO OFF\n" + long_line + "\nEND\n")}},
         {"L"},
         banner + progress("L.DEF") + crlf("\nline too long at line number     2\n") +
             summary("  1"),
         1},
        {"silent: only direct messages",
         {{"L.DEF", crlf(long_line + "\nEND\n")}},
         {"L", "/SO"},
         crlf("line too long at line number     1\n"),
         1},
        {"two of three files with errors",
         {{"A.DEF", crlf("X\n")}, {"B.DEF", end_only}, {"C.DEF", crlf("Y\n")}},
         {"A", "B", "C"},
         banner + progress("A.DEF") + crlf("\nUnknown command X\n") + progress("B.DEF") +
             progress("C.DEF") + crlf("\nUnknown command Y\n") + summary("  2"),
         1},
    };
    // A command tail longer than 127 characters is used whole.
    E2e_case many{"long command tail", {}, {}, banner};
    for (int i = 10; i < 20; ++i) {
        const std::string name = "DEFINITION_" + std::to_string(i);
        many.files[name + ".DEF"] = end_only;
        many.arguments.push_back(name);
        many.expected += progress(name + ".DEF");
    }
    many.expected += summary("no");
    cases.push_back(many);
    for (const E2e_case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        for (const auto& [name, bytes] : c.files) {
            std::filesystem::create_directories(utf8_path(dir.file(name)).parent_path());
            write_file(dir.file(name), bytes);
        }
        const Run_result run = run_zebu(c.arguments, dir.path().string());
        EXPECT_EQ(run.exit_status, c.exit_status);
        EXPECT_EQ(run.output, c.expected);
        for (const auto& [name, bytes] : c.files) {
            EXPECT_EQ(read_file(dir.file(name)), bytes) << "definition file changed: " << name;
        }
    }
}

// A folder made inside dir whose path (in UTF-8, "/" between the folders made) is length
// characters long.
std::string folder_of_length(const Temp_dir& dir, std::size_t length) {
    std::string path = utf8_of(dir.path());
    EXPECT_LT(path.size() + 1, length);
    while (path.size() + 1 < length) {
        const std::size_t left = length - path.size() - 1; // for the next folder's name
        // Never leave room for a separator alone.
        const std::size_t part = left <= 60 ? left : left == 61 ? 59 : 60;
        path += "/" + std::string(part, 'D');
    }
    std::filesystem::create_directories(utf8_path(path));
    EXPECT_EQ(path.size(), length);
    return path;
}

// The support files, dump and listing of the definition text with every name in folder.
std::map<std::string, std::string> compile_in(const std::string& folder,
                                              std::vector<std::string> arguments,
                                              const std::string& expected_output) {
    const std::string text = "BEGIN MSG\nFILE NEW " + folder + "/OUT.MSG\nMSG 1 'hello'\nDUMP " +
                             folder + "/OUT.DMP\nEND MSG\nBEGIN VNP\nFILE NEW " + folder +
                             "/OUT.VNP\nCMD 100 LINE\nCMD 101 LINE PARALLEL\nLIST " + folder +
                             "/OUT.LST\nEND VNP\nEND\n";
    write_file(folder + "/DEF.DEF", crlf(text));
    const Run_result run = run_zebu(arguments, utf8_of(std::filesystem::temp_directory_path()));
    EXPECT_EQ(run.exit_status, 0) << run.output;
    EXPECT_EQ(without_banner(run.output), expected_output);
    std::map<std::string, std::string> files;
    for (const char* name : {"OUT.MSG", "OUT.DMP", "OUT.VNP", "OUT.LST"}) {
        EXPECT_TRUE(file_present(folder + "/" + name)) << name;
        files[name] = read_file(folder + "/" + name);
    }
    return files;
}

std::string upper(std::string text) {
    for (char& c : text) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    }
    return text;
}

// Absolute names on the command line, and names of 90 and 300 characters there and in FILE,
// DUMP and LIST lines, compile as short names do.
TEST(Zebu, AbsoluteAndLongNames) {
    Temp_dir short_dir;
    const std::map<std::string, std::string> expected =
        compile_in(utf8_of(short_dir.path()), {utf8_of(short_dir.path()) + "/DEF", "/SO"}, "");
    for (const std::size_t length : {std::size_t{90}, std::size_t{300}}) {
        if (length > static_cast<std::size_t>(zebu::name_length_limit)) {
            continue; // Windows: beyond what its calls take
        }
        SCOPED_TRACE(length);
        Temp_dir dir;
        // The names given are the length: folder "/OUT.MSG", folder "/DEF" and ".DEF".
        const std::string folder = folder_of_length(dir, length - 8);
        // An absolute name is no switch; an unknown switch still is one.
        EXPECT_EQ(compile_in(folder, {folder + "/DEF", "/NOPE"},
                             crlf("unknown switch /NOPE ignored\n") + summary("no")),
                  expected);
        const std::string name = folder + "/DEF.DEF";
        const Run_result run = run_zebu({name}, utf8_of(dir.path()));
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_NE(run.output.find("processing file " + upper(name) + "\r"), std::string::npos)
            << run.output;
    }
#ifndef _WIN32
    // A word with one "/" that names an existing folder is a name too ("/tmp": /TMP.DEF).
    Temp_dir dir;
    const Run_result run = run_zebu({"/tmp", "/X"}, utf8_of(dir.path()));
    EXPECT_EQ(without_banner(run.output),
              crlf("unknown switch /X ignored\ncan not find file /TMP.DEF\n") + summary("no"));
    EXPECT_EQ(run.exit_status, 1);
#endif
}

#ifndef _WIN32
// The device interface file is named after the definition file: a definition name that its
// extension makes longer than the system takes is reported with the line of the first item.
TEST(Zebu, DefinitionNameTooLongForTheDeviceInterfaceFile) {
    Temp_dir dir;
    const In_folder inside(dir.path()); // the name's absolute path is longer than the system takes
    // A relative name of name_length_limit - 1 characters without a point.
    std::string name;
    while (name.size() + 201 < static_cast<std::size_t>(zebu::name_length_limit) - 1) {
        name += std::string(200, 'D') + "/";
    }
    std::filesystem::create_directories(utf8_path(name));
    name += std::string(static_cast<std::size_t>(zebu::name_length_limit) - 1 - name.size(), 'X');
    ASSERT_EQ(name.size(), static_cast<std::size_t>(zebu::name_length_limit) - 1);
    write_file(name, crlf("BEGIN DDIF\n1 item\nEND DDIF\nEND\n"));
    const Run_result run = run_zebu({name + "."}, utf8_of(dir.path()));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(without_banner(run.output),
              crlf("\nfile name too long at line number     2\n") + summary("  1"));
}
#endif

} // namespace

namespace {

// Console lines end with LF on POSIX and with CR LF on Windows; an echoed definition line keeps
// the line end it was read with when that is LF alone.
TEST(Zebu, ConsoleLinesEndAsTheSystemExpects) {
    Temp_dir dir;
    // The mixed line ends are the point here: OOPS ends in LF alone and is echoed that way on both
    // systems, while the message after it uses the system's line end.
    write_file(dir.file("X.DEF"), "ECHO ON\r\nOOPS\n");
    const Run_result run = run_program(zebu_program(), {"X"}, dir.path().string());
    const std::string end(console_line_end);
    // The echo starts after the ECHO ON line; the message follows the echoed line.
    const std::string expected_end = "X.DEF\rOOPS\nUnknown command OOPS" + end + end + end +
                                     "ZEBU complete,   1 errors detected" + end;
    // Stops the test when the output is too short; the subtraction below would otherwise wrap
    // around and substr would throw.
    ASSERT_GE(run.output.size(), expected_end.size());
    EXPECT_EQ(run.output.substr(run.output.size() - expected_end.size()), expected_end);
    // rfind with position 0 can only match at the very start, so this tests the beginning of the
    // output.
    EXPECT_EQ(
        run.output.rfind("ZEBU - support-file compiler of the Vantor CAD/CAM product" + end, 0),
        0U);
    // The progress line still rewrites itself with carriage returns.
    EXPECT_NE(run.output.find(std::string(32, ' ') + "\rprocessing file X.DEF\r"),
              std::string::npos);
}

// Input too long for its buffer, in every section and command that can meet it, is reported
// with the line number and ends the section with an error.
TEST(Zebu, OverlongInputIsReportedWithItsLineInEverySection) {
    // Longer than the system takes a name: a section line of 1000 characters that holds it
    // gives "file name too long" (Windows), one that cannot gives "line too long" (POSIX).
    const std::string name(zebu::name_length_limit + 1, 'N');
    const std::string name_too_long = name.size() < 980 ? "file name too long" : "line too long";
    const std::string text = std::string(900, 'x') + " \\\n" + std::string(200, 'y');
    const std::string long_line(1100, 'y');
    struct Case {
        const char* name;
        std::string definition; // the lines of a definition file that ends with END
        std::string message;    // before " at line number"
        int line;
    };
    const std::vector<Case> cases = {
        {"CONFIG FILE", "BEGIN CONFIG\nFILE NEW " + name, name_too_long, 2},
        {"DDIF FILE", "BEGIN DDIF\nFILE " + name, name_too_long, 2},
        {"GCP DUMP", "BEGIN GCP\nFILE NEW G\nWORD 1 ab\nDUMP " + name, name_too_long, 4},
        {"HELP FILE", "BEGIN HELP\nFILE NEW " + name, name_too_long, 2},
        {"HELP FILE MODIFIERS", "BEGIN HELP\nFILE MODIFIERS " + name, name_too_long, 2},
        {"HELP text line of blanks beyond the buffer",
         "BEGIN HELP\nFILE NEW H\nHELP 1\n" + std::string(1100, ' ') + "a\n@\nEND HELP",
         "line too long", 4},
        {"KEYMACRO FILE", "BEGIN KEYMACRO\nFILE NEW " + name, name_too_long, 2},
        {"STRINGMACRO FILE", "BEGIN STRINGMACRO\nFILE " + name, name_too_long, 2},
        {"MOD FILE", "BEGIN MOD\nFILE NEW " + name, name_too_long, 2},
        {"MSG FILE", "BEGIN MSG\nFILE NEW " + name, name_too_long, 2},
        {"MSG DUMP", "BEGIN MSG\nFILE NEW A\nDUMP " + name, name_too_long, 3},
        {"MSG text", "BEGIN MSG\nFILE NEW A\nMSG 1 " + text, "text too long", 4},
        {"MSG line", "BEGIN MSG\nFILE NEW A\n" + long_line, "line too long", 3},
        {"SCREEN DUMP", "BEGIN SCREEN\nFILE NEW S\nDUMP " + name, name_too_long, 3},
        {"SCREEN MENU ICN", "BEGIN SCREEN\nFILE NEW S\nMENU ICN 1 " + name, name_too_long, 3},
        {"SCREEN MENU CMD text", "BEGIN SCREEN\nFILE NEW S\nMENU CMD 1 1 1 1 1 " + text,
         "text too long", 4},
        {"SCREEN MENU CMD continuation line",
         "BEGIN SCREEN\nFILE NEW S\nMENU CMD 1 1 1 1 1 ab \\\n" + long_line, "line too long", 4},
        {"TABLET CMD text", "BEGIN TABLET\nFILE NEW T\nTABLET CMD 1 1 " + text, "text too long", 4},
        {"TFONT PART", "BEGIN TFONT\nFILE NEW F\nPART " + name, name_too_long, 3},
        {"VNP FILE", "BEGIN VNP\nFILE NEW " + name, name_too_long, 2},
        {"VNP LIST", "BEGIN VNP\nFILE NEW V\nLIST " + name, name_too_long, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Temp_dir dir;
        const Run_result run = compile(dir, c.definition + "\nEND\n");
        EXPECT_EQ(run.exit_status, 1);
        const std::string output = without_banner(run.output);
        EXPECT_NE(output.find(crlf("\n") + with_number(c.message + " at line number     ", c.line) +
                              crlf("\n")),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find(summary("  1")), std::string::npos) << output;
    }
}

#ifndef _WIN32
// A name in a section line is bounded by the line's 1000 characters, which also hold the words
// in front of it (the bound the guide and the manual pages give): a name that fills the line
// is taken, one character more is "line too long". On Windows the system's bound comes first.
TEST(Zebu, NameInASectionLineIsBoundedByTheLine) {
    struct Case {
        const char* section; // the lines before the naming line
        std::string command; // what stands in front of the name
        std::size_t longest; // the longest name the line holds
    };
    const std::vector<Case> cases = {
        {"BEGIN MSG\n", "FILE ", 995},
        {"BEGIN MSG\n", "FILE NEW ", 991},
        {"BEGIN MSG\nFILE NEW A\n", "DUMP ", 995},
        {"BEGIN VNP\nFILE NEW V\n", "LIST ", 995},
        {"BEGIN SCREEN\nFILE NEW S\n", "MENU ICN 1 ", 989},
        {"BEGIN TFONT\nFILE NEW F\n", "PART ", 995},
    };
    for (const Case& c : cases) {
        for (const std::size_t length : {c.longest, c.longest + 1}) {
            SCOPED_TRACE(c.command + std::to_string(length));
            Temp_dir dir;
            const Run_result run =
                compile(dir, c.section + c.command + std::string(length, 'n') + "\nEND\n");
            EXPECT_EQ(run.output.find("line too long at line number") != std::string::npos,
                      length > c.longest)
                << run.output;
        }
    }
}
#endif

// Help is expected to win over a file name and over /SO, in either letter case, with exit status
// 0.
TEST(Zebu, HelpAndVersionWhateverElseIsOnTheLine) {
    Temp_dir dir;
    // Compiling this file would print an unknown command message, which makes its absence below a
    // proof that the file was not compiled.
    write_file(dir.file("X.DEF"), crlf("X\n"));
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--help"}, {"X", "--HELP", "/SO"}}) {
        const Run_result run = run_zebu(arguments, dir.path().string());
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.output.rfind("Usage: ZEBU FILE... [/E] [/SO]\r\n", 0), 0U) << run.output;
        EXPECT_EQ(run.output.find("Unknown command"), std::string::npos); // nothing compiled
    }
    // The whole output is this one line, without the banner.
    const Run_result run = run_zebu({"--version"}, dir.path().string());
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "ZEBU " ZEBU_VERSION "\r\n");
}

} // namespace

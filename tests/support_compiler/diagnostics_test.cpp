// The standard-error lines of ZEBU's errors and warnings ("FILE:LINE: error: TEXT"), /SO keeping
// the error messages, and -h / --help of ZEBU and zebu-view.
#include "memory_platform.hpp"
#include "test_support.hpp"

#include "skeleton/compiler_state.hpp"
#include "text/console.hpp"

#include <gtest/gtest.h>

namespace {

using namespace zebu;
using namespace zebu_test;

// Runs definition texts with mistakes through the built program and compares standard error with
// the expected "error:" and "warning:" lines. Several tests loop over a table and compile each
// text in a folder of its own. Console text and exit status are checked beside it where they
// matter, because the two streams place a mistake differently: for a continued statement the
// console gives the last line, standard error the first. The final test calls the console routines
// directly on an in-memory platform, where both streams can be compared byte for byte.
struct Diagnostic_case {
    const char* section;
    std::string text;   // X.DEF
    std::string errors; // standard error, with "\n" line ends
};

// Compiles the case's text, checking standard error; the run for more checks.
Run_result run_case(const Diagnostic_case& c) {
    Temp_dir dir;
    Run_result run = compile(dir, c.text);
    // The whole stream is compared, so a second message about the same mistake would fail the case
    // as well.
    EXPECT_EQ(run.errors, error_lines(c.errors));
    return run;
}

// One or two typical errors of every section kind and of the skeleton, through the built
// program.
TEST(Diagnostics, EveryErrorNamesTheFileAndTheLine) {
    const std::vector<Diagnostic_case> cases = {
        {"MSG", "BEGIN MSG\nFILE NEW P\nMSG 0 x\nEND MSG\nEND\n",
         "X.DEF:3: error: invalid message number 0\n"},
        {"MSG without END", "BEGIN MSG\nFILE NEW P\nMSG 1 x\n",
         "X.DEF:3: error: Unknown command\n"},
        {"MSG END word", "BEGIN MSG\nFILE NEW P\nEND MS\nEND\n",
         "X.DEF:3: error: \"MSG\" word expected\n"},
        {"VNP", "BEGIN VNP\nFILE NEW V\nCMD 1 ABCDEFGHIJKL\nEND VNP\nEND\n",
         "X.DEF:3: error: word too long (more than 10 chars)\n"},
        {"VNP depth",
         "BEGIN VNP\nFILE NEW V\nCMD 1 A B C D E F G H I J K L M N O P Q R S T U V\nEND VNP\nEND\n",
         "X.DEF:3: error: too many words for this command\n"},
        {"MOD", "BEGIN MOD\nFILE NEW M\nMOD 0 A\nEND MOD\nEND\n",
         "X.DEF:3: error: invalid modifier number 0\n"},
        {"HELP", "BEGIN HELP\nFILE NEW H\nVNP 5 0\n@\nEND HELP\nEND\n",
         "X.DEF:3: error: Can not use help index less than 0\n"},
        {"KEYMACRO", "BEGIN KEYMACRO\nFILE NEW K\nMACRO a b\nEND KEYMACRO\nEND\n",
         "X.DEF:3: error: must use SET command before MACRO command\n"},
        {"STRINGMACRO", "BEGIN STRINGMACRO\nFILE NEW S\nMACRO a\nEND STRINGMACRO\nEND\n",
         "X.DEF:3: error: missing second string\n"},
        {"CONFIG", "BEGIN CONFIG\nFILE NEW C\n0 x\nEND CONFIG\nEND\n",
         "X.DEF:3: error: Unknown command 0\n"},
        {"DDIF", "BEGIN DDIF\nFILE NEW D\n-1 x\nEND DDIF\nEND\n",
         "X.DEF:3: error: Unknown command -1\n"},
        {"GCP", "BEGIN GCP\nFILE NEW G\nWORDS\nEND GCP\nEND\n",
         "X.DEF:3: error: Unknown command WORDS\n"},
        {"SCREEN", "BEGIN SCREEN\nMAX MENU -1\nEND SCREEN\nEND\n",
         "X.DEF:2: error: MAX MENU below 0\n"},
        {"TABLET", "BEGIN TABLET\nKEY SIZE 0 0\nFILE NEW T\nEND TABLET\nEND\n",
         "X.DEF:3: error: key width or height 0 for a new tablet file\n"},
        {"TFONT", "BEGIN TFONT\nPART A.PRT\nEND TFONT\nEND\n",
         "X.DEF:2: error: file command must be used first\n"},
        {"top level", "BEGIN NOSUCH\nEND\n", "X.DEF:1: error: Unknown command NOSUCH\n"},
        {"missing support file", "BEGIN MSG\nFILE NONE\nEND MSG\nEND\n",
         "X.DEF:2: error: Can not find file NONE.MSG\n"},
        // A statement continued over lines: its first line (the console shows the last).
        {"continued", "BEGIN MSG\nFILE NEW P\nMSG 1 a \\\nb \\\nc\nMSG 0 y\nEND MSG\nEND\n",
         "X.DEF:6: error: invalid message number 0\n"},
    };
    for (const Diagnostic_case& c : cases) {
        SCOPED_TRACE(c.section);
        // The comparison is made inside run_case; the returned run is not needed here.
        run_case(c);
    }
}

TEST(Diagnostics, ContinuedStatementIsNamedByItsFirstLine) {
    Temp_dir dir;
    const Run_result run =
        compile(dir, "BEGIN TABLET\nFILE NEW T\nTABLET CMD 1 1 \\\n" + std::string(900, 'a') +
                         " \\\n" + std::string(900, 'b') + "\nEND TABLET\nEND\n");
    // The console puts the number in 6 columns, hence the blanks before the 5.
    EXPECT_NE(run.output.find("text too long at line number     5"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.errors, error_lines("X.DEF:3: error: text too long\n"));
}

TEST(Diagnostics, LinesPassedOverGiveWarnings) {
    // These lines have no effect on the files, and a warning says why. The MAX case has two of
    // them, which also fixes their order: by line, one for each statement passed over.
    const std::vector<Diagnostic_case> cases = {
        {"MENU", "BEGIN SCREEN\nFILE NEW S\nMENU CDM 1 2 3 4 5 x\nEND SCREEN\nEND\n",
         "X.DEF:3: warning: MENU CDM ignored: CMD, ICN or ACTIVE expected\n"},
        {"MENU before FILE", "BEGIN SCREEN\nMENU CMD 1 2 3 4 5 x\nFILE NEW S\nEND SCREEN\nEND\n",
         "X.DEF:2: warning: MENU ignored: no menu file open\n"},
        {"MAX after FILE", "BEGIN SCREEN\nFILE NEW S\nMAX MENU 5\nWINDOW BETA 1\nEND SCREEN\nEND\n",
         "X.DEF:3: warning: MAX ignored: it sizes the next FILE NEW, a file is open\n"
         "X.DEF:4: warning: WINDOW BETA ignored: ALPHA or GRAPHICS expected\n"},
        {"MENU ICN", "BEGIN SCREEN\nFILE NEW S\nMENU ICN 1 NONE.ICN\nEND SCREEN\nEND\n",
         "X.DEF:3: warning: MENU ICN ignored: menu image file not found NONE.ICN\n"},
        {"TABLET", "BEGIN TABLET\nTABLET CMD 1 1 x\nEND TABLET\nEND\n",
         "X.DEF:2: warning: TABLET CMD ignored: no tablet file open\n"},
        {"STRINGMACRO", "BEGIN STRINGMACRO\nMACRO a b\nDUMP D.TXT\nEND STRINGMACRO\nEND\n",
         "X.DEF:2: warning: MACRO checked and ignored: no support file open\n"
         "X.DEF:3: warning: DUMP ignored: no support file open\n"},
    };
    for (const Diagnostic_case& c : cases) {
        SCOPED_TRACE(c.section);
        const Run_result run = run_case(c);
        // Warnings leave the exit status at 0 and do not enter the summary, so a definition file
        // with passed-over lines still counts as compiled.
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(without_banner(run.output), summary("no")); // nothing more on the console
    }
}

// A case whose errors text is empty asserts that its quotes draw no warning. The kept bytes are
// searched for in the support file, so they must be written as the section stores them and not as
// they look in the definition.
struct Unclosed_quote_case {
    const char* section;
    std::string text;   // X.DEF; line 3 holds the quote
    std::string file;   // the support file it writes
    std::string kept;   // bytes the file holds: what the line's end left in the quote
    std::string errors; // standard error, with "\n" line ends
};

// A quote a line does not close is compiled as before (the text in it runs to the end of the
// line, "--" in it is kept) and warned of once, also where a section reads its lines twice.
TEST(Diagnostics, UnclosedQuotesAreWarnedOf) {
    // This warning belongs to a quote that opens a text, where everything up to the line's end
    // becomes part of that text.
    const std::string runs_on = "X.DEF:3: warning: quote not closed: the text in it runs to the "
                                "end of the line\n";
    // This one belongs to a quote inside a word, as in don't. It opens no text, but it keeps the
    // "--" after it from starting a comment.
    const std::string dashes_kept =
        "X.DEF:3: warning: quote not closed: \"--\" after it is kept as text, not a comment\n";
    const std::vector<Unclosed_quote_case> cases = {
        {"MSG", "BEGIN MSG\nFILE NEW P\nMSG 1 \"Select -- point\nMSG 2 b\nEND MSG\nEND\n", "P.MSG",
         "Select -- point", runs_on},
        {"MSG, quote inside a word", "BEGIN MSG\nFILE NEW P\nMSG 1 don't -- x\nEND MSG\nEND\n",
         "P.MSG", "don't--x", dashes_kept},
        {"MSG continued", "BEGIN MSG\nFILE NEW P\nMSG 1 'a b \\\nc\nEND MSG\nEND\n", "P.MSG",
         "a b c", runs_on},
        {"VNP", "BEGIN VNP\nFILE NEW V\nCMD 100 \"LI NE\nEND VNP\nEND\n", "V.VNP", "LI NE",
         runs_on},
        {"MOD", "BEGIN MOD\nFILE NEW M\nMOD 3 FONT Q ON \"STAN -- 0 2\nEND MOD\nEND\n", "M.MOD",
         "STAN -- 0 2", runs_on},
        {"KEYMACRO",
         "BEGIN KEYMACRO\nFILE NEW K\nSET 1\nMACRO #0#; \"LINE -- F1\nEND KEYMACRO\nEND\n", "K.MAC",
         "LINE -- F1",
         "X.DEF:4: warning: quote not closed: the text in it runs to the end "
         "of the line\n"},
        {"STRINGMACRO",
         "BEGIN STRINGMACRO\nFILE NEW S\nMACRO hl 'HOR LINE \nEND STRINGMACRO\nEND\n", "S.SMC",
         "HOR LINE", runs_on},
        {"CONFIG", "BEGIN CONFIG\nFILE NEW C\n12 TITLE \"x -- y\nEND CONFIG\nEND\n", "C.CFG",
         "TITLE \"x -- y", runs_on},
        {"DDIF", "BEGIN DDIF\nFILE NEW D\n10 IN;SP1;'PA -- 0\nEND DDIF\nEND\n", "D.DIF",
         "IN;SP1;'PA -- 0", dashes_kept},
        {"GCP", "BEGIN GCP\nFILE NEW G\nWORD 81 'DR IL\nEND GCP\nEND\n", "G.GCP", "DR IL", runs_on},
        {"SCREEN",
         "BEGIN SCREEN\nFILE NEW S\nMENU CMD 1 0 0 40 20 \"LINE -- box\nEND SCREEN\nEND\n", "S.MNU",
         "LINE -- box", runs_on},
        {"TABLET",
         "BEGIN TABLET\nTABLET AREA 0 0 12 8\nKEY SIZE 2 2\nSCREEN 0 0 8 6\nFILE NEW T\n"
         "TABLET CMD 1 1 'ERASE -- key\nEND TABLET\nEND\n",
         "T.TAB", "ERASE -- key",
         "X.DEF:6: warning: quote not closed: the text in it runs to the "
         "end of the line\n"},
        // Quotes that close, or that a word holds without changing the line: no warning.
        {"closed quotes",
         "BEGIN MSG\nFILE NEW P\nMSG 1 'Mode \"A\"' \"a\"\"b\" don't \"c -- d\"\nMSG 2 it's\n"
         "END MSG\nEND\n",
         "P.MSG", "Mode \"A\"abdon'tc -- d", ""},
    };
    for (const Unclosed_quote_case& c : cases) {
        SCOPED_TRACE(c.section);
        Temp_dir dir;
        const Run_result run = compile(dir, c.text);
        // An exact comparison, so a section that reads its lines twice and warned twice would fail
        // here.
        EXPECT_EQ(run.errors, error_lines(c.errors));
        // The unclosed quote stays a warning: the summary is that of a run without errors.
        EXPECT_EQ(without_banner(run.output), summary("no"));
        // The support file is binary, so the text is looked for anywhere in it instead of at an
        // offset.
        EXPECT_NE(read_file(dir.file(c.file)).find(c.kept), std::string::npos) << c.kept;
    }
}

// Errors about a file and not a line, and the name as the user typed it.
TEST(Diagnostics, FilesAreNamedAsTyped) {
    Temp_dir dir;
    std::filesystem::create_directory(dir.path() / "defs");
    // The file has a lower-case extension while the command below gives none. The program adds
    // .DEF and still finds it.
    write_file(dir.file("defs/prompts.def"),
               crlf("BEGIN MSG\nFILE NEW P\nMSG 0 x\nEND MSG\nEND\n"));
    // Three kinds of message in one run. The switch comes last on the command line but its warning
    // comes first, so switches are dealt with before the files. Messages that belong to no line
    // start with ZEBU, and the missing file does not keep the error of the file before it from
    // being shown.
    Run_result run = run_zebu({"defs/prompts", "NOSUCH", "/Q"}, dir.path().string());
    EXPECT_EQ(run.errors, error_lines("ZEBU: warning: unknown switch /Q ignored\n"
                                      "defs/prompts.DEF:3: error: invalid message number 0\n"
                                      "ZEBU: error: can not find file NOSUCH.DEF\n"));
    // A name found by a search is shown as found.
    run = run_zebu({"*.DEF"}, (dir.path() / "defs").string());
    // The pattern is in upper case and the message shows prompts.def, the name as it is in the
    // folder.
    EXPECT_EQ(run.errors, error_lines("prompts.def:3: error: invalid message number 0\n"));
}

TEST(Diagnostics, SilentSwitchKeepsTheErrorMessages) {
    Temp_dir dir;
    Run_result run = run_zebu({"NOSUCH", "/SO"}, dir.path().string());
    // With /SO the banner and the summary are gone, and so is the empty line that otherwise
    // precedes a message.
    EXPECT_EQ(run.output, "can not find file NOSUCH.DEF\r\n");
    EXPECT_EQ(run.errors, error_lines("ZEBU: error: can not find file NOSUCH.DEF\n"));
    // A definition file that can not be found makes the run fail.
    EXPECT_EQ(run.exit_status, 1);
    // The text ends inside the section, so the command word is empty. The console keeps the blank
    // before the missing word; standard error drops it.
    run = compile(dir, "BEGIN MSG\nFILE NEW P\n", {"/SO"});
    EXPECT_EQ(run.output, "Unknown command \r\n");
    EXPECT_EQ(run.errors, error_lines("X.DEF:2: error: Unknown command\n"));
    // A warning is not an error message: /SO silences it on the console.
    run = compile(dir, "BEGIN SCREEN\nFILE NEW S\nMENU CDM\nEND SCREEN\nEND\n", {"/SO", "/Q"});
    // Both warnings are still on standard error, so a silent run does not hide them altogether.
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors,
              error_lines("ZEBU: warning: unknown switch /Q ignored\n"
                          "X.DEF:3: warning: MENU CDM ignored: CMD, ICN or ACTIVE expected\n"));
}

TEST(Diagnostics, HelpOptions) {
    Temp_dir dir;
    const Run_result help = run_zebu({"--help"}, dir.path().string());
    // An assertion that ends the test, since the runs below are compared with this output.
    ASSERT_EQ(help.exit_status, 0);
    // Searching backwards from 0 can match at the start alone, so this tests that the text begins
    // with the usage line.
    EXPECT_EQ(help.output.rfind("Usage: ZEBU FILE...", 0), 0U) << help.output;
    for (const std::string option : {"-h", "-H"}) {
        const Run_result run = run_zebu({option}, dir.path().string());
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.output, help.output);
        EXPECT_EQ(run.errors, "");
    }
#ifdef ZEBU_VIEW_PATH
    // The viewer is tested only in builds that define its path.
    const Run_result view_help = run_program(ZEBU_VIEW_PATH, {"--help"}, dir.path().string());
    EXPECT_EQ(view_help.exit_status, 0);
    EXPECT_EQ(view_help.output.rfind("Usage: zebu-view FILE", 0), 0U) << view_help.output;
    const Run_result view_h = run_program(ZEBU_VIEW_PATH, {"-h"}, dir.path().string());
    EXPECT_EQ(view_h.exit_status, 0);
    EXPECT_EQ(view_h.output, view_help.output);
    // An unknown option, two files, no argument and a file followed by -o are refused. Help that
    // was asked for goes to standard output with status 0; here the usage goes to standard error
    // with status 2, and standard output stays empty.
    for (const std::vector<std::string>& wrong :
         std::vector<std::vector<std::string>>{{"-x"}, {"A", "B"}, {}, {"A", "-o"}}) {
        const Run_result run = run_program(ZEBU_VIEW_PATH, wrong, dir.path().string());
        EXPECT_EQ(run.exit_status, 2);
        EXPECT_EQ(run.output, "");
        EXPECT_NE(run.errors.find("Usage: zebu-view FILE"), std::string::npos) << run.errors;
    }
#endif
}

// The standard-error line as the console routines make it, on the in-memory platform.
TEST(Diagnostics, MessageTextAndPlace) {
    Memory_platform platform;
    Compiler_state state{platform};
    // No source name is set yet, so the line starts with ZEBU. The leading blank of the text and
    // the padding of the number appear on the console and are gone on standard error.
    print_number_between(state, " index number", 5, " has already been used",
                         Console_route::direct);
    const std::string name("DEFS\\A.DEF");
    state.source_name = text_of(name);
    print_word_expected(state, "MSG"); // line 0: the file alone
    // From here the place includes a line; at 0 the counter was left out of it.
    state.line_counter = 12;
    print_number_line(state, "invalid message number", 0, Console_route::direct);
    // Text sent by this route reaches the console but adds no line to standard error.
    print_number_line(state, "size:", 7, Console_route::silenceable); // no message
    state.continued_from = 10;
    state.continued_to = 12;
    // The line number asked for here appears in the console text. On standard error it is part of
    // the place at the front and is not repeated at the end.
    Console_message(state, Message_kind::warning).text("w").number(-3).line_number().end();
    EXPECT_EQ(platform.errors, "ZEBU: error: index number 5 has already been used\r\n"
                               "DEFS\\A.DEF: error: \"MSG\" word expected\r\n"
                               "DEFS\\A.DEF:12: error: invalid message number 0\r\n"
                               "DEFS\\A.DEF:10: warning: w -3\r\n");
    // Numbers take 6 columns on the console, so 5 has five blanks before it and -3 has four.
    EXPECT_EQ(platform.console, "\r\n index number     5 has already been used\r\n"
                                "\r\n\"MSG\" word expected\r\n"
                                "\r\ninvalid message number     0\r\n"
                                "size:     7\r\n"
                                "w    -3 at line number    12");
}

} // namespace

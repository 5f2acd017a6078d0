// The diagnostic lines of kelv and kelv-asm on standard error ("FILE:LINE: error: TEXT"), the
// lookup of a job's files in the job file's folder, and the command lines of the tools; all
// through the built programs.
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A program that does nothing in every event.
const std::string quiet_listing = "start: done\n event 1 start\n";

// Each test gets a temporary folder of its own, in which run starts the built programs. Relative
// names in arguments and in expected messages are therefore relative to that folder.
class Diagnostics : public ::testing::Test {
  protected:
    kelv_test::temp_dir dir;

    // Creates the folders in the name first, so a test can write "Jobs/P1.txt" without preparing
    // Jobs.
    void write(const std::string& name, const std::string& bytes) {
        fs::create_directories((dir / name).parent_path());
        kelv_test::write_file(dir / name, bytes);
    }
    // Assembles the listing inside the test process, so tests of kelv do not depend on the
    // kelv-asm program.
    void write_program(const std::string& name, const std::string& listing) {
        write(name, kelv_test::image_bytes(kelv_test::assemble_or_fail(listing)));
    }
    kelv_test::run_result run(const char* program, const std::vector<std::string>& args) {
        return kelv_test::run_program(program, args, dir.path());
    }
};

TEST_F(Diagnostics, EveryReaderReportsFileAndLine) {
    const struct {
        const char* what;
        std::map<std::string, std::string> files; // besides P.nc9, the quiet program
        std::string post;                         // the second argument
        // Compared in full, so an additional diagnostic fails the case as surely as a missing one.
        std::string err;                          // all of standard error
    } cases[] = {
        {"job header number, too long a tool-path name",
         {{"JOB1.job", "1 MILL VMC MM ABS 0\n1e999 0 0 NONE NONE\nx\n" + std::string(90, 'a') +
                           ".nc2 long\nlast\n"}},
         "@P",
         "JOB1.job:2: error: number out of range, job header: 1e999 (ignored)\n"
         "JOB1.job:4: error: tool-path name too long (more than 80 characters), skipped: " +
             std::string(90, 'a') + ".nc2\n"},
        {"header record number",
         {{"JOB1.job", "1 M V M A 0 0 0 0 N N\nP1.nc2 one\n"},
          {"P1.txt", "0 0 100\n\nc 1 2 3 99999\nn OP\n"},
          {"P1.nc2", ""}},
         "@P",
         "P1.txt:3: error: number out of range, record c: 99999 (ignored)\n"},
        {"tool-path fields: a line end taken as a value, block and line numbers apart",
         {{"JOB1.job", "1 M V M A 0 0 0 0 N N\nP1.nc2 one\n"},
          {"P1.txt", "0 0 100\nn OP\n"},
          {"P1.nc2", "G1 X1\r\n\r\nG1 Xq\r\nG1 Y2\nG99999\n\n\rM#\n"}},
         "@P",
         "P1.nc2:3: error: expected FLOAT, found the line end\n"
         "P1.nc2:5: error: number out of range, block 3: 99999 (ignored)\n"
         "P1.nc2:8: error: expected SHORT, found '#'\n"},
        {"include parameter",
         {{"JOB1.job", "1 M V M A 0 0 0 0 N N\nP1.nc2 one\n"},
          {"P1.txt", "0 0 100\ni w INC.inc 1 2\nn OP\n"},
          {"INC.inc", "(start #0)\n#12 #3\n"},
          {"P1.nc2", ""}},
         "@P",
         "INC.inc:2: warning: include parameter #12 does not exist (0 to 9), copied as it is\n"},
        {"remap word",
         {{"JOB1.job", ""}, {"P.ini", "* comment\n81 83\n76 zz\n"}},
         "@P.x",
         "P.ini:3: error: 'zz' is not a code (pairs of integers from -32768 to 32767 expected); "
         "the rest of the file is not read\n"},
        {"remap pair",
         {{"JOB1.job", ""}, {"P.ini", "81 83\n\n76\n"}},
         "@P.x",
         "P.ini:3: warning: the last code has no partner and is ignored\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the folder so that no file of the previous case, such as P1.txt or P.ini, can be
        // found by the next. The program image goes with it and is written again.
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        write_program("P.nc9", quiet_listing);
        for (const auto& [name, bytes] : c.files) {
            write(name, bytes);
        }
        const kelv_test::run_result r = run(KELV_PROGRAM, {"JOB1", c.post});
        EXPECT_EQ(r.err, c.err);
        // These diagnostics do not stop the job: kelv still ends with status 0.
        EXPECT_EQ(r.status, 0) << r.out;
    }
}

// Takes the places of the errors from kelv-trace, turns them into line numbers and expects kelv to
// name the same places in the same order. The test so does not need to know which events a block
// raises.
TEST_F(Diagnostics, ProgramErrorLinesNameTheBlockBeingExecuted) {
    // Every event but the first pops an empty stack: one error line per event raised.
    std::string listing = "start: done\nbad: store_v9\n done\n event 1 start\n";
    for (int k = 2; k <= 40; ++k) {
        listing += " event " + std::to_string(k) + " bad\n";
    }
    write_program("P.nc9", listing);
    write("JOB1.job", "1 M V M A 0 0 0 0 N N\nP1.nc2 one\n");
    write("P1.txt", "0 0 100\nn OP\n");
    // Blocks 1 to 5 start on lines 1, 3, 5, 8 and 9.
    write("P1.nc2", "\n\nG1 X5 Y5 Z5\n\nG0 X9\n\r\n\rG1 X1 Y1\r\nG1 Y7\n");
    const std::map<std::string, std::string> line_of_block = {{"P1.nc2 block 1", "P1.nc2:1:"},
                                                              {"P1.nc2 block 2", "P1.nc2:3:"},
                                                              {"P1.nc2 block 3", "P1.nc2:5:"},
                                                              {"P1.nc2 block 4", "P1.nc2:8:"},
                                                              {"P1.nc2 block 5", "P1.nc2:9:"}};
    // kelv-trace tells the place of every error line: "error [P1.nc2 block 3] in doerror(...".
    const kelv_test::run_result trace = run(KELV_TRACE_PROGRAM, {"JOB1", "@P"});
    ASSERT_EQ(trace.status, 0);
    std::vector<std::string> expected;
    for (const std::string& line : kelv_test::lines_of(trace.out)) {
        if (line.rfind("error [", 0) == 0) {
            // "error [" has 7 characters. In "error [P1.nc2 block 3]" the bracket closes at index
            // 21, which leaves the 14 characters of "P1.nc2 block 3".
            const std::string place = line.substr(7, line.find(']') - 7);
            const auto found = line_of_block.find(place);
            // An error raised outside the five blocks has no line to name, and kelv puts its own
            // name there.
            expected.push_back(found != line_of_block.end() ? found->second : "kelv:");
        }
    }
    const kelv_test::run_result r = run(KELV_PROGRAM, {"JOB1", "@P"});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> places;
    for (const std::string& line : kelv_test::lines_of(r.err)) {
        const std::size_t at = line.find(" error: in doerror(15, ");
        // Every line on standard error has to be one of the pop errors; a line of another kind
        // ends the test here, before its missing position is used.
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - 6), ", pop)") << line;
        // Keeps the colon at the end, as in "P1.nc2:8:", to match the values of the map.
        places.push_back(line.substr(0, at));
    }
    EXPECT_EQ(places, expected);
    // Moves of several blocks and the end of the run raised events.
    EXPECT_NE(std::find(places.begin(), places.end(), "P1.nc2:8:"), places.end());
    // Comparing the two lists alone would also succeed if both were empty or lacked the later
    // blocks, so the places that matter are looked for by name.
    EXPECT_NE(std::find(places.begin(), places.end(), "P1.nc2:9:"), places.end());
    EXPECT_NE(std::find(places.begin(), places.end(), "kelv:"), places.end());
    // Standard output has every error line, as before.
    std::size_t shown = 0;
    // Moves on one character after each hit, since the search would otherwise find the same line
    // again without end.
    for (std::size_t at = 0; (at = r.out.find("in doerror(15, ", at)) != std::string::npos; ++at) {
        ++shown;
    }
    EXPECT_EQ(shown, places.size());
}

TEST_F(Diagnostics, ShortImageNamesTheImageFile) {
    // 100 bytes are too few for an image, and the error line repeats that size as its second
    // value. kelv reports it and runs what it has, ending with status 0.
    write("P.nc9", std::string(100, '\0'));
    write("JOB1.job", "");
    const kelv_test::run_result r = run(KELV_PROGRAM, {"JOB1", "@P"});
    // The zero image then runs into errors of its own, raised outside the tool paths.
    const std::vector<std::string> lines = kelv_test::lines_of(r.err);
    // Has to stop the test when there is no output, because the next check reads the first line.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "P.nc9: error: in doerror(2, 100, Filesize)");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("kelv: error: in doerror(", 0), 0u) << lines[i];
    }
    EXPECT_EQ(r.status, 0);
}

// The undefined label is reported in its place between the other two errors, so the list follows
// the lines of the listing. Standard output carries just the first error, and no image is written
// after a failure.
TEST_F(Diagnostics, KelvAsmReportsEveryErrorOfTheListing) {
    write("bad.lst", "done\nfly\ngoto nowhere\n\nint_short 40000\ndone\n");
    const kelv_test::run_result r = run(KELV_ASM_PROGRAM, {"bad.lst", "bad.nc9"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "bad.lst: line 2: unknown instruction: fly\n"); // the first, as before
    EXPECT_EQ(r.err, "bad.lst:2: error: unknown instruction: fly\n"
                     "bad.lst:3: error: undefined label: nowhere\n"
                     "bad.lst:5: error: integer -32768 to 32767 expected: 40000\n");
    EXPECT_FALSE(fs::exists(dir / "bad.nc9"));

    write("sub/good.lst", quiet_listing);
    // The image goes where its own argument says, here the current folder, and not next to the
    // listing in sub.
    const kelv_test::run_result good = run(KELV_ASM_PROGRAM, {"sub/good.lst", "good.nc9"});
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.err, "");
    EXPECT_TRUE(fs::exists(dir / "good.nc9"));
}

TEST_F(Diagnostics, JobFilesAreLookedForInTheJobFolderAfterTheCurrentOne) {
    // The examples, run in their folder and from the folder above it, give the same NC output.
    for (const auto& entry : fs::directory_iterator(KELV_EXAMPLE_DIR)) {
        fs::create_directories(dir / "Jobs");
        fs::copy_file(entry.path(), dir / "Jobs" / entry.path().filename());
    }
    ASSERT_EQ(run(KELV_ASM_PROGRAM, {"Jobs/mill.lst", "Jobs/mill.nc9"}).status, 0);
    const kelv_test::run_result inside =
        kelv_test::run_program(KELV_PROGRAM, {"MILL", "@mill"}, dir / "Jobs");
    ASSERT_EQ(inside.status, 0) << inside.out;
    const std::string nc = kelv_test::read_file(dir / "Jobs" / "MILL.nc2");
    // Removes the first result, so the comparison below cannot succeed on a file that the second
    // run failed to write.
    fs::remove(dir / "Jobs" / "MILL.nc2");
    const kelv_test::run_result above = run(KELV_PROGRAM, {"Jobs/MILL", "@Jobs/mill"});
    EXPECT_EQ(above.status, 0) << above.out;
    EXPECT_EQ(above.out, inside.out);
    EXPECT_EQ(kelv_test::read_file(dir / "Jobs" / "MILL.nc2"), nc);

    // The current folder first; diagnostics name the file that was read, with its folder.
    write_program("Jobs/P.nc9", quiet_listing);
    write("Jobs/JOB1.job", "1 M V M A 0 0 0 0 N N\nP1.nc2 one\n");
    write("Jobs/P1.txt", "0 0 100\nn OP\n");
    write("Jobs/P1.nc2", "\nG1 Xq\n");
    const kelv_test::run_result from_job = run(KELV_PROGRAM, {"Jobs/JOB1", "@Jobs/P"});
    EXPECT_EQ(from_job.status, 0) << from_job.out;
    EXPECT_EQ(from_job.err, "Jobs/P1.nc2:2: error: expected FLOAT, found the line end\n");
    // From now on P1.nc2 exists in both folders, and the message loses the Jobs prefix because the
    // current folder is searched first.
    write("P1.nc2", "G1 Yq\n");
    const kelv_test::run_result from_current = run(KELV_PROGRAM, {"Jobs/JOB1", "@Jobs/P"});
    EXPECT_EQ(from_current.status, 0) << from_current.out;
    EXPECT_EQ(from_current.err, "P1.nc2:1: error: expected FLOAT, found the line end\n");

    // In neither folder: reported with the name the job gives.
    fs::remove(dir / "Jobs" / "P1.txt");
    const kelv_test::run_result missing = run(KELV_PROGRAM, {"Jobs/JOB1", "@Jobs/P"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("\nCannot open P1.txt\n"), std::string::npos) << missing.out;
    EXPECT_EQ(missing.err, "Jobs/JOB1.job:2: error: cannot open P1.txt\n" +
                               kelv_test::reported("txtfile", ENOENT));
}

TEST_F(Diagnostics, ToolsAnswerWrongArgumentsWithTheUsageAndStatusTwo) {
    // The input files exist, so a failure can come from the arguments alone and not from a file
    // that cannot be opened.
    write("x.lst", quiet_listing);
    write_program("x.nc9", quiet_listing);
    // An option takes the next argument whatever it is: in "-e x.nc9" the file name is read as the
    // count and refused. 1537 is the first count above the limit, and an empty count is refused
    // too.
    const struct {
        const char* program;
        std::vector<std::string> args;
        const char* problem; // the first line of standard error, after "NAME: "
    } cases[] = {
        {KELV_ASM_PROGRAM, {}, "a listing and an image file are needed"},
        {KELV_ASM_PROGRAM, {"x.lst"}, "a listing and an image file are needed"},
        {KELV_ASM_PROGRAM, {"-x", "x.lst", "y.nc9"}, "unknown option -x"},
        {KELV_ASM_PROGRAM, {"x.lst", "y.nc9", "z"}, "a listing and an image file are needed"},
        {KELV_DISASM_PROGRAM, {}, "one image file is needed"},
        {KELV_DISASM_PROGRAM, {"-e"}, "-e needs an event count"},
        {KELV_DISASM_PROGRAM, {"-e", "x.nc9"}, "-e needs an event count 0 to 1536"},
        {KELV_DISASM_PROGRAM, {"-e", "1537", "x.nc9"}, "-e needs an event count 0 to 1536"},
        {KELV_DISASM_PROGRAM, {"-e", "", "x.nc9"}, "-e needs an event count 0 to 1536"},
        {KELV_DISASM_PROGRAM, {"-q", "x.nc9"}, "unknown option -q"},
        {KELV_DISASM_PROGRAM, {"x.nc9", "y.nc9"}, "one image file is needed"},
        {KELV_TRACE_PROGRAM, {}, "a job and @POST are needed"},
        {KELV_TRACE_PROGRAM, {"JOB1"}, "a job and @POST are needed"},
        {KELV_TRACE_PROGRAM, {"-x", "JOB1", "@x"}, "unknown option -x"},
        {KELV_PLOT_PROGRAM, {}, "no job named"},
        {KELV_PLOT_PROGRAM, {"-x", "JOB1"}, "unexpected argument -x"},
        {KELV_PLOT_PROGRAM, {"JOB1", "--plane", "AB"}, "--plane takes XZ or YZ"},
    };
    for (const auto& c : cases) {
        // Drops the folder and an extension such as .exe, leaving the name that the program prints
        // for itself.
        const std::string name = fs::path(c.program).stem().string();
        SCOPED_TRACE(name + " " + (c.args.empty() ? "" : c.args[0]));
        const kelv_test::run_result r = run(c.program, c.args);
        // Status 2 marks wrong arguments, as opposed to the status 1 of a listing or a job that
        // fails.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        const std::vector<std::string> lines = kelv_test::lines_of(r.err);
        ASSERT_EQ(lines.size(), 2u) << r.err;
        EXPECT_EQ(lines[0], name + ": " + c.problem);
        // Leaves out the first letter so that both "Usage" and "usage" match.
        EXPECT_NE(lines[1].find("sage: " + name + " "), std::string::npos) << lines[1];
    }
    // Two of the cases name y.nc9 as the image to write; wrong arguments must be noticed before it
    // is created.
    EXPECT_FALSE(fs::exists(dir / "y.nc9"));
}

TEST_F(Diagnostics, DashHAndDashDashHelpPrintTheHelp) {
    for (const char* program : {KELV_PROGRAM, KELV_ASM_PROGRAM, KELV_DISASM_PROGRAM,
                                KELV_TRACE_PROGRAM, KELV_PLOT_PROGRAM}) {
        const std::string name = fs::path(program).stem().string();
        for (const char* option : {"-h", "--help"}) {
            SCOPED_TRACE(name + " " + option);
            // Help that was asked for goes to standard output with status 0, whereas the usage
            // shown for wrong arguments goes to standard error.
            const kelv_test::run_result r = run(program, {option});
            EXPECT_EQ(r.status, 0);
            // rfind with position 0 tests just the start of the text, so nothing may be printed
            // before the usage line.
            EXPECT_EQ(r.out.rfind("Usage: " + name + " ", 0), 0u) << r.out;
            EXPECT_EQ(r.err, "");
        }
    }
}

} // namespace

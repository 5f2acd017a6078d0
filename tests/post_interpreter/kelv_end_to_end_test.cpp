// Runs the built kelv and its tools in a temporary folder, as a user would.
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// Expected console texts are built by appending to this constant, because kelv prints the banner
// before its other messages, errors included. The job tests hold a copy of their own, so a changed
// banner has to be changed in both.
const std::string banner = "\nkelv Post Interpreter\nRevision 4.0\n";
const std::string usage = "\nUsage:\n   kelv aaa @xyz\n\n"
                          "where:\n   aaa = job name (without .job extension)\n"
                          "   xyz = compiled post processor (without .nc9 extension)\n";
const std::string at_message = "\nPost processor name must be proceeded with '@'\n";
// Names JOB1.job outright, so it fits runs whose job argument comes down to that name, such as
// JOB1 or JOB1.OLD. It is printed once the job file has been read, which makes it a marker for how
// far a stopped run came.
const std::string no_entries = "Job file JOB1.job lists no tool-path files (words holding .nc2)\n";

// The last line of a run that stopped early.
std::string stopped(const std::string& nc_name) {
    // Takes the output name with its extension, as kelv forms it from the job argument: a run of
    // JOB2 is expected to end with stopped("JOB2.nc2").
    return "Run stopped: no NC output written, " + nc_name + " is unchanged\n";
}

// GoogleTest builds a new fixture object for each TEST_F, so a test starts in an empty folder of
// its own, while the runs inside one test share their files. A loop that runs kelv several times
// therefore rewrites or removes whatever the next pass must not inherit.
class Kelv : public ::testing::Test {
  protected:
    kelv_test::temp_dir dir;

    // Runs in the fixture's folder, so plain names in the arguments meet the files that write()
    // and write_program() put there. The input text is what the get instruction of a
    // post-processor program reads.
    kelv_test::run_result kelv(const std::vector<std::string>& args,
                               const std::string& input = "") {
        return kelv_test::run_program(KELV_PROGRAM, args, dir.path(), input);
    }
    void write(const std::string& name, const std::string& bytes) {
        kelv_test::write_file(dir / name, bytes);
    }
    // Assembles the listing inside the test process, so these tests need no separate run of the
    // assembler program. The image built this way carries the full size, since no Filesize message
    // appears for it.
    void write_program(const std::string& name, const std::string& listing) {
        write(name, kelv_test::image_bytes(kelv_test::assemble_or_fail(listing)));
    }
    std::string read(const std::string& name) { return kelv_test::read_file(dir / name); }
    // Counts direct entries, folders among them, without descending. Zero thus means that a run
    // created nothing at all, provided the test placed nothing first.
    std::size_t file_count() {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()));
    }
    // The names in the folder that hold `part` (a temporary NC output left behind).
    std::vector<std::string> names_holding(const std::string& part) {
        std::vector<std::string> names;
        // Descends into subfolders but compares the bare file name, so a folder name further up
        // the path cannot match by accident.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.find(part) != std::string::npos) {
                names.push_back(name);
            }
        }
        return names;
    }
};

TEST_F(Kelv, UsageAndAtMessagesTouchNoFile) {
    // The arguments are judged in steps: none at all gives the usage text, and a missing second
    // argument gives the same message as one without '@'. All three runs still exit with status 0.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{}, banner + usage},
        {{"JOB1"}, banner + at_message},
        {{"JOB1", "PPX"}, banner + at_message},
    };
    for (const auto& c : cases) {
        const kelv_test::run_result r = kelv(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_EQ(file_count(), 0u);
}

TEST_F(Kelv, HelpAndVersionOfEveryProgram) {
    // The five macros hold the paths of the built programs, so one loop holds them all to the same
    // form of help and version text.
    for (const char* program : {KELV_PROGRAM, KELV_ASM_PROGRAM, KELV_DISASM_PROGRAM,
                                KELV_TRACE_PROGRAM, KELV_PLOT_PROGRAM}) {
        SCOPED_TRACE(program);
        const std::string name = std::filesystem::path(program).stem().string(); // no .exe
        const kelv_test::run_result help = kelv_test::run_program(program, {"--help"}, dir.path());
        EXPECT_EQ(help.status, 0);
        // With a start position of 0, rfind can match at the very beginning only, so this is a
        // prefix test that does not search the rest of the help text.
        EXPECT_EQ(help.out.rfind("Usage: " + name + " ", 0), 0u) << help.out;
        const kelv_test::run_result version =
            kelv_test::run_program(program, {"--version"}, dir.path());
        EXPECT_EQ(version.status, 0);
        // KELV_VERSION has to be a string literal, because it is joined with its neighbours at
        // compile time. The comparison uses the text with plain line feeds; raw_out below holds
        // the bytes as the program wrote them.
        EXPECT_EQ(version.out, name + " " KELV_VERSION "\n");
        // The console's line end: CR LF on Windows, LF elsewhere.
#ifdef _WIN32
        EXPECT_EQ(version.raw_out, name + " " KELV_VERSION "\r\n");
#else
        EXPECT_EQ(version.raw_out, name + " " KELV_VERSION "\n");
#endif
    }
    EXPECT_EQ(file_count(), 0u);
}

TEST_F(Kelv, EmptyJobRunsEventOneAndTheEndOfRun) {
    // X@PPX names the image @PPX.nc9; JOB1.OLD names JOB1.nc2 and JOB1.job.
    write_program("@PPX.nc9", "start: prt_string \"hello[world]\"\n real 0.09\n store_v2\n done\n"
                              "finish: prt_string \"M30]\"\n real 2.5\n prt_no\n done\n"
                              " event 1 start\n event 3 finish\n");
    write("JOB1.job", "");
    write("JOB1.nc2", "old contents");
    // Three rules in one call: the extension .OLD gives way to .job and .nc2, the text before '@'
    // is dropped, and a third argument has no effect.
    const kelv_test::run_result r = kelv({"JOB1.OLD", "X@PPX", "ignored"});
    // Event 1 prints to the console, where '[' becomes a line end and ']' a space: "hello[world]"
    // comes out as "hello", a new line and "world ". The 0.09 kept by store_v2 comes back as cycle
    // time 0.090, as the empty job adds no moves.
    EXPECT_EQ(r.out,
              banner + no_entries + "hello\nworld Cycle time = 0.090, length = 0.000\nDone\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // In the NC output ']' is the line end, CR LF, so "M30]" followed by 2.5 gives these bytes.
    // Nothing of the old contents may remain, not even behind the shorter new text.
    EXPECT_EQ(read("JOB1.nc2"), "M30\r\n2.5");
}

TEST_F(Kelv, FilesAreFoundWhenTheirNamesDifferInLetterCase) {
    write_program("PPX.NC9",
                  "start: diag_str \"loaded]\"\n done\n event 1 start\n event 3 start\n");
    write("JOB1.JOB", "");
    // The run asks for JOB1.job and ppx.nc9, while the folder holds JOB1.JOB and PPX.NC9. Where
    // the file system tells letter case apart, kelv itself has to find the match.
    const kelv_test::run_result r = kelv({"JOB1", "@ppx"});
    // Both events enter at the same label, so "loaded " stands twice; diag_str writes to the
    // console in event 3 too, unlike prt_string.
    EXPECT_EQ(r.out,
              banner + no_entries + "loaded loaded Cycle time = 0.000, length = 0.000\nDone\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Kelv, NamesOutsideAsciiReachTheFilesFromTheCommandLine) {
    const std::string job = "\xc3\x84rger-\xe2\x82\xac"; // Ärger-€
    // A path made from a char8_t string is taken as UTF-8 on any platform. A plain char string
    // would be read in the system's narrow encoding, which on Windows need not be UTF-8, so the
    // fixture's write() is not used here.
    const auto path = [this](const std::string& name) {
        return dir.path() / std::filesystem::path(std::u8string(name.begin(), name.end()));
    };
    kelv_test::write_file(
        path("P\xc3\xb6st.nc9"),
        kelv_test::image_bytes(kelv_test::assemble_or_fail(
            "start: prt_string \"ok]\"\n done\n event 1 start\n event 3 start\n")));
    kelv_test::write_file(path(job + ".job"), "");
    const kelv_test::run_result r = kelv({job, "@P\xc3\xb6st"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(path(job + ".nc2")));
}

TEST_F(Kelv, EachFileThatCannotBeOpenedEndsTheRunWithItsWordAndKeepsThePreviousOutput) {
    write_program("PPX.nc9", "start: done\n event 1 start\n event 3 start\n");
    write("JOB1.job", "");
    write("JOB1.nc2", "previous output");
    // Folders under the expected names make the open fail with EISDIR even for a user whom file
    // permissions do not stop.
    std::filesystem::create_directory(dir / "OUT.nc2");
    std::filesystem::create_directory(dir / "FOLDER.job");
    std::filesystem::create_directory(dir / "FOLDER.nc9");
    // The cases show the order of opening. OUT has no job file, yet the complaint is about
    // OUT.nc2, so the output comes first. Bad jobs stop before the no-entries notice, while bad
    // post processors stop after it, so the job file is read before the image is opened.
    const struct {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    } cases[] = {
        {{"OUT", "@PPX"},
         "Cannot open OUT.nc2 @ 0\n" + stopped("OUT.nc2"),
         kelv_test::reported("outfile", EISDIR)},
        {{"JOB2", "@PPX"},
         "Cannot open JOB2.job\n" + stopped("JOB2.nc2"),
         kelv_test::reported("jobfile", ENOENT)},
        {{"FOLDER", "@PPX"},
         "Cannot open FOLDER.job\n" + stopped("FOLDER.nc2"),
         kelv_test::reported("jobfile", EISDIR)},
        {{"JOB1", "@"},
         no_entries + "Cannot open .nc9\n" + stopped("JOB1.nc2"),
         kelv_test::reported("post", ENOENT)},
        {{"JOB1", "@MISSING.X"},
         no_entries + "Cannot open MISSING.nc9\n" + stopped("JOB1.nc2"),
         kelv_test::reported("post", ENOENT)},
        {{"JOB1", "@FOLDER"},
         no_entries + "Cannot open FOLDER.nc9\n" + stopped("JOB1.nc2"),
         kelv_test::reported("post", EISDIR)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const kelv_test::run_result r = kelv(c.args);
        EXPECT_EQ(r.out, banner + c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        // Checked after each case, though just the last three name JOB1, so a run of another job
        // that touched this file would be noticed as well.
        EXPECT_EQ(read("JOB1.nc2"), "previous output");
    }
    // No NC output is made when the job cannot be read, and nothing is left behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "JOB2.nc2"));
    EXPECT_FALSE(std::filesystem::exists(dir / "FOLDER.nc2"));
    EXPECT_EQ(names_holding(".kelv-"), std::vector<std::string>{});
}

TEST_F(Kelv, AFileThatCannotBeReadEndsTheRunWithItsName) {
#ifdef _WIN32
    // GTEST_SKIP returns from the test, so on Windows the rest is compiled but not run.
    GTEST_SKIP() << "needs /proc/self/mem and symbolic links (POSIX only)";
#endif
    // Reading /proc/self/mem from its start fails (no memory is mapped at address 0).
    write_program("PPX.nc9", "start: done\n event 1 start\n event 3 start\n");
    write("JOB1.nc2", "previous output");
    // The links open without trouble and fail at the first read, which is what separates "Cannot
    // read" here from the "Cannot open" of the test above.
    std::filesystem::create_symlink("/proc/self/mem", dir / "MEM.job");
    std::filesystem::create_symlink("/proc/self/mem", dir / "MEM.nc9");
    write("JOB1.job", "");
    kelv_test::run_result r = kelv({"MEM", "@PPX"});
    EXPECT_EQ(r.out, banner + "Cannot read MEM.job\n" + stopped("MEM.nc2"));
    EXPECT_EQ(r.err, "jobfile: Input/output error\n");
    EXPECT_EQ(r.status, 1);
    r = kelv({"JOB1", "@MEM"});
    EXPECT_EQ(r.out, banner + no_entries + "Cannot read MEM.nc9\n" + stopped("JOB1.nc2"));
    EXPECT_EQ(r.err, "post: Input/output error\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read("JOB1.nc2"), "previous output");
    EXPECT_EQ(names_holding(".kelv-"), std::vector<std::string>{});
}

TEST_F(Kelv, AJobThatListsNoToolPathFilesGetsANotice) {
    write_program("PPX.nc9", "start: done\n event 1 start\n event 3 start\n");
    // CR-only line ends: the name runs into the description and holds no line end before the
    // end of the file, so no entry is taken.
    for (const std::string job : {"", "1 A B C D 0 0 0 0 X Y\rP1.nc2 first\rP2.nc2 second\r",
                                  "1 A B C D 0 0 0 0 X Y\nnotes only\n"}) {
        // The second job stays without entries because CR alone ends no line; the third has proper
        // line ends but no word holding .nc2. All three must end normally with a cycle time and
        // length of zero.
        write("JOB1.job", job);
        const kelv_test::run_result r = kelv({"JOB1", "@PPX"});
        EXPECT_EQ(r.out, banner + no_entries + "Cycle time = 0.000, length = 0.000\nDone\n");
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(Kelv, TheFileNameRuleLooksAtTheLastPathComponentOnly) {
    write_program("PPX.nc9", "start: prt_string \"ok\"\n done\n event 1 start\n event 3 start\n");
    // The folder's own dot is the trap: cutting the whole path at its first dot would turn d.x/J
    // into d.nc2, and ./MILL into .nc2. Both names are looked for after each run.
    std::filesystem::create_directory(dir / "d.x");
    write("d.x/J.job", "");
    write("MILL.job", "");
    const struct {
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {{"./MILL", "@./PPX"}, "MILL.nc2"},
        {{"d.x/J", "@PPX"}, "d.x/J.nc2"},
        {{"d.x/J.OLD", "@d.x/../PPX.nc9"}, "d.x/J.nc2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        // Two cases write d.x/J.nc2, so the old result has to go first, or the second could pass
        // on the output of the one before.
        std::filesystem::remove(dir / c.output);
        const kelv_test::run_result r = kelv(c.args);
        EXPECT_TRUE(r.out.ends_with("Done\n")) << r.out;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(read(c.output), "ok");
        EXPECT_FALSE(std::filesystem::exists(dir / ".nc2"));
        EXPECT_FALSE(std::filesystem::exists(dir / "d.nc2"));
    }
}

TEST_F(Kelv, NamesLongerThan80CharactersAreRejectedBeforeAnyFileIsTouched) {
    // 77 letters and the four of ".nc2" make 81, one more than allowed. The limit therefore covers
    // the name with its extension, not the argument as typed.
    const std::string long_name(77, 'j');
    const kelv_test::run_result r = kelv({long_name, "@PPX"});
    EXPECT_EQ(r.out,
              banner + "File name too long (more than 80 characters): " + long_name + ".nc2\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(file_count(), 0u);
}

TEST_F(Kelv, ImageSizeIsChecked) {
    write("JOB1.job", "");
    // Both events enter at address 0, where this byte ends the program at once, so an image
    // beginning with it runs without further messages whatever its length.
    const std::string done_first = "\x03";
    // The sizes are one byte plus the zeros: 1 + 999 = 1000 is too short, 1 + 3071 = 3072 fits
    // exactly, and 3100 and 70001 are too long. The empty image has no ending byte, so events 1
    // and 3 both run through the zeros to 3072 and report it.
    const struct {
        std::string image;
        std::string messages;
    } cases[] = {
        // A short image runs with zeros after the bytes read: every entry is 0.
        {done_first + std::string(999, '\0'), "in doerror(2, 1000, Filesize)\n"},
        {done_first + std::string(3071, '\0'), ""},
        // A long one: the bytes beyond 3072 are not used.
        {done_first + std::string(3099, '\0'), "in doerror(2, 3100, Filesize)\n"},
        {done_first + std::string(70000, '\0'), "in doerror(2, 70001, Filesize)\n"},
        {"", "in doerror(2, 0, Filesize)\nin doerror(32, 3072, image)\n"
             "in doerror(32, 3072, image)\n"},
    };
    for (const auto& c : cases) {
        write("P.nc9", c.image);
        const kelv_test::run_result r = kelv({"JOB1", "@P"});
        EXPECT_EQ(r.out,
                  banner + no_entries + c.messages + "Cycle time = 0.000, length = 0.000\nDone\n");
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(Kelv, RejectedEventEntryRunsNothingAndTheRunGoesOn) {
    write_program("P.nc9", "finish: prt_string \"end\"\n done\n org 3070\n byte 0x0D, 0x00\n"
                           " event 3 finish\n");
    write("JOB1.job", "");
    // The two bytes placed at 3070, the last of the 3072, make the entry of event 1 unusable. The
    // error names event 1, nothing runs for it, and event 3 still writes its text.
    const kelv_test::run_result r = kelv({"JOB1", "@P"});
    EXPECT_EQ(r.out, banner + no_entries +
                         "in doerror(23, 1, pc)\nCycle time = 0.000, length = 0.000\nDone\n");
    EXPECT_EQ(read("JOB1.nc2"), "end");
}

TEST_F(Kelv, ProgramWritesNumbersTextsAndNotices) {
    write_program("P.nc9",
                  "start: prt_string \"N[1]\"\n" // console during event 1
                  " get\n store_local 1\n get\n store_local 2\n"
                  " store_v9\n" // pop error: empty stack
                  " int_short 46\n store_v22\n store_par\n"
                  " done\n"
                  "finish: prt_string \"G01[X\"\n get_local 1\n prt_no\n"
                  " prt_string \"[Y\"\n int_short 10\n zero\n /\n prt_no\n"
                  " int_short -1004\n using\n prt_string \"[Z\"\n real 0.25\n prt_no\n"
                  " int_short 3434\n using\n prt_string \"[A\"\n real 1.5\n prt_no\n"
                  " int_short 93\n ltrl\n"
                  " get_local 2\n diag_no\n"
                  " call sub\n prt_string \"M30]\"\n done\n"
                  "sub: prt_string \"(sub)\"\n return\n"
                  " event 1 start\n event 3 finish\n");
    write("JOB1.job", "");
    // The two get instructions of event 1 read 12.5 and -7 into locals 1 and 2. Event 3 fetches
    // them again, so the locals must outlive the event that set them.
    const kelv_test::run_result r = kelv({"JOB1", "@P"}, "12.5\n-7\n");
    // The -7 stands right before "Cycle time" because diag_no prints the number without a line
    // end. It goes to the console although event 3 sends prt_no to the NC output.
    EXPECT_EQ(r.out, banner + no_entries +
                         "N\n1 in doerror(15, 13, pop)\ndotool(100,(SHORT)dopop());\n"
                         "dotool(100,toolwas);\n-7Cycle time = 0.000, length = 0.000\nDone\n");
    // Raised while no tool-path block executes: the error line without a place.
    EXPECT_EQ(r.err, "kelv: error: in doerror(15, 13, pop)\n");
    EXPECT_EQ(r.status, 0);
    // Dividing 10 by zero gives a huge finite number instead of stopping the run. The two using
    // instructions change how later numbers are written: 0.25 becomes 025 and 1.5 becomes
    // +0015000. The 93 given to ltrl is the character ']', which ends the line as it does in a
    // string.
    EXPECT_EQ(read("JOB1.nc2"),
              "G01 X12.5 Y1000000000000000000000.0 Z025 A+0015000\r\n(sub)M30\r\n");
}

TEST_F(Kelv, AFloodOfErrorLinesIsCutShortInEveryEvent) {
    // Every pass pops the empty stack: without a limit, an error line for each of the 10,000
    // passes that the jump budget allows.
    write_program("P.nc9", "noisy: store_v9\n goto noisy\n event 1 noisy\n event 3 noisy\n");
    write("JOB1.job", "");
    const kelv_test::run_result r = kelv({"JOB1", "@P"});
    EXPECT_EQ(r.status, 0);
    // Holds the 20 error lines that an event may print before the rest are merely counted.
    const std::string per_event = [] {
        std::string lines;
        for (int i = 0; i < 20; ++i) {
            lines += "in doerror(15, 1, pop)\n";
        }
        return lines;
    }();
    // 10,000 passes less the 20 lines shown leave 9980 suppressed. The count starts again for
    // event 3, and the loop message is printed despite the limit and is not part of the count.
    EXPECT_EQ(r.out, banner + no_entries + per_event + "in doerror(37, 0, loop)\n" +
                         "9980 more error lines of event 1 suppressed\n" + per_event +
                         "in doerror(37, 0, loop)\n9980 more error lines of event 3 suppressed\n" +
                         "Cycle time = 0.000, length = 0.000\nDone\n");
}

TEST(KelvTools, DisassembledImageAssemblesBackAndBadListingsNameTheLine) {
    kelv_test::temp_dir dir;
    std::string image(3072, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) {
        // Gives fixed, scattered bytes, the same in each run: indexes 0 to 3 give 0, 239, 222 and
        // 206. The i / 3 term shifts the pattern, so it does not simply repeat after 256 bytes.
        // Such an image is no sensible program, yet the disassembler must list it without loss.
        image[i] = static_cast<char>((i * 7919 + i / 3) & 0xFF);
    }
    kelv_test::write_file(dir / "in.nc9", image);
    const kelv_test::run_result listing =
        kelv_test::run_program(KELV_DISASM_PROGRAM, {"in.nc9"}, dir.path());
    ASSERT_EQ(listing.status, 0);
    kelv_test::write_file(dir / "in.lst", listing.out);
    const kelv_test::run_result assembled =
        kelv_test::run_program(KELV_ASM_PROGRAM, {"in.lst", "out.nc9"}, dir.path());
    EXPECT_EQ(assembled.status, 0) << assembled.out;
    // The listing may spell things as it likes, but assembling it must give back all 3072 bytes,
    // data and odd instructions included.
    EXPECT_EQ(kelv_test::read_file(dir / "out.nc9"), image);

    kelv_test::write_file(dir / "bad.lst", "done\n  goto\n");
    const kelv_test::run_result bad =
        kelv_test::run_program(KELV_ASM_PROGRAM, {"bad.lst", "bad.nc9"}, dir.path());
    // The first line is valid, so the message has to count lines from 1 and name the second. It
    // goes to standard output, and no image file may be left for the half-read listing.
    EXPECT_EQ(bad.out, "bad.lst: line 2: operand missing\n");
    EXPECT_EQ(bad.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.nc9"));
}

} // namespace

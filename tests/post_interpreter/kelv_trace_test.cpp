// kelv-trace: the same run as kelv with its trace; events in order with their places in the
// job, the NC lines between them, the variables read, error lines and the instructions.
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The trace lines that begin with one of the prefixes.
std::vector<std::string> lines_starting(const std::string& trace,
                                        const std::vector<std::string>& prefixes) {
    // A line is kept at most once and the order of the trace is kept, so the result can be
    // compared with an expected list as a whole.
    std::vector<std::string> kept;
    for (const std::string& line : kelv_test::lines_of(trace)) {
        for (const std::string& prefix : prefixes) {
            // Searching backwards from position 0 can only match at the start of the line: "event"
            // in the middle of a line does not count, and "  nc" needs its two leading spaces.
            if (line.rfind(prefix, 0) == 0) {
                kept.push_back(line);
                // Without this a line that begins with two of the prefixes would be kept twice.
                break;
            }
        }
    }
    return kept;
}

// Fixture that runs both programs on identical files. They need a folder each because both write
// J.nc2, and trace() compares the two. A test writes the program and the job first and calls
// trace() last.
class Trace : public ::testing::Test {
  protected:
    kelv_test::temp_dir kelv_dir;
    kelv_test::temp_dir trace_dir;

    // The files of a job in both folders: kelv runs in one, kelv-trace in the other.
    void write(const std::string& name, const std::string& bytes) {
        kelv_test::write_file(kelv_dir / name, bytes);
        kelv_test::write_file(trace_dir / name, bytes);
    }
    void write_program(const std::string& listing) {
        // The listing is assembled once and the same image goes to both folders, so a difference
        // between the runs cannot come from the program.
        write("T.nc9", kelv_test::image_bytes(kelv_test::assemble_or_fail(listing)));
    }
    // The worked run: one tool-path file of three blocks after a header with a tool record.
    void worked_run_job() {
        // The expected traces hold these numbers: 1200 and 300 of the s line come back as s1200.0
        // and f300.0 from event 19 on, and OP1 and "first" in the console line. A change here
        // changes the expected lists of the tests below.
        write("J.job", "1 A B C D 0 0 0 0 X Y\nP1.nc2 first\n");
        write("P1.txt", "0 0 50\nc 10 20 5 3\ns 1200 300\nn OP1\n");
        write("P1.nc2", "G0 X10 Y20 Z5\nG1 Z-2\nG1 X30\n");
    }
    // Runs kelv and kelv-trace on job J with program T; both must write the same NC output
    // and exit alike. Returns the trace.
    std::string trace(const std::vector<std::string>& options = {}) {
        // Both runs get the same job, program and last argument; only the options are given to
        // kelv-trace alone, after the two names.
        const kelv_test::run_result plain =
            kelv_test::run_program(KELV_PROGRAM, {"J", "@T"}, kelv_dir.path(), "0\n");
        std::vector<std::string> args{"J", "@T"};
        args.insert(args.end(), options.begin(), options.end());
        const kelv_test::run_result traced =
            kelv_test::run_program(KELV_TRACE_PROGRAM, args, trace_dir.path(), "0\n");
        // These are EXPECT checks because an ASSERT cannot return from a function that has a
        // result. After a mismatch the trace is still returned and the test goes on.
        EXPECT_EQ(traced.status, plain.status);
        EXPECT_EQ(traced.err, plain.err);
        EXPECT_EQ(kelv_test::read_file(trace_dir / "J.nc2"),
                  kelv_test::read_file(kelv_dir / "J.nc2"));
        // The standard output of the two runs is not compared, since that of kelv-trace holds the
        // trace itself. MillJobGivesKelvsNcOutputAndEveryEvent picks the console lines out of it
        // and compares those.
        return traced.out;
    }
};

// Compares the whole sequence of events, so one that is missing, extra or out of order fails. Each
// NC line shows the values at the time of its event: in block 2, G1 Z-2 gives one event 4 still at
// Z 5.0 and a second at -2.0.
TEST_F(Trace, WorkedRunShowsItsEventsInOrderWithTheirNcLines) {
    write_program(kelv_test::read_file(KELV_TRACE_LISTING));
    worked_run_job();
    const std::string out = trace();
    // trace.lst writes one NC line for each event; event 1 writes to the console.
    EXPECT_EQ(lines_starting(out, {"event", "  nc"}),
              (std::vector<std::string>{
                  "event 1 start [start of run]",
                  "event 13 tool change, stage 1 [P1.nc2 header]",
                  "  nc E13 0.0 0.0 0.0 m0.0 f0.0 s0.0 t3.0",
                  "event 14 tool change, stage 2 [P1.nc2 header]",
                  "  nc E14 0.0 0.0 0.0 m0.0 f0.0 s0.0 t3.0",
                  "event 2 first tool change [P1.nc2 header]",
                  "  nc E2 0.0 0.0 0.0 m0.0 f0.0 s0.0",
                  "event 7 first tool change, after [P1.nc2 header]",
                  "  nc E7 0.0 0.0 0.0 m0.0 f0.0 s0.0",
                  "event 4 position [P1.nc2 header]",
                  "  nc E4 0.0 0.0 0.0 m0.0 f0.0 s0.0 g0.0",
                  "event 15 tool change, stage 3 [P1.nc2 header]",
                  "  nc E15 0.0 0.0 0.0 m0.0 f0.0 s0.0 t3.0",
                  "event 19 tool data [P1.nc2 header]",
                  "  nc E19 0.0 0.0 0.0 m0.0 f300.0 s1200.0 t0.0 c0.0 z0.0 p0.0",
                  "event 4 position [P1.nc2 header]",
                  "  nc E4 10.0 20.0 0.0 m0.0 f300.0 s1200.0 g0.0",
                  "event 4 position [P1.nc2 header]",
                  "  nc E4 10.0 20.0 5.0 m0.0 f300.0 s1200.0 g0.0",
                  // Block 1, G0 X10 Y20 Z5, is the first move: no event.
                  "event 4 position [P1.nc2 block 2]",
                  "  nc E4 10.0 20.0 5.0 m3.0 f300.0 s1200.0 g1.0",
                  "event 4 position [P1.nc2 block 2]",
                  "  nc E4 10.0 20.0 -2.0 m3.0 f300.0 s1200.0 g1.0",
                  "event 4 position [P1.nc2 block 3]",
                  "  nc E4 30.0 20.0 -2.0 m3.0 f300.0 s1200.0 g1.0",
                  "event 4 position [P1.nc2 block 3]",
                  "  nc E4 30.0 20.0 -2.0 m3.0 f300.0 s1200.0 g1.0",
                  "event 4 position [P1.nc2 block 3]",
                  "  nc E4 30.0 20.0 -2.0 m2.0 f300.0 s1200.0 g1.0",
                  "event 3 end of run [end of run]",
                  "  nc E3 30.0 20.0 -2.0 m2.0 f300.0 s1200.0 time0.09",
              }));
    // The variables the last event 4 read, with their values then.
    const std::size_t last_move = out.rfind("event 4 position");
    // The first "reads" line after the last event 4.
    const std::size_t reads = out.find("  reads", last_move);
    // It must come before event 3, or it would belong to that event. When there is no such line
    // the position is npos, the largest value, so the check fails and the substr below is not
    // reached.
    ASSERT_LT(reads, out.find("event 3", last_move)) << out;
    // The end of the line minus its start gives the length without the line end. The values 30,
    // 20, -2, 2, 300, 1200 and 1 are those of the last E4 line above; v15 is read too, but its 0
    // is not in that line.
    EXPECT_EQ(out.substr(reads, out.find('\n', reads) - reads),
              "  reads v24=30 v25=20 v26=-2 v13=2 v6=300 v19=1200 v15=0 v7=1");
    // The console lines of the run are in the trace, in place.
    EXPECT_EQ(lines_starting(out, {"console [P1.nc2"}),
              (std::vector<std::string>{"console [P1.nc2 header] Processing OP1  first"}));
    // The length is 7 for Z from 5 to -2 plus 20 for X from 10 to 30, which makes 27; at 300 per
    // minute that takes 27 / 300 = 0.09.
    EXPECT_NE(out.find("console [end of run] Cycle time = 0.090, length = 27.000\n"
                       "console [end of run] Done\n"),
              std::string::npos)
        << out;
}

// The entry 3328 is 13 * 256, so its high byte is 13, the first value refused. The other events
// enter at start, whose only instruction is done.
TEST_F(Trace, ErrorLinesAreTaggedWithTheToolPathFileAndBlock) {
    // Event 4's entry is refused (its high byte is above 12): each event 4 gives an error line.
    write_program("start: done\n event 1 start\n event 2 start\n event 3 start\n"
                  " event 4 3328\n event 7 start\n event 13 start\n event 14 start\n"
                  " event 15 start\n event 19 start\n event 20 start\n");
    worked_run_job();
    // trace() also compares exit status and error output, so kelv has to end the same way on the
    // refused entries.
    const std::string out = trace();
    const std::vector<std::string> lines = lines_starting(out, {"event 4", "error"});
    // Makes sure that there are enough lines for the iterator end() - 11 below. Those 11 are the
    // error line of the header's last event 4 and five pairs from the blocks, two for block 2 and
    // three for block 3.
    ASSERT_GE(lines.size(), 14u) << out;
    EXPECT_EQ(std::vector<std::string>(lines.end() - 11, lines.end()),
              (std::vector<std::string>{
                  "error [P1.nc2 header] in doerror(23, 4, pc)",
                  "event 4 position [P1.nc2 block 2]",
                  "error [P1.nc2 block 2] in doerror(23, 4, pc)",
                  "event 4 position [P1.nc2 block 2]",
                  "error [P1.nc2 block 2] in doerror(23, 4, pc)",
                  "event 4 position [P1.nc2 block 3]",
                  "error [P1.nc2 block 3] in doerror(23, 4, pc)",
                  "event 4 position [P1.nc2 block 3]",
                  "error [P1.nc2 block 3] in doerror(23, 4, pc)",
                  "event 4 position [P1.nc2 block 3]",
                  "error [P1.nc2 block 3] in doerror(23, 4, pc)",
              }));
}

// The stack column shows the stack before the instruction runs: + sees 7 and 0.5, and the line
// after it shows 7.5. The addresses grow by the size of each instruction, 3 for int_short (0001 to
// 0004) and 5 for real (0004 to 0009). The NC line follows prt_string and not prt_no, because "]"
// is what ends the line.
TEST_F(Trace, InstructionsWithTheirDisassemblyAndTheStack) {
    write_program("start: done\n"
                  "move: int_short 7\n real 0.5\n +\n store_v40\n push_v24\n prt_no\n"
                  " prt_string \"]\"\n done\n"
                  " event 1 start\n event 2 start\n event 3 start\n event 4 move\n"
                  " event 7 start\n event 13 start\n event 14 start\n event 15 start\n"
                  " event 19 start\n event 20 start\n");
    worked_run_job();
    const std::string out = trace({"--instructions"});
    // Block 3 has several position events; the search from the end takes the last one. The line
    // end in the text makes it match the full line.
    const std::size_t last_move = out.rfind("event 4 position [P1.nc2 block 3]\n");
    ASSERT_NE(last_move, std::string::npos) << out;
    std::vector<std::string> lines = kelv_test::lines_of(out.substr(last_move));
    // Needed before the resize, which would fill a shorter list with empty lines.
    ASSERT_GE(lines.size(), 10u) << out;
    // Keeps the event line, its eight instructions and the NC line; what the trace shows after
    // done is not compared.
    lines.resize(10);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "event 4 position [P1.nc2 block 3]",
                         "    0001  int_short 7              stack (empty)",
                         "    0004  real 0.5                 stack 7",
                         "    0009  +                        stack 7 0.5",
                         "    0010  store_v40                stack 7.5",
                         "    0011  push_v24                 stack (empty)",
                         "    0012  prt_no                   stack 30",
                         "    0013  prt_string \"]\"           stack (empty)",
                         "  nc 30.0",
                         "    0016  done                     stack (empty)",
                     }));
}

// Rebuilds kelv's NC file and console output from the trace alone and compares them byte for byte,
// on the example job and with the assembler run as a program.
TEST(TraceExample, MillJobGivesKelvsNcOutputAndEveryEvent) {
    kelv_test::temp_dir kelv_dir;
    kelv_test::temp_dir trace_dir;
    // The runs work on copies, so the images and outputs they write do not end up in the example
    // folder.
    for (const auto& file : std::filesystem::directory_iterator(KELV_EXAMPLE_DIR)) {
        std::filesystem::copy_file(file.path(), kelv_dir / file.path().filename().string());
        std::filesystem::copy_file(file.path(), trace_dir / file.path().filename().string());
    }
    // The list holds pointers so that the folders themselves are not copied. Without an image the
    // runs below would mean nothing, hence the ASSERT.
    for (const auto* dir : {&kelv_dir, &trace_dir}) {
        ASSERT_EQ(
            kelv_test::run_program(KELV_ASM_PROGRAM, {"mill.lst", "mill.nc9"}, dir->path()).status,
            0);
    }
    const kelv_test::run_result plain =
        kelv_test::run_program(KELV_PROGRAM, {"MILL", "@mill"}, kelv_dir.path());
    const kelv_test::run_result traced =
        kelv_test::run_program(KELV_TRACE_PROGRAM, {"MILL", "@mill"}, trace_dir.path());
    // Both must succeed here; two equal failures would not do.
    EXPECT_EQ(traced.status, 0);
    EXPECT_EQ(plain.status, 0);
    const std::string nc = kelv_test::read_file(kelv_dir / "MILL.nc2");
    EXPECT_EQ(kelv_test::read_file(trace_dir / "MILL.nc2"), nc);
    // Every NC line is in the trace, in order, and every console line of kelv.
    std::string nc_lines;
    std::string console_lines;
    for (const std::string& line : kelv_test::lines_of(traced.out)) {
        if (line.rfind("  nc ", 0) == 0) {
            // Five is the length of "  nc ". The trace ends its lines with a plain line feed, so
            // the file's CR LF is put back.
            nc_lines += line.substr(5) + "\r\n";
        } else if (line.rfind("console [", 0) == 0) {
            // The first "] " closes the place, and the text begins two characters later. A "] "
            // further on in the text stays part of it.
            console_lines += line.substr(line.find("] ") + 2) + "\n";
        }
    }
    EXPECT_EQ(nc_lines, nc);
    EXPECT_EQ(console_lines, plain.out);
    const std::vector<std::string> events = lines_starting(traced.out, {"event"});
    // front() and back() are undefined on an empty vector.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "event 1 start [start of run]");
    EXPECT_EQ(events.back(), "event 3 end of run [end of run]");
}

} // namespace

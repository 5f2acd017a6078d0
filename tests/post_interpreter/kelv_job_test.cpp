// Whole jobs through the built kelv with a tracing post-processor program: every event writes
// its number and the variables it carries into the NC output (trace.lst).
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

const std::string banner = "\nkelv Post Interpreter\nRevision 4.0\n";

// The NC output without its carriage returns (every line end is CR LF, checked once below).
std::string without_cr(const std::string& text) {
    // Drops CR characters wherever they stand, so a stray one inside a line would not be noticed
    // through this function; tests that care about the exact bytes read the file directly.
    std::string out;
    for (const char c : text) {
        if (c != '\r') {
            out.push_back(c);
        }
    }
    return out;
}

// The first events of the run's first tool change (tool 3, nothing set before it).
const std::string first_tool_change_start = "E13 0.0 0.0 0.0 m0.0 f0.0 s0.0 t3.0\n"
                                            "E14 0.0 0.0 0.0 m0.0 f0.0 s0.0 t3.0\n"
                                            "E2 0.0 0.0 0.0 m0.0 f0.0 s0.0\n"
                                            "E7 0.0 0.0 0.0 m0.0 f0.0 s0.0\n";

// Each test drives kelv with the job J and the tracing post processor T. In the trace, a line such
// as "E4 10.0 20.0 5.0 m3.0 f300.0 s1200.0 g1.0" is event 4 at X10 Y20 Z5 with the last M code,
// feed rate and spindle speed; what follows, here the G code, depends on the event.
class Job : public ::testing::Test {
  protected:
    kelv_test::temp_dir dir;

    // GoogleTest calls this before the body of each test, so T.nc9 is in place for any run with
    // the default "@T". A test that damages the file has to put it back itself.
    void SetUp() override {
        write("T.nc9", kelv_test::image_bytes(
                           kelv_test::assemble_or_fail(kelv_test::read_file(KELV_TRACE_LISTING))));
    }
    void write(const std::string& name, const std::string& bytes) {
        kelv_test::write_file(dir / name, bytes);
    }
    std::string read(const std::string& name) { return kelv_test::read_file(dir / name); }
    // Runs kelv J @T; `input` is the console input (a number n > 0 makes event 1 run
    // misc_params n - 1).
    // A run that blocks (on a FIFO) is killed after 30 seconds and fails: the seven FIFO cases
    // of a regression fail within the test's CTest timeout.
    kelv_test::run_result kelv(const std::string& input = "0\n", const std::string& post = "@T") {
        // Event 1 of the trace program reads a number from the console, which is why the default
        // input is "0" with a line end and not empty.
        return kelv_test::run_program(KELV_PROGRAM, {"J", post}, dir.path(), input, 30);
    }
    // Reads the file anew on each call, so the result belongs to the latest run; keep a copy
    // before running again if both outputs are needed.
    std::string nc() { return without_cr(read("J.nc2")); }
    // The names in the folder that hold `part` (a temporary NC output left behind).
    std::vector<std::string> names_holding(const std::string& part) {
        // Looks at the folder itself and not below it, so a test that has outputs in subfolders
        // must search those separately.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name.find(part) != std::string::npos) {
                names.push_back(name);
            }
        }
        return names;
    }
    // A job of one tool-path file P1.nc2 with its header P1.txt.
    void one_file_job(const std::string& header, const std::string& tool_path) {
        write("J.job", "1 A B C D 0 0 0 0 X Y\nP1.nc2 first\n");
        write("P1.txt", header);
        write("P1.nc2", tool_path);
    }
};

TEST_F(Job, WorkedRunGivesItsEventsLengthAndCycleTime) {
    // The header puts tool 3 at X10 Y20 with clearance 5 and sets spindle speed 1200 and feed rate
    // 300. The path then goes down from Z5 to Z-2 and across from X10 to X30.
    one_file_job("0 0 50\nc 10 20 5 3\ns 1200 300\nn OP1\n", "G0 X10 Y20 Z5\nG1 Z-2\nG1 X30\n");
    const kelv_test::run_result r = kelv();
    // The length is 7 for the way down plus 20 for the way across, 27 in all; 27 divided by the
    // feed rate 300 gives the cycle time 0.09.
    EXPECT_EQ(r.out, banner + "E1\nProcessing OP1  first\nCycle time = 0.090, length = 27.000\n"
                              "Done\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    const std::string nc = read("J.nc2");
    // The first trace line has 35 characters, CR LF makes 37, and "E14" fills the 40. This is the
    // check of the line ends that lets the other tests compare without carriage returns.
    EXPECT_EQ(nc.substr(0, 40), "E13 0.0 0.0 0.0 m0.0 f0.0 s0.0 t3.0\r\nE14");
    // A move is traced in two steps, first X and Y at the old height and then Z, even when one of
    // them changes nothing. Going to X30 therefore gives the same line twice. The last E4 line,
    // with m2.0, comes from the end of the job and not from a block.
    EXPECT_EQ(without_cr(nc), first_tool_change_start +
                                  "E4 0.0 0.0 0.0 m0.0 f0.0 s0.0 g0.0\n"
                                  "E15 0.0 0.0 0.0 m0.0 f0.0 s0.0 t3.0\n"
                                  "E19 0.0 0.0 0.0 m0.0 f300.0 s1200.0 t0.0 c0.0 z0.0 p0.0\n"
                                  "E4 10.0 20.0 0.0 m0.0 f300.0 s1200.0 g0.0\n"
                                  "E4 10.0 20.0 5.0 m0.0 f300.0 s1200.0 g0.0\n"
                                  // G0 X10 Y20 Z5: the first move, silent
                                  "E4 10.0 20.0 5.0 m3.0 f300.0 s1200.0 g1.0\n"
                                  "E4 10.0 20.0 -2.0 m3.0 f300.0 s1200.0 g1.0\n"
                                  "E4 30.0 20.0 -2.0 m3.0 f300.0 s1200.0 g1.0\n"
                                  "E4 30.0 20.0 -2.0 m3.0 f300.0 s1200.0 g1.0\n"
                                  "E4 30.0 20.0 -2.0 m2.0 f300.0 s1200.0 g1.0\n"
                                  "E3 30.0 20.0 -2.0 m2.0 f300.0 s1200.0 time0.09\n");
}

// The standard set-up: tool 3 at (0, 0, 0), clearance 0, spindle 1200, feed 300; the first move
// is made before the case's blocks.
const std::string standard_header = "0 0 50\nc 0 0 0 3\ns 1200 300\nn OP1\n";
// Tests use this text both as the expected beginning and, by its size, as the point where their
// own events start, so it has to match the output of standard_header exactly. Constants of one
// source file are set up in the order they are defined, so it must stay below
// first_tool_change_start, from which it is built.
const std::string standard_tool_change = first_tool_change_start +
                                         "E4 0.0 0.0 0.0 m0.0 f0.0 s0.0 g0.0\n"
                                         "E15 0.0 0.0 0.0 m0.0 f0.0 s0.0 t3.0\n"
                                         "E19 0.0 0.0 0.0 m0.0 f300.0 s1200.0 t0.0 c0.0 z0.0 p0.0\n"
                                         "E4 0.0 0.0 0.0 m0.0 f300.0 s1200.0 g0.0\n"
                                         "E4 0.0 0.0 0.0 m0.0 f300.0 s1200.0 g0.0\n";

TEST_F(Job, BlocksRaiseTheirEventsWithTheirVariables) {
    // Every case runs as a job of its own with the same header and first move, so no case depends
    // on the one before it, and new ones can be added anywhere.
    const struct {
        const char* what;
        // Blocks start from X0 Y0 Z0 with spindle 1200 and feed 300. A plain move to X10 Y5 Z-2
        // passes X10 Y5 Z0 first; B1 in the block makes it a single step, and B2 brings the two
        // steps back.
        std::string blocks;
        // Arcs show how a block is split. With radius 10 about the origin, G3 from quadrant 1 to 3
        // stops at (0, 10) and (-10, 0) and then at its end (0, -10). If the end is itself such a
        // point, as with X-10 Y0, it is listed once. Going from 1 to 7 still gives four crossings
        // at most, followed by the end point.
        std::string events;
        // An input of n selects misc_params n - 1: "1" reaches number 0, which silences event 20
        // after the tool change, and "5" reaches number 4, which makes an arc one event at its end
        // point.
        std::string input = "0\n";
        // Text that kelv prints while it reads the blocks, such as the complaint about a letter
        // without its number. Left empty, it demands that nothing at all is printed there.
        std::string console = "";
    } cases[] = {
        {"move in two steps", "G1 X10 Y5 Z-2\n",
         "E4 10.0 5.0 0.0 m3.0 f300.0 s1200.0 g1.0\n"
         "E4 10.0 5.0 -2.0 m3.0 f300.0 s1200.0 g1.0\n"},
        {"B1: one step", "G1 X10 Y5 Z-2 B1\n", "E4 10.0 5.0 -2.0 m3.0 f300.0 s1200.0 g1.0\n"},
        {"B2: two steps again", "G1 X1 B1\nG1 X10 Y5 Z-2 B2\n",
         "E4 1.0 0.0 0.0 m3.0 f300.0 s1200.0 g1.0\n"
         "E4 10.0 5.0 0.0 m3.0 f300.0 s1200.0 g1.0\n"
         "E4 10.0 5.0 -2.0 m3.0 f300.0 s1200.0 g1.0\n"},
        {"tool change only, compensation reset first", "G41\nT4 G1 X10 Y2 Z3 M8\nG999\n",
         "E12 0.0 0.0 0.0 m3.0 f300.0 s1200.0 c41.0\n"
         "E13 0.0 0.0 0.0 m3.0 f300.0 s1200.0 t4.0\n"
         "E12 0.0 0.0 0.0 m3.0 f300.0 s1200.0 c40.0\n"
         "E14 0.0 0.0 0.0 m3.0 f300.0 s1200.0 t4.0\n"
         "E4 0.0 0.0 0.0 m3.0 f300.0 s1200.0 g0.0\n"
         "E15 0.0 0.0 0.0 m3.0 f300.0 s1200.0 t4.0\n"
         "E19 0.0 0.0 0.0 m3.0 f300.0 s1200.0 t0.0 c0.0 z0.0 p0.0\n"
         "E4 10.0 2.0 0.0 m3.0 f300.0 s1200.0 g0.0\n"
         "E4 10.0 2.0 0.0 m3.0 f300.0 s1200.0 g0.0\n"
         "E20 10.0 2.0 3.0 m3.0 f300.0 s1200.0\n"},
        {"event 20 suppressed", "T4 X10 Y2 Z3\n",
         "E13 0.0 0.0 0.0 m3.0 f300.0 s1200.0 t4.0\n"
         "E14 0.0 0.0 0.0 m3.0 f300.0 s1200.0 t4.0\n"
         "E4 0.0 0.0 0.0 m3.0 f300.0 s1200.0 g0.0\n"
         "E15 0.0 0.0 0.0 m3.0 f300.0 s1200.0 t4.0\n"
         "E19 0.0 0.0 0.0 m3.0 f300.0 s1200.0 t0.0 c0.0 z0.0 p0.0\n"
         "E4 10.0 2.0 0.0 m3.0 f300.0 s1200.0 g0.0\n"
         "E4 10.0 2.0 0.0 m3.0 f300.0 s1200.0 g0.0\n",
         "1\n"},
        {"M3 silent, M5 once", "M3\nM5\nG999\n", "E16 0.0 0.0 0.0 m5.0 f300.0 s1200.0\n"},
        {"compensation changes only", "G41\nG41\nG40\n",
         "E12 0.0 0.0 0.0 m3.0 f300.0 s1200.0 c41.0\n"
         "E12 0.0 0.0 0.0 m3.0 f300.0 s1200.0 c40.0\n"},
        {"counter-clockwise arc through quadrants 1 and 2", "G3 X0 Y-10 I0 J0 R10 Q1 E3\n",
         "E5 0.0 10.0 0.0 m3.0 f300.0 s1200.0 g3.0 i0.0 j0.0\n"
         "E5 -10.0 0.0 0.0 m3.0 f300.0 s1200.0 g3.0 i0.0 j0.0\n"
         "E5 0.0 -10.0 0.0 m3.0 f300.0 s1200.0 g3.0 i0.0 j0.0\n"},
        {"clockwise arc through quadrant 1", "G2 X10 Y0 I0 J0 R10 Q2 E1\n",
         "E5 0.0 10.0 0.0 m3.0 f300.0 s1200.0 g2.0 i0.0 j0.0\n"
         "E5 10.0 0.0 0.0 m3.0 f300.0 s1200.0 g2.0 i0.0 j0.0\n"},
        {"arc ending on its last quadrant point", "G3 X-10 Y0 I0 J0 R10 Q1 E3\n",
         "E5 0.0 10.0 0.0 m3.0 f300.0 s1200.0 g3.0 i0.0 j0.0\n"
         "E5 -10.0 0.0 0.0 m3.0 f300.0 s1200.0 g3.0 i0.0 j0.0\n"},
        {"quadrant numbers wrap, at most four", "G3 X0 Y10 I0 J0 R10 Q1 E7\n",
         "E5 0.0 10.0 0.0 m3.0 f300.0 s1200.0 g3.0 i0.0 j0.0\n"
         "E5 -10.0 0.0 0.0 m3.0 f300.0 s1200.0 g3.0 i0.0 j0.0\n"
         "E5 0.0 -10.0 0.0 m3.0 f300.0 s1200.0 g3.0 i0.0 j0.0\n"
         "E5 10.0 0.0 0.0 m3.0 f300.0 s1200.0 g3.0 i0.0 j0.0\n"
         "E5 0.0 10.0 0.0 m3.0 f300.0 s1200.0 g3.0 i0.0 j0.0\n"},
        {"arc split mode: end point only", "G3 X0 Y-10 I0 J0 R10 Q1 E3\n",
         "E5 0.0 -10.0 0.0 m3.0 f300.0 s1200.0 g3.0 i0.0 j0.0\n", "5\n"},
        {"drilling: holes on one R plane, then the end",
         "G81 X5 Y6 Z-10 R2 F100\nG81 X7 Y8 Z-10 R2\nG80\n",
         "E4 5.0 6.0 0.0 m3.0 f100.0 s1200.0 g0.0\n"
         "E18 5.0 6.0 0.0 m3.0 f100.0 s1200.0 t3.0 c81.0 z-10.0 p0.0 r2.0 k3.0\n"
         "E4 7.0 8.0 0.0 m3.0 f100.0 s1200.0 g0.0\n"
         "E4 7.0 8.0 2.0 m3.0 f100.0 s1200.0 g0.0\n"
         "E18 7.0 8.0 2.0 m3.0 f100.0 s1200.0 t3.0 c80.0 z-10.0 p0.0 r2.0 k3.0\n"},
        {"drilling: a new R plane ends the cycle and starts it again",
         "G81 X5 Y6 Z-10 R2 F100\nG81 X7 Y8 R4\n",
         "E4 5.0 6.0 0.0 m3.0 f100.0 s1200.0 g0.0\n"
         "E18 5.0 6.0 0.0 m3.0 f100.0 s1200.0 t3.0 c81.0 z-10.0 p0.0 r2.0 k3.0\n"
         "E18 5.0 6.0 0.0 m3.0 f100.0 s1200.0 t3.0 c80.0 z-10.0 p0.0 r2.0 k3.0\n"
         "E4 5.0 6.0 0.0 m3.0 f100.0 s1200.0 g0.0\n"
         "E4 5.0 6.0 4.0 m3.0 f100.0 s1200.0 g0.0\n"
         "E4 7.0 8.0 4.0 m3.0 f100.0 s1200.0 g0.0\n"
         "E18 7.0 8.0 4.0 m3.0 f100.0 s1200.0 t3.0 c81.0 z-10.0 p0.0 r4.0 k3.0\n"},
        {"other codes are cycle calls", "G4 X1 Y2 P0.5\n",
         "E4 1.0 2.0 0.0 m3.0 f1.0 s1200.0 g0.0\n"
         "E18 1.0 2.0 0.0 m3.0 f1.0 s1200.0 t3.0 c4.0 z0.0 p0.5 r0.0 k3.0\n"},
        {"threads", "G33 X2 Z-30 K1.5 I0.5\nG76 U1 D2 W3 A60 F1.25 K1 I0\n",
         "E10 -30.0 2.0 0.0 m3.0 f300.0 s1200.0 g33.0 i1.5 j0.5 w0.0 a0.0 k0.0\n"
         "E10 1.0 2.0 0.0 m3.0 f1.25 s1200.0 g76.0 i1.0 j0.0 w3.0 a60.0 k1.25\n"},
        {"backslash marker", "G1 X1\\\nG1 X2 \\\n\\G1 X3\n",
         "E4 1.0 0.0 0.0 m3.0 f300.0 s1200.0 \\ g1.0\n"
         "E4 1.0 0.0 0.0 m3.0 f300.0 s1200.0 \\ g1.0\n"
         "E4 2.0 0.0 0.0 m3.0 f300.0 s1200.0 g1.0\n"
         "E4 2.0 0.0 0.0 m3.0 f300.0 s1200.0 g1.0\n"
         "E4 3.0 0.0 0.0 m3.0 f300.0 s1200.0 \\ g1.0\n"
         "E4 3.0 0.0 0.0 m3.0 f300.0 s1200.0 \\ g1.0\n"},
        {"X without a number joins the next line", "G1 X\r\nY7\r\nG999\r\n",
         "E4 0.0 7.0 0.0 m3.0 f300.0 s1200.0 g1.0\n"
         "E4 0.0 7.0 0.0 m3.0 f300.0 s1200.0 g1.0\n",
         "0\n", "error \r\n expected FLOAT\n"},
        {"G without a number; a word token is one run of letters", "G;X5\nGX4\nG999\n",
         "E4 5.0 0.0 0.0 m3.0 f1.0 s1200.0 g0.0\n"
         "E18 5.0 0.0 0.0 m3.0 f1.0 s1200.0 t3.0 c4.0 z0.0 p0.0 r0.0 k3.0\n",
         "0\n", "error ; expected SHORT\n"},
        {"ignored letters, lower case, a number token read up to its second minus",
         "N10g1x5.5-3 Y1.2.3\n",
         "E4 5.5 1.2 0.0 m3.0 f300.0 s1200.0 g1.0\n"
         "E4 5.5 1.2 0.0 m3.0 f300.0 s1200.0 g1.0\n"},
        {"F0 stores the feed rate toler min", "G1 X1 F0\n",
         "E4 1.0 0.0 0.0 m3.0 f0.0005 s1200.0 g1.0\n"
         "E4 1.0 0.0 0.0 m3.0 f0.0005 s1200.0 g1.0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The leading move to zero uses up the first move, which raises no event. G999 leaves no
        // trace line of its own; jobs here whose last block is a move instead get one more E4 line
        // with m2.0 before event 3, which would then show up in each case.
        one_file_job(standard_header, "G0 X0 Y0 Z0\nG999\n" + c.blocks + "G999\n");
        const kelv_test::run_result r = kelv(c.input);
        EXPECT_EQ(r.status, 0);
        // The 3 is the length of "E1" with its line end, so this compares the banner and the trace
        // of event 1 and nothing after them.
        EXPECT_EQ(r.out.substr(0, banner.size() + 3), banner + "E1\n");
        // The expected console text is enclosed by its neighbours on both sides, so an unexpected
        // extra message between the two lines makes the search fail.
        EXPECT_NE(r.out.find("Processing OP1  first\n" + c.console + "Cycle time ="),
                  std::string::npos)
            << r.out;
        const std::string events = nc();
        // Event 3 closes the run, and its line carries a time that differs from case to case. The
        // search from the end finds that line, and the comparison stops before it.
        const std::size_t end = events.rfind("E3 ");
        // Has to be an ASSERT: without an event 3 line the length computed below would be
        // meaningless, so the test must not go on.
        ASSERT_NE(end, std::string::npos);
        const std::size_t start = standard_tool_change.size();
        EXPECT_EQ(events.substr(0, start), standard_tool_change);
        EXPECT_EQ(events.substr(start, end - start), c.events);
    }
}

} // namespace

namespace {

TEST_F(Job, JobFileListsLowerCaseNc2EntriesWithTheirDescriptions) {
    // Longer than the room for a description, so that the cut and the skipped rest of the line can
    // both be seen.
    const std::string long_description(70, 'd');
    // PART2.NC2 and LAST.nc2 get no header file, so taking either as an entry would stop the run.
    // The second PART1.nc2 sits in the cut-off part of a line, and taking it would show up as one
    // more "Processing" line.
    write("J.job", "1 A B C D 0 0 0 0 X Y\n"
                   "PART1.nc2 first roughing\n"
                   "PART2.NC2 upper-case extension: no entry\n"
                   "a note without a tool-path name\n"
                   "a_tool_path_name_longer_than_twelve.nc2 long name\n"
                   "P3.nc2 " +
                       long_description + " PART1.nc2\nLAST.nc2 no line end");
    // The operation name takes the first two characters of the file name, so the console shows
    // which header was read: OP-PA, OP-a_ and OP-P3. The empty tool-path files keep length and
    // time at zero.
    for (const std::string name : {"PART1", "a_tool_path_name_longer_than_twelve", "P3"}) {
        write(name + ".txt", "0 0 0\nn OP-" + name.substr(0, 2) + "\n");
        write(name + ".nc2", "");
    }
    const kelv_test::run_result r = kelv();
    // The description holds at most 59 characters; the rest of its line is skipped, and the
    // last line, without a line end, is not taken.
    EXPECT_EQ(r.out, banner +
                         "E1\nProcessing OP-PA  first roughing\n"
                         "Processing OP-a_  long name\n"
                         "Processing OP-P3  " +
                         long_description.substr(0, 58) +
                         "Cycle time = 0.000, length = 0.000\nDone\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(Job, HeaderRecordsSetTheToolChangeMovesAndEndPoint) {
    // z: clearance after the tool record; v: event 25; p 10000: one-step moves; the end point
    // after the operation record acts at the end of the run.
    one_file_job("0 0 50\nc 0 0 0 3\ns 1200 300\nz 7\nv 2 1 2 3 4 5 6\np 10000\nn OP1\n"
                 "e 1 2 3\n",
                 "G0 X0 Y0 Z0\nG1 X5 Y5 Z1\n");
    const kelv_test::run_result r = kelv();
    // The move from zero to X5 Y5 Z1 is the square root of 51, 7.141 long, and takes 0.0238 at
    // feed 300. The later retreat to clearance 7 and the way to the end point count in neither
    // figure.
    EXPECT_EQ(r.out, banner + "E1\nProcessing OP1  first\nCycle time = 0.024, length = 7.141\n"
                              "Done\n");
    // Under the p record, X5 Y5 Z1 comes as one E4 line instead of two. At the end the tool first
    // rises to the clearance height 7 and then travels there to the X1 Y2 of the e record.
    EXPECT_EQ(nc(), first_tool_change_start +
                        "E4 0.0 0.0 0.0 m0.0 f0.0 s0.0 g0.0\n"
                        "E15 0.0 0.0 0.0 m0.0 f0.0 s0.0 t3.0\n"
                        "E19 0.0 0.0 0.0 m0.0 f300.0 s1200.0 t0.0 c0.0 z0.0 p0.0\n"
                        "E25 0.0 0.0 0.0 m0.0 f300.0 s1200.0\n"
                        "E4 0.0 0.0 0.0 m0.0 f300.0 s1200.0 g0.0\n"
                        "E4 0.0 0.0 7.0 m0.0 f300.0 s1200.0 g0.0\n"
                        "E20 0.0 0.0 0.0 m0.0 f300.0 s1200.0\n"
                        "E4 5.0 5.0 1.0 m3.0 f300.0 s1200.0 g1.0\n"
                        "E4 5.0 5.0 1.0 m2.0 f300.0 s1200.0 g1.0\n"
                        "E20 5.0 5.0 7.0 m2.0 f300.0 s1200.0\n"
                        "E4 1.0 2.0 7.0 m2.0 f300.0 s1200.0 g1.0\n"
                        "E3 1.0 2.0 7.0 m2.0 f300.0 s1200.0 time0.0238\n");
}

TEST_F(Job, ProgramOffsetAndApproach) {
    // The "x" record switches the offset on (home point, tool point, targets); the approach
    // of the "r" record comes with the first output move.
    one_file_job("0 0 50\nc 0 0 0 3\ns 1200 300\nx 1 2 3\nr 0 0 10\nn OP1\n",
                 "G0 X0 Y0 Z0\nG1 X5 Y5 Z-1\nG999\n");
    const kelv_test::run_result r = kelv();
    EXPECT_EQ(r.status, 0);
    // With the offset 1 2 3, the target X5 Y5 Z-1 comes out as 6 7 2, and even the home move of
    // the tool change stands at X1 Y2. The time is still that of the path as programmed: the
    // square root of 51 at feed 300, 0.0238.
    EXPECT_EQ(nc(), first_tool_change_start +
                        "E4 1.0 2.0 0.0 m0.0 f0.0 s0.0 g0.0\n"
                        "E15 1.0 2.0 0.0 m0.0 f0.0 s0.0 t3.0\n"
                        "E19 1.0 2.0 0.0 m0.0 f300.0 s1200.0 t0.0 c0.0 z0.0 p0.0\n"
                        "E4 1.0 2.0 0.0 m0.0 f300.0 s1200.0 g0.0\n"
                        "E4 1.0 2.0 6.0 m0.0 f300.0 s1200.0 g0.0\n"
                        "E20 1.0 2.0 3.0 m0.0 f300.0 s1200.0\n"
                        "E20 1.0 2.0 10.0 m3.0 f300.0 s1200.0\n"
                        "E4 1.0 2.0 10.0 m3.0 f300.0 s1200.0 g1.0\n"
                        "E19 1.0 2.0 10.0 m3.0 f300.0 s1200.0 t3.0 c0.0 z0.0 p0.0\n"
                        "E4 6.0 7.0 13.0 m3.0 f300.0 s1200.0 g1.0\n"
                        "E4 6.0 7.0 2.0 m3.0 f300.0 s1200.0 g1.0\n"
                        "E3 6.0 7.0 2.0 m3.0 f300.0 s1200.0 time0.0238\n");
}

TEST_F(Job, HeaderWithoutOperationRecordIsReadToItsEnd) {
    // No "Processing" line; the tool record still makes the tool change, and the second pass
    // reads nothing.
    one_file_job("0 0 50\nc 0 0 0 3\ns 1200 300\n", "");
    // The header ends before any n record, so the line naming the operation is missing from the
    // console, while the c and s records read up to there still take effect.
    const kelv_test::run_result r = kelv();
    EXPECT_EQ(r.out, banner + "E1\nCycle time = 0.000, length = 0.000\nDone\n");
    EXPECT_EQ(nc(), standard_tool_change + "E3 0.0 0.0 0.0 m3.0 f300.0 s1200.0 time0.0\n");
}

TEST_F(Job, IncludeFileIsCopiedWithItsParameters) {
    // The ten numbers after the file name are the parameters #0 to #9, so #3 is 12.5 and #9 is 9.
    // The word behind the i is not printed with the file name.
    one_file_job("0 0 50\ni word inc.txt 0 1 2 12.5 4 5 6 7 8 9\nn OP1\n", "");
    // "#9" straddles the 80th character; "#12" names no parameter.
    write("inc.txt", "(X#3 Y#a ##1 #12)\r\n" + std::string(61, 'a') + "#9 #03\n" +
                         std::string(1, '\0') + "end");
    const kelv_test::run_result r = kelv();
    // "Including" appears while the header is first read, but the notice about #12 follows the
    // "Processing" line: the text itself is copied later, once the header is read on.
    EXPECT_EQ(r.out, banner + "E1\nIncluding inc.txt\nProcessing OP1  first\n"
                              "Include parameter #12 does not exist (0 to 9), copied as it is\n"
                              "Cycle time = 0.000, length = 0.000\nDone\n");
    // Compared with its carriage returns, since the copy turns a bare line feed into CR LF and
    // drops the zero byte. Values get seven decimals, a '#' without a digit stays, and "##1" keeps
    // its first '#'. The included text has no last line end, so the line of event 3 follows "end"
    // directly.
    EXPECT_EQ(read("J.nc2"), "(X12.5000000 Y#a #1.0000000 #12)\r\n" + std::string(61, 'a') +
                                 "9.0000000 12.50000003\r\nendE3 0.0 0.0 0.0 m3.0 f0.0 s0.0 "
                                 "time0.0\r\n");
}

TEST_F(Job, CycleCodeRemapFileNamedAfterThePostProcessor) {
    one_file_job(standard_header, "G0 X0 Y0 Z0\nG999\nG81 X1 Y1 Z-5 R1 F50\nG80\n"
                                  "G76 X2 Z-3 K1 I0\nG999\n");
    // Numbers are read as pairs wherever the lines break: 81 becomes 83 and 76 becomes 33, the
    // latter written over two lines. A '*' starts a comment that runs to the end of its line.
    write("T.ini", "* drilling becomes peck drilling\n81 83 * comment\n76\n33\n");
    // Lies beside T.ini with a different target for 81, so the code in the trace tells which of
    // the two files was used.
    write("T", "81 84\n");
    const std::string after = "E4 1.0 1.0 0.0 m3.0 f50.0 s1200.0 g0.0\n"
                              "E18 1.0 1.0 0.0 m3.0 f50.0 s1200.0 t3.0 c";
    // The extension of the argument decides: "@T.X" reads T.ini, while the image is T.nc9 either
    // way.
    kelv_test::run_result r = kelv("0\n", "@T.X"); // T.nc9 and T.ini
    EXPECT_EQ(r.status, 0);
    // The remap changes what a code does and not just its number: G76 runs as G33, and its line
    // has the form of that thread call. The end of the drilling cycle is still traced as 80.
    EXPECT_EQ(nc().substr(standard_tool_change.size()),
              after + "83.0 z-5.0 p0.0 r1.0 k3.0\n"
                      "E18 1.0 1.0 0.0 m3.0 f50.0 s1200.0 t3.0 c80.0 z-5.0 p0.0 r1.0 k3.0\n"
                      "E10 -3.0 2.0 0.0 m3.0 f50.0 s1200.0 g33.0 i1.0 j0.0 w0.0 a0.0 k3.0\n"
                      "E3 -3.0 2.0 0.0 m3.0 f50.0 s1200.0 time0.1039\n");
    // Four more characters than the common beginning take in exactly "84.0", so the rest of the
    // output does not matter here.
    r = kelv("0\n", "@T"); // no point: the remap file is T itself
    EXPECT_EQ(nc().substr(standard_tool_change.size(), after.size() + 4), after + "84.0");

    write("T", "81 84 82 x\n");
    r = kelv("0\n", "@T");
    // The broken pair is reported and costs neither the run nor the pair read before it: 81 still
    // becomes 84.
    EXPECT_NE(r.out.find("Remap file T: 'x' is not a code (pairs of integers from -32768 to "
                         "32767 expected)\n"),
              std::string::npos);
    EXPECT_EQ(nc().substr(standard_tool_change.size(), after.size() + 4), after + "84.0");
}

TEST_F(Job, TheNcOutputIsNeverReadBackAsToolPathOrInclude) {
    // J.nc2 is the NC output; reading what the run writes into it would never end.
    write("J.job", "1 A B C D 0 0 0 0 X Y\nP1.nc2 first\nJ.nc2 itself\n");
    write("P1.txt", standard_header);
    // The include record spells the name j.NC2, which leads to J.nc2 as letter case is ignored
    // when files are looked up. The refusal therefore cannot rest on comparing the names as they
    // are written.
    write("J.txt", "0 0 0\ni w j.NC2 0 0 0 0 0 0 0 0 0 0\nn OP2\n");
    std::string blocks;
    // Gives the first entry a good deal of output before the second one turns to J.nc2. The moves
    // run from X0 to X1999, hence the length 1999 and, at feed 300, the time 6.663.
    for (int i = 0; i < 2000; ++i) {
        blocks += "G1 X" + std::to_string(i) + "\n";
    }
    write("P1.nc2", blocks);
    const kelv_test::run_result r = kelv();
    // Both refusals are notices and not errors: the entry is passed over and the run ends
    // normally, so the totals are those of the first entry alone.
    EXPECT_NE(r.out.find("Including j.NC2\nProcessing OP2  itself\nTool-path file J.nc2 is this "
                         "job's NC output file: no blocks read\nInclude file j.NC2 is this job's "
                         "NC output file: nothing copied\nCycle time = 6.663, length = "
                         "1999.000\nDone\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.status, 0);
}

TEST_F(Job, TheNcOutputIsKnownUnderEveryNameByItsIdentity) {
    // A symbolic link (on POSIX; on Windows a spelling with backslashes and other letter case
    // instead), a hard link and another spelling of the path name the NC output (the file the
    // run replaces) as tool-path and as include file. Read, each would feed the run its own
    // output.
#ifdef _WIN32
    const std::string first = "sub\\..\\j.nc2"; // J.nc2, whose header is J.txt
#else
    const std::string first = "SOFT.nc2";
#endif
    // Has to exist before the links are made, since a hard link needs a file to share. Its X99 is
    // the mark searched for at the end of the test.
    write("J.nc2", "G1 X99\n");
    std::filesystem::create_hard_link(dir / "J.nc2", dir / "HARD.nc2");
    // POSIX resolves "sub/.." by going through the folder, so without it the path would not lead
    // to J.nc2.
    std::filesystem::create_directory(dir / "sub");
    // Four entries, one for each way to the same file. All of them have to be refused as tool
    // path, and the include record in each header as well.
    write("J.job",
          "1 A B C D 0 0 0 0 X Y\n" + first + " a\nHARD.nc2 b\n./J.nc2 c\nsub/../J.nc2 d\n");
    std::vector<std::string> headers{"HARD", "J"};
#ifndef _WIN32
    std::filesystem::create_symlink("J.nc2", dir / "SOFT.nc2");
    headers.push_back("SOFT");
#endif
    // Every spelling of J.nc2 has the header J.txt.
    for (const std::string& name : headers) {
        // The header names the output once more as include file, under the link's name or, for
        // J.txt, as sub/../J.nc2. Each way is thereby tried in both roles.
        write(name + ".txt", "0 0 0\ni w " + (name == "J" ? "sub/../J" : name) +
                                 ".nc2 0 0 0 0 0 0 0 0 0 0\nn OP\n");
    }
    const kelv_test::run_result r = kelv();
    for (const std::string& name :
         {first, std::string("HARD.nc2"), std::string("./J.nc2"), std::string("sub/../J.nc2")}) {
        // Entries other than the two links come down to the header J.txt, so the include line
        // expected for them is the spelling written there, not the one of the entry.
        const bool header_j = name != "HARD.nc2" && name != "SOFT.nc2";
        const std::string include = header_j ? "sub/../J.nc2" : name;
        EXPECT_NE(r.out.find("Tool-path file " + name +
                             " is this job's NC output file: no blocks read\nInclude file " +
                             include + " is this job's NC output file: nothing copied\n"),
                  std::string::npos)
            << name << "\n"
            << r.out;
    }
    EXPECT_EQ(r.status, 0);
    // A length of zero shows that no block was taken from any of the four names.
    EXPECT_TRUE(r.out.ends_with("Cycle time = 0.000, length = 0.000\nDone\n")) << r.out;
    EXPECT_EQ(nc().find("99"), std::string::npos); // nothing of the old output came back
}

TEST_F(Job, FilesOfAnEntryThatCannotBeOpenedOrReadEndTheRunAndKeepThePreviousOutput) {
    // Reading /proc/self/mem from its start fails (no memory is mapped at address 0).
    const std::filesystem::path unreadable = "/proc/self/mem";
    // In each of the three file fields an empty text means that the file does not exist. The cases
    // follow the order in which a run needs the files: header, tool path, then include file. The
    // text in out thus also shows how far the run came.
    const struct {
        std::string header; // "/" makes the file a folder, "mem" a link to the unreadable file
        std::string tool_path;
        std::string include;
        std::string out;
        std::string err;
    } cases[] = {
        // A file that cannot be opened is also named at the line that names it: the job file's
        // line of the entry, the header's line of the include record.
        {"", "G1 X1\n", "", "Cannot open P1.txt\n",
         "J.job:2: error: cannot open P1.txt\n" + kelv_test::reported("txtfile", ENOENT)},
        {"/", "G1 X1\n", "", "Cannot open P1.txt\n",
         "J.job:2: error: cannot open P1.txt\n" + kelv_test::reported("txtfile", EISDIR)},
        {"mem", "G1 X1\n", "", "Cannot read P1.txt\n", "txtfile: Input/output error\n"},
        {"0 0 0\nn OP1\n", "", "", "Processing OP1  first\nCannot open P1.nc2\n",
         "J.job:2: error: cannot open P1.nc2\n" + kelv_test::reported("infile", ENOENT)},
        {"0 0 0\nn OP1\n", "/", "", "Processing OP1  first\nCannot open P1.nc2\n",
         "J.job:2: error: cannot open P1.nc2\n" + kelv_test::reported("infile", EISDIR)},
        {"0 0 0\nn OP1\n", "mem", "", "Processing OP1  first\nCannot read P1.nc2\n",
         "infile: Input/output error\n"},
        {"0 0 0\ni w inc.txt\nn OP1\n", "G1 X1\n", "",
         "Including inc.txt\nProcessing OP1  first\nCannot open inc.txt\n",
         "P1.txt:2: error: cannot open inc.txt\n" + kelv_test::reported("include", ENOENT)},
        {"0 0 0\ni w inc.txt\nn OP1\n", "G1 X1\n", "/",
         "Including inc.txt\nProcessing OP1  first\nCannot open inc.txt\n",
         "P1.txt:2: error: cannot open inc.txt\n" + kelv_test::reported("include", EISDIR)},
        {"0 0 0\ni w inc.txt\nn OP1\n", "G1 X1\n", "mem",
         "Including inc.txt\nProcessing OP1  first\nCannot read inc.txt\n",
         "include: Input/output error\n"},
        // The second pass of the header reads on after the tool-path file.
        {"0 0 0\nn OP1\ne 1 2 3\n", "G1 X1\n", "", "Processing OP1  first\n", ""},
    };
    // Clears the name first, because the case before may have left a folder, a link or a file
    // there, and an empty text must leave nothing behind. Removing a link takes away the link and
    // not what it points to.
    const auto place = [this, &unreadable](const std::string& name, const std::string& bytes) {
        std::filesystem::remove_all(dir / name);
        if (bytes == "/") {
            std::filesystem::create_directory(dir / name);
        } else if (bytes == "mem") {
            std::filesystem::create_symlink(unreadable, dir / name);
        } else if (!bytes.empty()) {
            write(name, bytes);
        }
    };
    write("J.job", "1 A B C D 0 0 0 0 X Y\nP1.nc2 first\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
#ifdef _WIN32
        if (c.header == "mem" || c.tool_path == "mem" || c.include == "mem") {
            continue; // needs /proc/self/mem and symbolic links (POSIX only)
        }
#endif
        place("P1.txt", c.header);
        place("P1.nc2", c.tool_path);
        place("inc.txt", c.include);
        // Written anew in each pass, so a case cannot pass on what an earlier one left.
        write("J.nc2", "previous output");
        const kelv_test::run_result r = kelv();
        // An empty err marks the case that must succeed. It shows that the job is sound in itself,
        // so the failures above come from the file each case changes.
        if (c.err.empty()) {
            EXPECT_EQ(r.status, 0); // the control case: the files as they stand run
            continue;
        }
        EXPECT_EQ(r.out, banner + "E1\n" + c.out +
                             "Run stopped: no NC output written, J.nc2 is unchanged\n");
        // A failed open is reported at the line that names the file and then with the word for the
        // file's role. A failed read gives the second of these lines alone.
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read("J.nc2"), "previous output");
        EXPECT_EQ(names_holding(".kelv-"), std::vector<std::string>{});
    }
}

TEST_F(Job, ARemapFileThatExistsButCannotBeReadEndsTheRun) {
    one_file_job(standard_header, "G1 X1\n");
    write("J.nc2", "previous output");
    // One entry fails at the open and the other at the read. The remap file may be missing
    // altogether, as in the tests that do without one, but one that exists must be readable.
    const struct {
        bool folder;
        std::string out;
        std::string err;
    } cases[] = {
        {true, "Cannot open T\n", kelv_test::reported("remap", EISDIR)},
        {false, "Cannot read T\n", "remap: Input/output error\n"},
    };
    for (const auto& c : cases) {
#ifdef _WIN32
        if (!c.folder) {
            continue; // needs /proc/self/mem and symbolic links (POSIX only)
        }
#endif
        // The first pass leaves a folder under this name, which would keep the link of the second
        // from being made.
        std::filesystem::remove_all(dir / "T");
        if (c.folder) {
            std::filesystem::create_directory(dir / "T");
        } else {
            std::filesystem::create_symlink("/proc/self/mem", dir / "T");
        }
        const kelv_test::run_result r = kelv(); // @T: the remap file is T itself
        // "E1" stands before the error, so event 1 has already run by the time the remap file is
        // opened.
        EXPECT_EQ(r.out, banner + "E1\n" + c.out +
                             "Run stopped: no NC output written, J.nc2 is unchanged\n");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read("J.nc2"), "previous output");
    }
}

TEST_F(Job, NumbersThatDoNotFitTheirFieldAreReportedAndIgnored) {
    const std::string forty_digits(40, '9');
    // Each case spoils one place: a header record, the home point, the job header or a block. The
    // limits differ with the field: 1e400 is beyond a double, 1e39 would fit a double but not a
    // float, and 70000 and -32769 are outside 16 bits. An ignored number leaves its field alone,
    // while the others of the same record still count.
    const struct {
        std::string job_offset; // the three offset values of the job file
        std::string header;
        std::string blocks;
        std::string notices;
        // The x record shows this best: of 1e400 1 -1e999 the middle value alone is kept, so X6 is
        // traced at 6.0 1.0 0.0. In block 2 the T and G numbers are dropped, but X6 still moves
        // the tool under the earlier G1.
        std::string nc_holds; // a piece of the NC output: the fields kept their values
    } cases[] = {
        {"0 0 0", "0 0 50\nc 0 0 0 " + forty_digits + "\ns 1200 300\nn OP1\n", "",
         "Number out of range in P1.txt, record c: " + forty_digits + " (ignored)\n",
         "E13 0.0 0.0 0.0 m0.0 f0.0 s0.0 t0.0\n"},
        {"0 0 0", "0 0 50\nc 0 0 0 3\ns 1e400 300\nn OP1\n", "",
         "Number out of range in P1.txt, record s: 1e400 (ignored)\n", "f300.0 s0.0"},
        {"0 0 0", "0 0 50\nc 0 0 0 3\ns 1200 1e39\nn OP1\n", "",
         "Number out of range in P1.txt, record s: 1e39 (ignored)\n", "f0.0005 s1200.0"},
        {"0 0 0", "0 0 50\nc 0 0 0 3\ns 1200 300\nx 1e400 1 -1e999\nn OP1\n", "G1 X5\nG1 X6\n",
         "Number out of range in P1.txt, record x: 1e400 (ignored)\n"
         "Number out of range in P1.txt, record x: -1e999 (ignored)\n",
         "E4 6.0 1.0 0.0 m3.0"},
        {"0 0 0", "1e400 0 50\nc 0 0 0 3\nn OP1\n", "",
         "Number out of range in P1.txt, home point: 1e400 (ignored)\n", "E13"},
        {"1e400 0 0", standard_header, "G1 X5\nG1 X6\n",
         "Number out of range in J.job, job header: 1e400 (ignored)\n", "E4 6.0 0.0"},
        {"0 0 0", standard_header, "G1 X5\nT" + forty_digits + " G70000 X6\nG1 M-32769 X7\n",
         "Number out of range in P1.nc2, block 2: " + forty_digits +
             " (ignored)\n"
             "Number out of range in P1.nc2, block 2: 70000 (ignored)\n"
             "Number out of range in P1.nc2, block 3: -32769 (ignored)\n",
         "E4 6.0 0.0 0.0 m3.0 f300.0 s1200.0 g1.0\nE4 7.0 0.0 0.0 m3.0 f300.0 s1200.0 g1.0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notices);
        // The case's three values stand between the first of the four numbers and the X of the job
        // header, so with "0 0 0" this is the same header as in the other tests.
        write("J.job", "1 A B C D 0 " + c.job_offset + " X Y\nP1.nc2 first\n");
        write("P1.txt", c.header);
        write("P1.nc2", c.blocks);
        const kelv_test::run_result r = kelv();
        EXPECT_NE(r.out.find(c.notices), std::string::npos) << r.out;
        EXPECT_EQ(r.status, 0);
        const std::string out = nc();
        EXPECT_NE(out.find(c.nc_holds), std::string::npos) << out;
        // A number that slipped through as infinity would spread into positions and feed rates, so
        // the whole output is searched and not just the piece named above.
        EXPECT_EQ(out.find("inf"), std::string::npos);
        EXPECT_EQ(out.find("nan"), std::string::npos);
    }
}

// A job whose NC output is larger than 512 bytes.
void write_long_job(const kelv_test::temp_dir& dir) {
    kelv_test::write_file(dir / "J.job", "1 A B C D 0 0 0 0 X Y\nP1.nc2 first\n");
    kelv_test::write_file(dir / "P1.txt", standard_header);
    std::string blocks;
    // Covers X0 to X4999 at feed 300, which gives the length 4999 and the time 16.663 that the
    // tests using this job expect.
    for (int i = 0; i < 5000; ++i) { // more NC output than one 64 KiB block
        blocks += "G1 X" + std::to_string(i) + "\n";
    }
    kelv_test::write_file(dir / "P1.nc2", blocks);
}

TEST_F(Job, FailedWriteToTheNcOutputIsReportedAndKeepsThePreviousOutput) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a file-size limit (ulimit -f) and its signal (POSIX only)";
#endif
    write_long_job(dir);
    write("J.nc2", "previous output");
    // Ignoring the signal in the shell carries over to kelv through exec, so a write past the
    // limit fails with an error instead of ending the process. Shells count the limit in units of
    // 512 or 1024 bytes, and the long job exceeds either.
    const std::string command =
        "ulimit -f 1; trap '' XFSZ; exec '" + std::string(KELV_PROGRAM) + "' J @T";
    const kelv_test::run_result r =
        kelv_test::run_program("/bin/sh", {"-c", command}, dir.path(), "0\n");
    // The tool path is worked through to its end and the totals are printed as usual. The failure
    // is told last, in place of "Done", and it decides the exit status.
    EXPECT_TRUE(r.out.ends_with("Processing OP1  first\nCycle time = 16.663, length = 4999.000\n"
                                "Error writing the NC output: no NC output written, J.nc2 is "
                                "unchanged\n"))
        << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read("J.nc2"), "previous output");
    EXPECT_EQ(names_holding(".kelv-"), std::vector<std::string>{});
}

TEST_F(Job, AKilledRunLeavesItsMessagesAndThePreviousOutput) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a file-size limit (ulimit -f) and its signal (POSIX only)";
#endif
    // The file-size limit kills kelv (SIGXFSZ) at the first write of the NC output beyond
    // 1 KiB. The console lines naming files are out by then, and J.nc2 is as it was.
    write_long_job(dir);
    write("J.nc2", "previous output");
    // No trap this time, so the signal keeps its normal effect and ends the process. Thanks to
    // exec, that process is kelv itself and not a shell around it.
    const kelv_test::run_result r = kelv_test::run_program(
        "/bin/sh", {"-c", "ulimit -f 1; exec '" + std::string(KELV_PROGRAM) + "' J @T"}, dir.path(),
        "0\n");
    EXPECT_EQ(r.status, -1); // killed by the signal
    // The text breaks off after the "Processing" line, which shows that it was handed over before
    // the output reached the limit and was not still waiting in a buffer when the process died.
    EXPECT_EQ(r.out, banner + "E1\nProcessing OP1  first\n");
    EXPECT_EQ(read("J.nc2"), "previous output");
}

#ifndef _WIN32
// FIFOs, device nodes, symbolic links and the temporary NC output, on POSIX.

const std::string run_stopped = "Run stopped: no NC output written, J.nc2 is unchanged\n";

// The file kinds a test places: "fifo" a FIFO, "zero" a link to /dev/zero, else a regular file
// of those bytes.
void place(const std::filesystem::path& path, const std::string& kind) {
    // Needed before each kind: neither mkfifo nor create_symlink replaces an existing entry, and
    // writing bytes through an old link or FIFO would reach the wrong place.
    std::filesystem::remove(path);
    if (kind == "fifo") {
        // A failed ASSERT leaves this helper and not the test that called it; the test is marked
        // as failed but runs on.
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << std::strerror(errno);
    } else if (kind == "zero") {
        std::filesystem::create_symlink("/dev/zero", path);
    } else {
        kelv_test::write_file(path, kind);
    }
}

TEST_F(Job, AnInputThatIsNoRegularFileIsRefusedAtOnceAsOneThatCannotBeOpened) {
    // Opened, a FIFO waits for a writer and /dev/zero never ends: each would hang the run.
    one_file_job("0 0 0\ni w inc.txt\nn OP1\n", "G1 X1\n");
    write("inc.txt", "(inc)\n");
    // The output up to the point where tool path and include file are opened. Earlier failures
    // show less of it: the job file and the image fail before event 1, the remap file and the
    // header right after it.
    const std::string entry = "E1\nIncluding inc.txt\nProcessing OP1  first\n";
    const struct {
        std::string file;
        std::string kind;
        std::string out;
        std::string word;
        std::string named_at; // the diagnostic's place: a file the job names is named there
    } cases[] = {
        {"J.job", "fifo", "Cannot open J.job\n", "jobfile", ""},
        {"T.nc9", "fifo", "Cannot open T.nc9\n", "post", ""},
        {"T", "fifo", "E1\nCannot open T\n", "remap", ""}, // the remap file of @T
        {"P1.txt", "fifo", "E1\nCannot open P1.txt\n", "txtfile", "J.job:2"},
        {"P1.nc2", "fifo", entry + "Cannot open P1.nc2\n", "infile", "J.job:2"},
        {"P1.nc2", "zero", entry + "Cannot open P1.nc2\n", "infile", "J.job:2"},
        {"inc.txt", "fifo", entry + "Cannot open inc.txt\n", "include", "P1.txt:2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " as " + c.kind);
        const bool existed = std::filesystem::exists(dir / c.file);
        // Taken before place() swaps the file, since reading a FIFO or /dev/zero from the test
        // would hang the test itself.
        const std::string bytes = read(c.file);
        place(dir / c.file, c.kind);
        write("J.nc2", "previous output");
        const kelv_test::run_result r = kelv();
        EXPECT_EQ(r.out, banner + c.out + run_stopped);
        const std::string diagnostic =
            c.named_at.empty() ? "" : c.named_at + ": error: cannot open " + c.file + "\n";
        // The reason is a fixed text and not a system error message, because kelv turns the file
        // down by its kind.
        EXPECT_EQ(r.err, diagnostic + c.word + ": not a regular file\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read("J.nc2"), "previous output");
        EXPECT_EQ(names_holding(".kelv-"), std::vector<std::string>{});
        // Has to come before the bytes are written back: opening the FIFO for writing would wait
        // for a reader. T does not exist at the start, so it is removed and not restored.
        std::filesystem::remove(dir / c.file);
        if (existed) {
            write(c.file, bytes);
        }
    }
    // The job itself runs: each refusal was the file's kind.
    const kelv_test::run_result r = kelv();
    EXPECT_TRUE(r.out.ends_with("Done\n")) << r.out;
    EXPECT_EQ(r.status, 0);
}

TEST_F(Job, AnOutputThatIsNoRegularFileIsWrittenIntoAndALinkReplacesTheFileItNames) {
    one_file_job(standard_header, "G1 X1\nG1 X2\n");
    // A first run into an ordinary file gives the bytes that all the other kinds of output must
    // receive, line ends included.
    ASSERT_EQ(kelv().status, 0);
    const std::string expected = read("J.nc2"); // a few hundred bytes: a FIFO takes them all
    std::filesystem::create_directory(dir / "sub");
    // For a link, written names the file at the end of the chain, while link holds the text of
    // J.nc2 itself. The two differ for the link to a link, where J.nc2 names sub/L and the bytes
    // must land in sub/OUT2.nc2.
    const struct {
        std::string kind;
        std::string link;    // the link J.nc2, "" for a FIFO J.nc2
        std::string written; // the file that gets the output
    } cases[] = {
        {"fifo", "", "J.nc2"},
        {"link to a file", "sub/OUT.nc2", "sub/OUT.nc2"},
        {"link to no file yet", "sub/NEW.nc2", "sub/NEW.nc2"},
        // A relative link is taken in the folder that holds it: sub/L names sub/OUT2.nc2.
        {"link to a link", "sub/L", "sub/OUT2.nc2"},
        {"link to a FIFO", "sub/FIFO", "sub/FIFO"},
    };
    place(dir / "sub/OUT.nc2", "old output");
    place(dir / "sub/OUT2.nc2", "old output");
    std::filesystem::create_symlink("OUT2.nc2", dir / "sub/L");
    place(dir / "sub/FIFO", "fifo");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Takes away the link or FIFO of the case before, but not what a link pointed to, so the
        // files prepared in sub stay for their own cases.
        std::filesystem::remove(dir / "J.nc2");
        if (c.link.empty()) {
            place(dir / "J.nc2", "fifo");
        } else {
            std::filesystem::create_symlink(c.link, dir / "J.nc2");
        }
        const std::filesystem::path written = dir / c.written;
        const bool fifo = std::filesystem::is_fifo(written);
        // Open for reading before the run, so that kelv's open for writing does not wait.
        const int reader = fifo ? ::open(written.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        const kelv_test::run_result r = kelv();
        EXPECT_TRUE(r.out.ends_with("Done\n")) << r.out;
        EXPECT_EQ(r.status, 0);
        if (fifo) {
            // Some 100 bytes more than expected, so that surplus output would be read too and make
            // the comparison fail, instead of being cut off unseen.
            std::string received(expected.size() + 100, '\0');
            // The reader stayed open throughout the run, so the bytes wait in the pipe after kelv
            // has closed its end. Since the reader does not block, a run that wrote nothing gives
            // an empty result here and not a hanging test.
            const ssize_t count = ::read(reader, received.data(), received.size());
            ::close(reader);
            received.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
            EXPECT_EQ(received, expected);
            EXPECT_TRUE(std::filesystem::is_fifo(written));
        } else {
            EXPECT_EQ(read(c.written), expected);
        }
        if (!c.link.empty()) {
            // Replacing J.nc2 by name would have turned the link into a plain file. Reading the
            // link back shows that its text is untouched and that the new output took the place of
            // its target.
            EXPECT_EQ(std::filesystem::read_symlink(dir / "J.nc2"), c.link); // the link stays
        }
        // No temporary file is left, beside the link or beside the file it names.
        EXPECT_EQ(names_holding(".kelv-"), std::vector<std::string>{});
        // names_holding() does not go into subfolders, but the temporary file of a linked output
        // may well be made beside the target, so sub is searched here.
        for (const auto& entry : std::filesystem::directory_iterator(dir / "sub")) {
            EXPECT_EQ(entry.path().filename().string().find(".kelv-"), std::string::npos);
        }
    }
}

// A run that stops says where its NC output went: nowhere for a regular J.nc2 (it keeps its
// bytes), straight into a FIFO J.nc2 (written into directly, which no stop takes back).
TEST_F(Job, ARunThatStopsSaysWhetherItsOutputWentIntoASpecialFile) {
    one_file_job(standard_header, "G1 X1\n");
    std::filesystem::remove(dir / "P1.nc2"); // the run stops at the missing tool-path file
    // Output common to both cases. They differ in the last line alone, which has to tell the user
    // whether anything was written.
    const std::string stop = banner + "E1\nProcessing OP1  first\nCannot open P1.nc2\n";
    const struct {
        std::string kind; // of J.nc2
        std::string last_line;
    } cases[] = {
        {"previous output", run_stopped},
        {"fifo", "Run stopped: the NC output went directly into J.nc2 (not a regular file), as "
                 "far as it was written\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        place(dir / "J.nc2", c.kind);
        const bool fifo = c.kind == "fifo";
        // Opening for reading without blocking succeeds even with no writer present, and from then
        // on kelv can open the FIFO for writing without waiting. The bytes are not read, as the
        // message and the kind of file are what counts here.
        const int reader = fifo ? ::open((dir / "J.nc2").c_str(), O_RDONLY | O_NONBLOCK) : -1;
        const kelv_test::run_result r = kelv();
        if (reader >= 0) {
            ::close(reader);
        }
        EXPECT_EQ(r.out, stop + c.last_line);
        EXPECT_EQ(r.status, 1);
        if (fifo) {
            EXPECT_TRUE(std::filesystem::is_fifo(dir / "J.nc2"));
        } else {
            // For the ordinary file the kind is at the same time its contents, so this compares
            // J.nc2 with what place() wrote.
            EXPECT_EQ(read("J.nc2"), c.kind);
        }
        EXPECT_EQ(names_holding(".kelv-"), std::vector<std::string>{});
    }
}

TEST_F(Job, ADeviceNodeAsTheOutputIsWrittenIntoAndStays) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making a device node (mknod) needs root";
    }
    one_file_job(standard_header, "G1 X1\n");
    // The null device (1, 3) as a node of the test folder, never the system's /dev/null.
    const dev_t null_device = makedev(1, 3);
    ASSERT_EQ(::mknod((dir / "J.nc2").c_str(), S_IFCHR | 0666, null_device), 0)
        << std::strerror(errno);
    const kelv_test::run_result r = kelv();
    EXPECT_TRUE(r.out.ends_with("Done\n")) << r.out;
    EXPECT_EQ(r.status, 0);
    struct stat status {};
    // Uses lstat, so the entry itself is looked at: a link put in place of the node would not pass
    // as a character device.
    ASSERT_EQ(::lstat((dir / "J.nc2").c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    // The device number must match as well, which rules out that the node was taken away and
    // another one made.
    EXPECT_EQ(status.st_rdev, null_device);
    EXPECT_EQ(names_holding(".kelv-"), std::vector<std::string>{});
}

// The id of a process that has ended: a child that exited and was waited for.
pid_t ended_process() {
    const pid_t child = ::fork();
    // The child leaves through _exit, so it does not run the exit handlers of the test program or
    // write out its buffered text a second time.
    if (child == 0) {
        ::_exit(0);
    }
    // Waiting matters as much as the exit: until the parent collects it, an ended child stays in
    // the process table and its id would still seem to be in use.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST_F(Job, AnOutputThatNamesATemporaryFileOfKelvIsRefused) {
    // J.nc2 a link to the temporary NC output of another run (of a process that runs, or one
    // that ended): replacing it would take that run's file.
    one_file_job(standard_header, "G1 X1\n");
    // The test's own id stands for a process that surely runs during the call. The refusal must be
    // the same for both, so it depends on the form of the name and not on whether the owner lives.
    for (const pid_t process : {::getpid(), ended_process()}) {
        // Carries the stem K.nc2 of another output, so the name has to be recognised even though
        // it does not belong to the job J.
        const std::string temporary = "K.nc2.kelv-" + std::to_string(process) + "-0123456789abcdef";
        SCOPED_TRACE(temporary);
        write(temporary, "being written");
        std::filesystem::remove(dir / "J.nc2");
        std::filesystem::create_symlink(temporary, dir / "J.nc2");
        const kelv_test::run_result r = kelv();
        // "E1" is missing, so the refusal comes as the output is opened, ahead of event 1 and the
        // tool path.
        EXPECT_EQ(r.out, banner + "Cannot open J.nc2 @ 0\n" + run_stopped);
        EXPECT_EQ(r.err, "outfile: a temporary file of kelv\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read(temporary), "being written");
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "J.nc2"));
        // One name and no other: the foreign file is still there and kelv has left none of its own
        // beside it.
        EXPECT_EQ(names_holding(".kelv-"), std::vector<std::string>{temporary});
        // Cleared for the second pass, whose list of names must again hold exactly one.
        std::filesystem::remove(dir / temporary);
    }
}

TEST_F(Job, TheNewOutputKeepsTheModeOwnerAndGroupOfTheOld) {
    one_file_job(standard_header, "G1 X1\n");
    write("J.nc2", "previous output");
    const bool root = ::geteuid() == 0;
    // Another user and group than the one who runs kelv.
    const uid_t owner = root ? 4321 : ::geteuid();
    const gid_t group = root ? 5432 : ::getegid();
    ASSERT_EQ(::chown((dir / "J.nc2").c_str(), owner, group), 0) << std::strerror(errno);
    // 0640 differs from what a new file gets under the common umask 022, which is 0644, so a mode
    // that was not carried over would be seen.
    ASSERT_EQ(::chmod((dir / "J.nc2").c_str(), 0640), 0);
    const kelv_test::run_result r = kelv();
    EXPECT_EQ(r.status, 0) << r.out;
    struct stat status {};
    ASSERT_EQ(::stat((dir / "J.nc2").c_str(), &status), 0);
    EXPECT_NE(read("J.nc2"), "previous output");
    // The mask removes the bits for the file type and leaves the permissions together with the
    // set-id and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(status.st_uid, owner);
    EXPECT_EQ(status.st_gid, group);
    // Comes after the checks, so mode and contents have been tested by now; the skip merely
    // records that the ownership part was weaker.
    if (!root) {
        GTEST_SKIP() << "the owner and group of another user are kept as root only";
    }
}

// The temporary NC output files in `folder`, each checked to be named JOB.nc2.kelv-PID-RANDOM
// (RANDOM 16 lowercase hex digits).
std::vector<std::string> temporaries(const std::filesystem::path& folder) {
    const std::string stem = "J.nc2.kelv-";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string file = entry.path().filename().string();
        // Selects on the loose mark and not on the full form, so a temporary file with a wrong
        // name fails the check below instead of being overlooked.
        if (file.find(".kelv-") != std::string::npos) {
            // In "J.nc2.kelv-4711-0123456789abcdef" the stem takes 11 characters, so the search
            // starts at the process id, finds the dash at 15 and leaves "4711" as the id and the
            // rest as the random part.
            const std::size_t dash = file.find('-', stem.size());
            const std::string process = file.substr(stem.size(), dash - stem.size());
            // The order matters: the part after the dash is taken only once a dash is known to
            // exist, and the first digit is looked at only when the id is not empty.
            EXPECT_TRUE(file.starts_with(stem) && dash != std::string::npos && !process.empty() &&
                        process[0] != '0' &&
                        process.find_first_not_of("0123456789") == std::string::npos &&
                        kelv_test::is_random_part(file.substr(dash + 1)))
                << file;
            names.push_back(file);
        }
    }
    return names;
}

TEST_F(Job, AKilledRunsTemporaryFileHasAnUnforeseeableNameAndTheNextRunRemovesIt) {
    // The file-size limit kills kelv (SIGXFSZ) at its first write beyond 1 KiB, leaving its
    // temporary file; the next run of the job removes it, its process being gone.
    write_long_job(dir);
    write("J.nc2", "previous output");
    const std::string killed = "ulimit -f 1; exec '" + std::string(KELV_PROGRAM) + "' J @T";
    std::vector<std::string> left;
    // Two killed runs are needed: the first leaves a file, and the second has to clear that one
    // away while leaving its own.
    for (int run = 0; run < 2; ++run) {
        const kelv_test::run_result r =
            kelv_test::run_program("/bin/sh", {"-c", killed}, dir.path(), "0\n", 30);
        EXPECT_EQ(r.status, -1);
        const std::vector<std::string> names = temporaries(dir.path());
        // An ASSERT, because names[0] is used next and the comparison of the two random parts
        // needs an entry from both runs.
        ASSERT_EQ(names.size(), 1u); // the first killed run's file went at the second's start
        left.push_back(names[0]);
    }
    // Its random part differs from run to run (the process ids may not).
    EXPECT_NE(left[0].substr(left[0].size() - 16), left[1].substr(left[1].size() - 16));
    const kelv_test::run_result r = kelv();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
    EXPECT_TRUE(r.out.ends_with("Cycle time = 16.663, length = 4999.000\nDone\n")) << r.out;
    // The position, X4999, and the time belong to the last block, so the final run wrote its
    // output in full and was not disturbed by what the killed ones left.
    EXPECT_TRUE(nc().ends_with("E3 4999.0 0.0 0.0 m2.0 f300.0 s1200.0 time16.6633\n"));
}

TEST_F(Job, OnlyTheLeftTemporaryFilesOfEndedProcessesAreRemoved) {
    one_file_job(standard_header, "G1 X1\n");
    const std::string ended = std::to_string(ended_process());
    const std::string running = std::to_string(::getpid());
    const std::string random = "0123456789abcdef";
    // The one name here that meets all conditions: this job's output, the id of an ended process,
    // 16 lowercase hex digits and nothing behind them, on an ordinary file.
    const std::string gone = "J.nc2.kelv-" + ended + "-" + random;
    write(gone, "left by a killed run");
    write("victim", "victim");
    // Each entry departs from that name or from an ordinary file in a single respect, so a failure
    // points at the condition that was dropped. The folder, the link and the FIFO have flawless
    // names, with random parts of their own so that they can lie side by side.
    const struct {
        std::string name;
        std::string kind; // "fifo", "folder", "link" (to victim), else a file of those bytes
    } kept[] = {
        {"J.nc2.kelv-" + running + "-" + random, "a run's output being written"},
        {"J.nc2.kelv-" + ended + "-0123", "short random part"},
        {"J.nc2.kelv-" + ended + "-0123456789ABCDEF", "upper case"},
        {"J.nc2.kelv-" + ended + "-" + random + ".bak", "more after the name"},
        {"J.nc2.kelv-0" + ended + "-" + random, "a leading zero"},
        {"J.nc2.kelv--" + random, "no process"},
        {"K.nc2.kelv-" + ended + "-" + random, "another output's"},
        {"J.nc2.kelv-" + ended + "-1111111111111111", "folder"},
        {"J.nc2.kelv-" + ended + "-2222222222222222", "link"},
        {"J.nc2.kelv-" + ended + "-3333333333333333", "fifo"},
    };
    for (const auto& file : kept) {
        if (file.kind == "folder") {
            std::filesystem::create_directory(dir / file.name);
        } else if (file.kind == "link") {
            // The target exists, so cleaning up that looked through the link would see an ordinary
            // file; the contents of victim are checked at the end for the same reason.
            std::filesystem::create_symlink("victim", dir / file.name);
        } else {
            place(dir / file.name, file.kind);
        }
    }
    const kelv_test::run_result r = kelv();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir / gone));
    for (const auto& file : kept) {
        // Asks for the entry itself without following links, so the link is judged by its own
        // presence and the FIFO does not have to be opened.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir / file.name)))
            << file.name;
    }
    EXPECT_EQ(read("victim"), "victim");
}
#endif

TEST(KelvExample, MillPostProcessorWritesTheNcProgramOfTheExampleJob) {
    kelv_test::temp_dir dir;
    const std::filesystem::path example = KELV_EXAMPLE_DIR;
    // Works on a copy, so that the image and the NC output made below do not end up in the example
    // folder.
    for (const auto& file : std::filesystem::directory_iterator(example)) {
        std::filesystem::copy_file(file.path(), dir / file.path().filename().string());
    }
    // Goes through the real assembler program, unlike the other tests in this file, so the example
    // is tried the way its reader would use it. Without an image the rest is pointless, hence the
    // ASSERT on the status.
    const kelv_test::run_result assembled =
        kelv_test::run_program(KELV_ASM_PROGRAM, {"mill.lst", "mill.nc9"}, dir.path());
    ASSERT_EQ(assembled.status, 0) << assembled.out;
    const kelv_test::run_result r =
        kelv_test::run_program(KELV_PROGRAM, {"MILL", "@mill"}, dir.path());
    EXPECT_EQ(r.out, banner + "mill post processor loaded\nProcessing OP10  pocket with a round "
                              "corner\nProcessing OP20  four holes\nCycle time = 0.471, "
                              "length = 476.544\nDone\n");
    EXPECT_EQ(r.status, 0);
    // The post processor leaves out what has not changed: after the full G81 line the next holes
    // are just X60.0, Y60.0 and X10.0. Arc centres are relative to the start point: from X60 Y10,
    // I0 J10 puts the centre at X60 Y20, and the arc ends at X70 Y20. Line numbers rise by 10,
    // while the % and O lines have none.
    EXPECT_EQ(without_cr(kelv_test::read_file(dir / "MILL.nc2")),
              "%\n"
              "O1000 (KELV MILL)\n"
              "N10 G90 G21 G17 G40 G49 G80\n"
              "N20 G91 G28 Z0.\n"
              "N30 G90\n"
              "N40 T1 M6\n"
              "N50 S8000 M3\n"
              "N60 M8\n"
              "N70 G0 X10.0 Y10.0\n"
              "N80 G43 H1 Z50.0\n"
              "N90 Z5.0\n"
              "N100 G1 Z-2.0 F200\n"
              "N110 G41 D1\n"
              "N120 X60.0 F600\n"
              "N130 G3 X70.0 Y20.0 I0.0 J10.0\n"
              "N140 G1 Y50.0\n"
              "N150 G3 X60.0 Y60.0 I-10.0 J0.0\n"
              "N160 G1 X10.0\n"
              "N170 G0 Z5.0\n"
              "N180 G40\n"
              "N190 M9\n"
              "N200 G91 G28 Z0.\n"
              "N210 G90\n"
              "N220 T2 M6\n"
              "N230 S2500 M3\n"
              "N240 M8\n"
              "N250 G0 X10.0 Y10.0\n"
              "N260 G43 H2 Z50.0\n"
              "N270 Z5.0\n"
              "N280 G98 G81 X10.0 Y10.0 Z-12.0 R2.0 F150\n"
              "N290 X60.0\n"
              "N300 Y60.0\n"
              "N310 X10.0\n"
              "N320 G80\n"
              "N330 G0 Z100.0\n"
              "N340 X0.0 Y0.0\n"
              "N350 M5\n"
              "N360 M9\n"
              "N370 G91 G28 Z0.\n"
              "N380 G28 X0. Y0.\n"
              "N390 G90\n"
              "N400 M30\n"
              "%\n");
}

#ifdef _WIN32
// The DACL of the file in SDDL (with its protection from the folder); empty when unreadable.
std::wstring dacl_text(const std::wstring& path) {
    // Points into the descriptor that Windows allocates and is not freed by itself. The call has
    // to ask for it all the same, next to the descriptor that the conversion below works from.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return {};
    }
    LPWSTR text = nullptr;
    std::wstring result;
    // If the conversion fails, the result stays empty, the same as for a file that cannot be read,
    // and the descriptor is still released further down.
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr) != 0) {
        // Copies the text before its memory goes back to Windows with LocalFree.
        result = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return result;
}

// The NC output that replaces J.nc2 keeps its DACL, a protected one that the folder would not
// give a new file.
TEST_F(Job, TheReplacedOutputKeepsItsDacl) {
    one_file_job(standard_header, "G1 X1\n");
    write("J.nc2", "previous output");
    const std::wstring wanted_text = L"D:P(A;;FA;;;WD)"; // everyone may do anything, no more
    PSECURITY_DESCRIPTOR wanted = nullptr;
    ASSERT_NE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
                  wanted_text.c_str(), SDDL_REVISION_1, &wanted, nullptr),
              0);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    // Does not copy the list: dacl points into wanted, which therefore has to live until the call
    // that sets it on the file has returned.
    ASSERT_NE(GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted), 0);
    std::wstring path = (dir / "J.nc2").wstring();
    // The protected flag keeps the folder's inheritable entries from being added; without it the
    // text read back would not be the one wanted. The path is passed as data() because the
    // function takes a pointer to non-const characters.
    const DWORD set =
        SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr);
    LocalFree(wanted);
    const std::wstring before = dacl_text(path);
    // Some file systems accept the call and keep nothing, so success alone is not enough: the list
    // is read back and compared before the test relies on it.
    if (set != ERROR_SUCCESS || before != wanted_text) {
        GTEST_SKIP() << "the file system here keeps no DACL set on a file";
    }
    const kelv_test::run_result r = kelv();
    EXPECT_TRUE(r.out.ends_with("Done\n")) << r.out;
    EXPECT_NE(read("J.nc2"), "previous output");
    // Compared with what the file system returned before the run, so both texts were produced in
    // the same way. The changed contents, checked one line up, show that this is the new output
    // and not the old file left in place.
    EXPECT_TRUE(dacl_text(path) == before);
}
#endif

} // namespace

// Whole jobs through the built kelv with a tracing post-processor program: every event writes
// its number and the variables it carries into the NC output (trace.lst).
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string banner = "\nkelv Post Interpreter\nRevision 4.0\n";

// The NC output without its carriage returns (every line end is CR LF, checked once below).
std::string without_cr(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c != '\r') {
            out.push_back(c);
        }
    }
    return out;
}

class Job : public ::testing::Test {
  protected:
    kelv_test::temp_dir dir;

    void SetUp() override {
        write("T.nc9", kelv_test::image_bytes(kelv_test::assemble_or_fail(
                           kelv_test::read_file(KELV_TRACE_LISTING))));
    }
    void write(const std::string& name, const std::string& bytes) {
        kelv_test::write_file(dir / name, bytes);
    }
    std::string read(const std::string& name) { return kelv_test::read_file(dir / name); }
    // Runs kelv J @T; `input` is the console input (a number n > 0 makes event 1 run
    // misc_params n - 1).
    kelv_test::run_result kelv(const std::string& input = "0\n",
                               const std::string& post = "@T") {
        return kelv_test::run_program(KELV_PROGRAM, {"J", post}, dir.path(), input);
    }
    std::string nc() { return without_cr(read("J.nc2")); }
    // A job of one tool-path file P1.nc2 with its header P1.txt.
    void one_file_job(const std::string& header, const std::string& tool_path) {
        write("J.job", "1 A B C D 0 0 0 0 X Y\nP1.nc2 first\n");
        write("P1.txt", header);
        write("P1.nc2", tool_path);
    }
};

TEST_F(Job, WorkedRunGivesItsEventsLengthAndCycleTime) {
    one_file_job("0 0 50\nc 10 20 5 3\ns 1200 300\nn OP1\n", "G0 X10 Y20 Z5\nG1 Z-2\nG1 X30\n");
    const kelv_test::run_result r = kelv();
    EXPECT_EQ(r.out, banner + "E1\nProcessing OP1  first\nCycle time = 0.090, length = 27.000\n"
                              "Done\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    const std::string nc = read("J.nc2");
    EXPECT_EQ(nc.substr(0, 40), "E13 0.0 0.0 0.0 m0.0 f0.0 s0.0 t3.0\r\nE14");
    EXPECT_EQ(without_cr(nc), "E13 0.0 0.0 0.0 m0.0 f0.0 s0.0 t3.0\n"
                              "E14 0.0 0.0 0.0 m0.0 f0.0 s0.0 t3.0\n"
                              "E2 0.0 0.0 0.0 m0.0 f0.0 s0.0\n"
                              "E7 0.0 0.0 0.0 m0.0 f0.0 s0.0\n"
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
const std::string standard_tool_change =
    "E13 0.0 0.0 0.0 m0.0 f0.0 s0.0 t3.0\n"
    "E14 0.0 0.0 0.0 m0.0 f0.0 s0.0 t3.0\n"
    "E2 0.0 0.0 0.0 m0.0 f0.0 s0.0\n"
    "E7 0.0 0.0 0.0 m0.0 f0.0 s0.0\n"
    "E4 0.0 0.0 0.0 m0.0 f0.0 s0.0 g0.0\n"
    "E15 0.0 0.0 0.0 m0.0 f0.0 s0.0 t3.0\n"
    "E19 0.0 0.0 0.0 m0.0 f300.0 s1200.0 t0.0 c0.0 z0.0 p0.0\n"
    "E4 0.0 0.0 0.0 m0.0 f300.0 s1200.0 g0.0\n"
    "E4 0.0 0.0 0.0 m0.0 f300.0 s1200.0 g0.0\n";

TEST_F(Job, BlocksRaiseTheirEventsWithTheirVariables) {
    const struct {
        const char* what;
        std::string blocks;
        std::string events;
        std::string input = "0\n";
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
        {"F0 stores the feed rate toler min", "G1 X1 F0\n",
         "E4 1.0 0.0 0.0 m3.0 f0.0005 s1200.0 g1.0\n"
         "E4 1.0 0.0 0.0 m3.0 f0.0005 s1200.0 g1.0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        one_file_job(standard_header, "G0 X0 Y0 Z0\nG999\n" + c.blocks + "G999\n");
        const kelv_test::run_result r = kelv(c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.substr(0, banner.size() + 3), banner + "E1\n");
        EXPECT_NE(r.out.find("Processing OP1  first\n" + c.console + "Cycle time ="),
                  std::string::npos)
            << r.out;
        const std::string events = nc();
        const std::size_t end = events.rfind("E3 ");
        ASSERT_NE(end, std::string::npos);
        const std::size_t start = standard_tool_change.size();
        EXPECT_EQ(events.substr(0, start), standard_tool_change);
        EXPECT_EQ(events.substr(start, end - start), c.events);
    }
}

} // namespace

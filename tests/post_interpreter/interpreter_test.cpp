/*
 * Assembles small programs, runs them through kelv's interpreter and checks what they leave in the
 * variables, the value stack, the console and the NC file. A test builds the image with load or
 * run_body, starts an event with raise, and then compares the state, the returned depth and pc, or
 * the exact console text. The listings start at address 0, so the positions in many error lines
 * can be worked out by adding up instruction lengths: int_short takes three bytes, store_v0 takes
 * one. One state serves all events of a test, so what one event stores is there for the next.
 */
#include "memory_platform.hpp"
#include "test_support.hpp"
#include "vm/interpreter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// One interpreter with an in-memory console and NC file; programs are assembled listings.
class Machine : public ::testing::Test {
  protected:
    kelv_test::memory_platform os;
    // Declared before nc, which is attached to it, so that nc is destroyed first.
    std::unique_ptr<kelv::byte_sink> sink;
    kelv::nc_output nc;
    std::unique_ptr<kelv::text_reader> console_in;
    kelv::interpreter_state state;
    // Stays null until the first raise, which also creates console_in.
    std::unique_ptr<kelv::interpreter_io> io;

    // Also called by hand inside tests to get a fresh interpreter state. It leaves os alone, so
    // console text from before the call is still there afterwards.
    void SetUp() override {
        int error = 0;
        sink = os.create_output("OUT.nc2", error);
        nc.attach(*sink);
        kelv::reset_interpreter(state);
        // The budget tests reach in a few thousand passes what kelv's own takes a million
        // instructions to reach.
        state.instruction_budget = 10'000;
    }

    // Loads `listing` as the image, as after event 1 (the run has started).
    void load(const std::string& listing, bool started = true) {
        state.image = kelv_test::assemble_or_fail(listing);
        kelv::prepare_image(state);
        state.started = started;
    }

    // The console reader is created on the first call, after the test body has had its chance to
    // fill os.input. Later calls use the same reader and io.
    kelv::event_end raise(std::int16_t k) {
        if (io == nullptr) {
            console_in = std::make_unique<kelv::text_reader>(os.console_input());
            io = std::make_unique<kelv::interpreter_io>(kelv::interpreter_io{os, nc, *console_in});
        }
        return kelv::run_event(state, *io, k);
    }

    // Runs `body` as event 1 (it must end the event itself).
    kelv::event_end run_body(const std::string& body) {
        // The label start stands at address 0, so the first instruction of the body is at byte 0
        // and addresses in a test can be counted from there.
        load("start:\n" + body + "\n    event 1 start\n");
        return raise(1);
    }

    // Closes the NC output before reading the file, so the tests call it after their last raise.
    std::string nc_text() {
        nc.close();
        return os.files["OUT.nc2"];
    }
};

// The body neither stores its result nor ends the event; the loop below appends store_v0 and done
// to it.
struct value_case {
    const char* body; // leaves its result in variable 0
    double expected;
};

TEST_F(Machine, OperationsLeaveTheirResults) {
    // Some cases pin down limits. Dividing by zero gives the dividend plus 1e21, and the dividend
    // is the single-precision 1e21f because real operands are stored that way. The comparison =
    // takes 1.0000001 and 1 as equal, but not 1.00001 and 1. The instruction if jumps when its
    // operand counts as zero: 0.0004 jumps to skip and gives 2, 0.0005 goes on and gives 1, and
    // after toler_min with 1 even 0.5 jumps. Angles are in degrees.
    const value_case cases[] = {
        {"real 1e21\n zero\n /", static_cast<double>(1e21f) + 1e21},
        {"int_short 10\n int_short 4\n /", 2.5},
        {"int_short 2\n int_short 3\n ^", 8},
        {"int_short 7\n int_short 2\n -", 5},
        {"int_short 7\n int_short 2\n >", 1},
        {"int_short 2\n int_short 7\n >", 0},
        {"int_short 2\n int_short 7\n <", 1},
        {"int_short 7\n int_short 7\n >=", 1},
        {"int_short 8\n int_short 7\n <=", 0},
        {"int_short 6\n int_short 7\n *", 42},
        {"int_short 6\n int_short 7\n +", 13},
        {"real 1.0000001\n int_short 1\n =", 1},
        {"real 1.00001\n int_short 1\n =", 0},
        {"real 1.00001\n int_short 1\n <>", 1},
        {"real -2.7\n int", -2},
        {"real 2.7\n int", 2},
        {"real -2.5\n abs", 2.5},
        {"int_short 4\n negate", -4},
        {"int_short -1\n store_v22\n push_v22", -1},
        {"int_short 1\n atn", 45},
        {"int_short 45\n tan", 1},
        {"int_short 60\n cos", 0.5},
        {"int_short 30\n sin", 0.5},
        {"int_short 9\n store_local 200\n get_local 200", 9},
        {"int_short 101\n real 2.5\n pop_array\n int_short 101\n push_array", 2.5},
        {"int_short 10\n store_v14\n push_seq", 15},
        {"int_short 10\n store_v14\n int_short 2\n ninc\n push_seq", 12},
        {"int_short 0\n extra\n push_v27", 9999},
        {"real 0.0004\n if skip\n int_short 1\n goto end\nskip: int_short 2\nend: nop0", 2},
        {"real 0.0005\n if skip\n int_short 1\n goto end\nskip: int_short 2\nend: nop0", 1},
        {"int_short 1\n toler_min\n real 0.5\n if skip\n int_short 1\n goto end\n"
         "skip: int_short 2\nend: nop0",
         2},
        {"push_v50", 1},
        {"int_short 26\n store_v22\n push_par", 999},
    };
    for (const value_case& c : cases) {
        // A fresh state for each case, since cases change v14, v22, the if tolerance and the
        // push_seq step. Without it the first push_seq case, which expects the initial step of 5
        // (10 gives 15), would depend on its place in the table.
        SetUp();
        os.console.clear();
        run_body(std::string(c.body) + "\n store_v0\n done");
        // The tolerance is relative, with a small absolute part so that an expected 0 can be
        // compared too.
        EXPECT_NEAR(state.variables[0], c.expected, std::fabs(c.expected) * 1e-12 + 1e-12)
            << c.body;
        EXPECT_EQ(os.console, "") << c.body;
    }
}

// The 62 operands fill bytes 0 to 185, which puts done at 186 and the final pc at 187. The
// overflowing push leaves the stack as it was: entry 60 still holds 61, and 62 is lost.
TEST_F(Machine, PushBeyond61EntriesDropsTheValue) {
    std::string body;
    for (int i = 1; i <= 62; ++i) {
        body += " int_short " + std::to_string(i) + "\n";
    }
    const kelv::event_end end = run_body(body + " done");
    EXPECT_EQ(os.console, "in doerror(15, 186, push)\n"); // after the 62nd operand
    EXPECT_EQ(end.depth, 61u);
    EXPECT_EQ(end.pc, 187u); // after `done`
    EXPECT_EQ(state.stack[60], 61.0);
}

// store_v0 takes the 7 and leaves depth 0. The pop for store_v1 then reports position 5, the byte
// after that instruction, and reads entry 0, where the 7 still stands because a pop does not clear
// it. The depth stays at 0 and does not go negative.
TEST_F(Machine, PopFromEmptyStackYieldsTheBottomEntry) {
    const kelv::event_end end = run_body(" int_short 7\n store_v0\n store_v1\n done");
    EXPECT_EQ(os.console, "in doerror(15, 5, pop)\n");
    EXPECT_EQ(state.variables[1], 7.0);
    EXPECT_EQ(end.depth, 0u);
}

// call pushes the return address on top of the arguments, so a routine has to take it off before
// it can reach them. To hand back a result it pushes the result first and the return address last,
// because return pops the top entry.
TEST_F(Machine, CallAndReturnShareTheValueStack) {
    run_body(" int_short 5\n call sub\n store_v1\n done\n"
             "sub: store_v2\n store_v3\n push_v2\n int_short 1\n +\n push_v2\n return");
    // sub took its return address (6) into v2, the argument 5 into v3, and returned 6 + 1.
    EXPECT_EQ(state.variables[2], 6.0);
    EXPECT_EQ(state.variables[3], 5.0);
    EXPECT_EQ(state.variables[1], 7.0);
    EXPECT_EQ(os.console, "");
}

// The call occupies bytes 0 to 2 and pushes 3, which store_v5 removes. return then finds nothing
// to pop and ends the event without an error line, so the store to v0 after the call is not
// reached.
TEST_F(Machine, ReturnOnEmptyStackEndsTheEventInsideARoutine) {
    run_body(" call sub\n int_short 1\n store_v0\n done\nsub: store_v5\n return\n");
    EXPECT_EQ(state.variables[0], 0.0);
    EXPECT_EQ(state.variables[5], 3.0);
    EXPECT_EQ(os.console, "");
}

TEST_F(Machine, ParameterTableReachesHostCells) {
    // push_par and store_par take their index from v22. Index 39 reaches the feed rate and 41 the
    // spindle speed, while 21 lives in double_parameters.
    kelv::feed_rate(state) = 300.0f;
    load("start:\n int_short 39\n store_v22\n push_par\n store_v0\n"
         " int_short 21\n store_v22\n push_par\n store_v1\n"
         " int_short 41\n store_v22\n real 1.1\n store_par\n"
         " int_short 21\n store_v22\n int_short 21\n store_par\n done\n event 1 start\n");
    state.double_parameters[21] = 4.5;
    raise(1);
    EXPECT_EQ(state.variables[0], 300.0);
    EXPECT_EQ(state.variables[1], 4.5);
    // The spindle speed is a float cell, so the expected value is 1.1f and not 1.1.
    EXPECT_EQ(kelv::spindle_speed(state), 1.1f);
    EXPECT_EQ(state.double_parameters[21], 21.0);
    // Parameter 21 and variable 21 are separate cells; the store to the parameter must not show up
    // here.
    EXPECT_EQ(state.variables[21], 0.0);
}

TEST_F(Machine, StoreToParameter46ShowsBothNotices) {
    // Nonzero values beforehand make it visible which cells the store to 46 clears: 47 and 59
    // become 0, 49 keeps its 3.
    for (int cell = 47; cell <= 59; ++cell) {
        kelv::parameter_cell(state, cell) = 3.0f;
    }
    run_body(" int_short 46\n store_v22\n int_short 8\n store_par\n store_v0\n done");
    EXPECT_EQ(os.console, "dotool(100,(SHORT)dopop());\ndotool(100,toolwas);\n");
    EXPECT_EQ(state.variables[0], 8.0); // the stack was not touched by the store
    EXPECT_EQ(kelv::parameter_cell(state, 47), 0.0f);
    EXPECT_EQ(kelv::parameter_cell(state, 49), 3.0f);
    EXPECT_EQ(kelv::parameter_cell(state, 59), 0.0f);
    os.console.clear();
    raise(-1); // a negative event runs nothing, and the notice is per event
    EXPECT_EQ(os.console, "");
}

TEST_F(Machine, OutOfRangeIndexesAreReportedAndSkipped) {
    const kelv::event_end end = run_body(" int_short 96\n store_v22\n push_par\n store_v0\n"
                                         " int_short -1\n store_v22\n int_short 5\n store_par\n"
                                         " int_short 102\n int_short 9\n pop_array\n"
                                         " int_short -3\n push_array\n store_v1\n"
                                         " zero\n int_short 2\n ^\n store_v2\n done");
    EXPECT_EQ(os.console, "in doerror(31, 96, param)\nin doerror(31, -1, param)\n"
                          "in doerror(30, 102, array)\nin doerror(30, -3, array)\n"
                          "in doerror(34, 31, power)\n");
    EXPECT_EQ(state.variables[0], 0.0);
    EXPECT_EQ(state.variables[1], 0.0);
    EXPECT_EQ(state.variables[2], 0.0);
    EXPECT_EQ(end.depth, 0u);
}

// Entry 3070 is 0x0BFE, so running it as code reads opcode 0x0B with a text of 254 bytes starting
// at 3072, the end of the image. Event 2 reads the same opcode at 3050 with length 255, and its
// text from 3052 also passes the end. The reported number is where the text would start, or the
// target of the jump.
TEST_F(Machine, ExecutionLeavingTheImageStopsTheEvent) {
    // Event 1's entry 3070 is itself a text opcode whose length byte is the entry's low byte.
    load("goto 3072\n org 3050\nlong: byte 0x0B, 0xFF\n event 1 3070\n event 2 long\n");
    raise(0); // event 0 starts at byte 0 and jumps past the image
    raise(2); // a text operand running past the end
    raise(1);
    EXPECT_EQ(os.console, "in doerror(32, 3072, image)\nin doerror(32, 3052, image)\n"
                          "in doerror(32, 3072, image)\n");
}

// The counted loop fits the budget of 10,000: 2 instructions to set up, 999 passes of 7, a last
// pass of 6 and done make 7,002. The loop back needs 4 instructions for each jump, so it runs out
// of instructions after 2,500 passes.
TEST_F(Machine, AnEventCaughtInALoopEndsWithTheErrorLine) {
    // A counted loop of 1000 passes runs whole; endless loops of every kind of jump end
    // their event once the jump or the instruction budget is spent, and the next event runs
    // again.
    load("count: int_short 1000\n store_v40\n"
         "again: push_v40\n int_short 1\n -\n store_v40\n push_v40\n if out\n goto again\n"
         "out: done\n"
         "spin: goto spin\n"
         "loop: call loop\n"
         "back: zero\n store_v41\n push_v41\n if back\n done\n"
         "event 1 count\n event 2 spin\n event 3 loop\n event 4 back\n");
    raise(1);
    EXPECT_EQ(os.console, "");
    EXPECT_EQ(state.variables[40], 0.0);
    raise(2);
    raise(3);
    raise(4);
    raise(1);
    // The jump budget ends the one-instruction loops, the instruction budget the longer one.
    std::size_t count = 0;
    // Looks for the budget lines instead of comparing the whole console, because call loop pushes
    // a return address on every pass and so reports stack overflows as well. One budget line is
    // expected from each of events 2, 3 and 4.
    for (const std::string budget_line : {"in doerror(37, ", "in doerror(38, "}) {
        for (std::size_t at = os.console.find(budget_line); at != std::string::npos;
             at = os.console.find(budget_line, at + 1)) {
            ++count;
        }
    }
    EXPECT_EQ(count, 3u);
    EXPECT_NE(os.console.find("loop)\n"), std::string::npos);
    EXPECT_NE(os.console.find("steps)\n"), std::string::npos);
    EXPECT_EQ(state.variables[40], 0.0);
}

// How often `part` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search goes on one character after the last hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(Machine, AnEventEndsWhenItsInstructionBudgetIsSpent) {
    // 21 instructions a jump: the 10,000 instructions run out long before the 10,000 jumps.
    std::string body;
    // Ten pairs make 20 instructions, and goto is the 21st. 476 whole passes use 9,996
    // instructions, so the event stops in the pass after them.
    for (int i = 0; i < 10; ++i) {
        body += " push_v40\n store_v40\n";
    }
    load("long:\n" + body +
         " goto long\nshort: int_short 7\n store_v41\n done\n"
         "event 1 long\n event 2 short\n");
    raise(1);
    EXPECT_EQ(occurrences(os.console, "in doerror(38, "), 1u) << os.console.substr(0, 200);
    EXPECT_EQ(occurrences(os.console, "steps)\n"), 1u);
    EXPECT_EQ(occurrences(os.console, "in doerror(37, "), 0u);
    raise(2); // the next event runs with a budget of its own
    EXPECT_EQ(state.variables[41], 7.0);
    EXPECT_EQ(occurrences(os.console, "in doerror("), 1u);
}

TEST_F(Machine, KelvsOwnBudgetLetsLongEventsRun) {
    // 9,000 passes of 50 instructions: 450,000 instructions and 9,000 jumps, within kelv's
    // budgets, so the event runs to its end.
    kelv::reset_interpreter(state);
    std::string body;
    for (int i = 0; i < 24; ++i) {
        body += " push_v40\n store_v40\n";
    }
    load("start: int_short 9000\n store_v41\nlong:\n" + body +
         " push_v41\n int_short 1\n -\n store_v41\n push_v41\n if finish\n"
         " goto long\nfinish: int_short 7\n store_v42\n done\n event 1 start\n");
    raise(1);
    EXPECT_EQ(os.console, "");
    // v42 is set after the loop, so 7 proves that the event got there and was not cut off quietly.
    EXPECT_EQ(state.variables[42], 7.0);
}

// A pass is two instructions, store_v9 and goto, so 10,000 instructions give 5,000 failed pops: 20
// shown and 4,980 counted. The budget line appears although the 20 lines are already used up.
TEST_F(Machine, ErrorLinesOfOneEventAreCappedAndTheRestCounted) {
    // A pop from the empty stack on every pass: 5,000 error lines until the instruction budget
    // ends the event. 20 are shown, then the budget line, then how many more there were.
    load("noisy: store_v9\n goto noisy\nquiet: store_v9\n done\n"
         "event 2 noisy\n event 3 quiet\n");
    raise(2);
    EXPECT_EQ(occurrences(os.console, "in doerror(15, "), 20u);
    EXPECT_TRUE(os.console.ends_with("steps)\n4980 more error lines of event 2 suppressed\n"))
        << os.console_tail;
    os.console.clear();
    raise(3); // the count starts again with every event
    // quiet starts at byte 4, after the one-byte store and the three-byte goto, hence position 5.
    EXPECT_EQ(os.console, "in doerror(15, 5, pop)\n");
}

// The squares are 9e76, 8.1e153 and 6.6e307, all kept in v40; the fourth is infinite and goes to
// v41. Variables may hold such values, and it is prt_no that refuses to write them, once for
// infinity and once for the difference.
TEST_F(Machine, NumbersThatAreNotFiniteAreReportedAndNotWritten) {
    // 3e38 squared four times overflows to infinity; infinity minus infinity is not a number.
    run_body("real 3e38\n store_v40\n"
             " push_v40\n push_v40\n *\n store_v40\n push_v40\n push_v40\n *\n store_v40\n"
             " push_v40\n push_v40\n *\n store_v40\n"
             " push_v40\n push_v40\n *\n store_v41\n"
             " prt_string \"X\"\n push_v41\n prt_no\n"
             " prt_string \" Y\"\n push_v41\n push_v41\n -\n prt_no\n"
             " prt_string \" Z\"\n int_short 0\n using\n push_v40\n prt_no\n done\n");
    EXPECT_TRUE(std::isinf(state.variables[41]));
    const std::string nc = nc_text();
    EXPECT_TRUE(nc.starts_with("X Y Z6")) << nc; // 6.6e307, the last finite square
    // Neither letter of "in" may occur, which rules out both "inf" and "nan" in the NC text.
    EXPECT_EQ(nc.find_first_of("in"), std::string::npos) << nc;
    EXPECT_EQ(occurrences(os.console, "in doerror(39, "), 2u) << os.console;
    EXPECT_EQ(occurrences(os.console, ", number)\n"), 2u);
}

// The bytes at 3070 make event 1's entry 0x0D00, which is refused with the pc error. Event 2's
// entry 3072 is 0x0C00: it passes the check on the high byte and is stopped only when execution
// begins outside the image. Event 2000 has no entry in the table, and event 3 runs without a
// message.
TEST_F(Machine, EventEntriesAreCheckedOnTheirHighByte) {
    load("start: done\n org 3070\n byte 0x0D, 0x00\n event 2 3072\n event 3 start\n");
    raise(1);
    raise(2);
    raise(2000);
    raise(3);
    EXPECT_EQ(os.console, "in doerror(23, 1, pc)\nin doerror(32, 3072, image)\n"
                          "in doerror(23, 2000, pc)\n");
}

// SetUp leaves the state without an image, and an event raised then is ignored without an error
// line.
TEST_F(Machine, NothingRunsBeforeLoading) {
    raise(1);
    EXPECT_EQ(os.console, "");
}

TEST_F(Machine, TextsGoToConsoleDuringEventOneAndToNcAfterIt) {
    load("start: prt_string \"G01[X]\"\n done\n"
         "later: prt_string \"G01[X]\"\n prt_string \"a|b\"\n prt_string \"ab_cd\"\n"
         " prt_string \"Z\\x00hidden]\"\n int_short 93\n ltrl\n int_short 128\n ltrl\n"
         " int_short 219\n ltrl\n done\n"
         " event 1 start\n event 4 later\n",
         false);
    raise(1);
    // This flag decides where texts go, not the event number: in
    // NumbersUseTheFormatCodeOfTheCurrentEvent event 1 writes to the NC file because load has set
    // it.
    state.started = true;
    raise(4);
    // Brackets mean different things in the two outputs. On the console [ is a line feed and ] a
    // space; in the NC file [ is a space and ] a carriage return with line feed.
    EXPECT_EQ(os.console, "G01\nX strcpy(response,concat(response,' ',tmp,CH+1,nomore));\n");
    // The zero byte ends its text, so nothing after Z is written. ltrl drops the high bit: 219 is
    // 128 + 91 and acts as [, and 128 alone writes nothing.
    EXPECT_EQ(nc_text(), "G01 X\r\n abZ\r\n ");
}

TEST_F(Machine, ConsoleInstructionsShowTheirTexts) {
    run_body(" tlib \"tool\"\n error \"oops\"\n diag_str \"a[b]c\"\n crt_str \"]\"\n"
             " real -7.9\n diag_no\n int_short 3\n crt_no\n gtool\n ptool\n config\n done");
    // Position 12 is the end of two six-byte instructions, each an opcode, a length byte and four
    // characters. In "-73" the -7 is -7.9 cut toward zero by diag_no, and the 3 comes from crt_no.
    EXPECT_EQ(os.console, "    strcpy(tlibn,response);\nin doerror(23, 12, oops)\n"
                          "a\nb c -73"
                          "    dotlib(FALSE,(SHORT)dopop());\n    dotlib(TRUE,(SHORT)dopop());\n"
                          "Warning - config asked for - not supported!!\n");
}

TEST_F(Machine, TextsOver98CharactersAreReportedAndSkipped) {
    run_body(" prt_string \"" + std::string(99, 'x') + "\"\n int_short 1\n store_v0\n done");
    EXPECT_EQ(os.console, "in doerror(33, 99, text)\n");
    // The text is passed over as a whole, so execution goes on at the next instruction and not
    // among the characters.
    EXPECT_EQ(state.variables[0], 1.0);
    EXPECT_EQ(nc_text(), "");
}

// The code chosen by using in event 1 no longer applies in event 2, which writes no plus sign. v12
// receives the number as it was written, so it holds 12.3457 and not 12.34567.
TEST_F(Machine, NumbersUseTheFormatCodeOfTheCurrentEvent) {
    load("start: int_short 11134\n using\n real 12.5\n prt_no\n push_v12\n store_v0\n done\n"
         "again: real 12.34567\n prt_no\n push_v12\n store_v1\n done\n"
         " event 1 start\n event 2 again\n");
    raise(1);
    raise(2);
    EXPECT_EQ(nc_text(), "+12.512.3457");
    EXPECT_EQ(state.variables[0], 12.5);
    EXPECT_DOUBLE_EQ(state.variables[1], 12.3457);
}

TEST_F(Machine, MiscParamsSuppressEvent20AndSetTheArcSplitMode) {
    load("start: int_short 5\n misc_params\n done\n"
         "off: zero\n misc_params\n done\n"
         "ev20: int_short 1\n push_v0\n +\n store_v0\n done\n"
         " event 1 start\n event 2 off\n event 20 ev20\n");
    // Raised before any misc_params, this run adds 1 to v0. The second raise of event 20 would
    // make it 2, so a value of 1 at the end shows that it was suppressed.
    raise(20);
    raise(1);
    EXPECT_EQ(state.arc_split_mode, 2);
    raise(2);
    raise(20);
    EXPECT_EQ(state.variables[0], 1.0);
    EXPECT_TRUE(state.event_20_suppressed);
}

// An empty line and a line without a number both read as 0 with no message, and -3x gives the
// number at its start. The fifth get finds no line left: it also gives 0, but reports position 9,
// the byte after it.
TEST_F(Machine, GetReadsConsoleLines) {
    os.input = "12.5\n\n abc\n-3x\n";
    run_body(" get\n store_v0\n get\n store_v1\n get\n store_v2\n get\n store_v3\n"
             " get\n store_v4\n done");
    EXPECT_EQ(state.variables[0], 12.5);
    EXPECT_EQ(state.variables[1], 0.0);
    EXPECT_EQ(state.variables[2], 0.0);
    EXPECT_EQ(state.variables[3], -3.0);
    EXPECT_EQ(state.variables[4], 0.0);
    EXPECT_EQ(os.console, "in doerror(35, 9, get)\n");
}

TEST_F(Machine, ChainTextIsKeptWithinItsCapacity) {
    run_body(" chain_str \"N\"\n real 1.5\n chain_no\n int_short 2\n chain_no\n"
             " real 1e8\n chain_no\n done");
    // 1e8 is finite but too large for the chain's number text, which shows (inf) in its place.
    EXPECT_EQ(std::string(state.chain.data(), state.chain_length), "N1.52(inf)");
    SetUp();
    std::string body;
    for (int i = 0; i < 3; ++i) {
        body += " chain_str \"" + std::string(90, 'c') + "\"\n";
    }
    run_body(body + " done");
    // Two texts make 180 characters and the third would make 270, so it is cut where the chain is
    // full. The console was not cleared after the first program, so the comparison below also
    // shows that the first one printed nothing.
    EXPECT_EQ(state.chain_length, kelv::chain_capacity);
    EXPECT_EQ(os.console, "in doerror(36, 255, chain)\n");
}

// Values beyond the 16-bit range wrap modulo 65536 after the fraction is cut: 65537.5 becomes
// 65537 and then 1, and 32768 becomes -32768. Not-a-number gives 0.
TEST(Truncation, TowardZeroTo16Bits) {
    EXPECT_EQ(kelv::truncate_to_short(-2.7), -2);
    EXPECT_EQ(kelv::truncate_to_short(32767.9), 32767);
    EXPECT_EQ(kelv::truncate_to_short(32768.0), -32768);
    EXPECT_EQ(kelv::truncate_to_short(65537.5), 1);
    EXPECT_EQ(kelv::truncate_to_short(1e300), 0);
    EXPECT_EQ(kelv::truncate_to_short(NAN), 0);
}

} // namespace

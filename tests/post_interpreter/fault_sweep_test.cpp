// Whole runs of kelv on the in-memory platform with one file call after another failing: every
// open, create, read, write and rename of a job, once and from then on (a full disk), until a
// run gets past every call without a fault. A run that meets a fault ends with status 1 and
// leaves the previous NC output as it was.
#include "job/run_driver.hpp"
#include "memory_platform.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <set>
#include <string>

namespace {

using kelv_test::fault_mode;
using kelv_test::file_call;

struct run_outcome {
    int status = -1;
    std::string console;
    std::string errors;
    std::string nc;
    bool temporary_left = false; // the temporary NC output is still there
};

const std::string previous_output = "the NC output of an earlier run";
const std::string not_written = "no NC output written, J.nc2 is unchanged\n";

// A job with every kind of file kelv opens: job file, image, remap file, two header files, an
// include file and two tool-path files; its NC output takes several 64 KiB blocks.
void add_job(kelv_test::memory_platform& os) {
    static const std::string image = kelv_test::image_bytes(
        kelv_test::assemble_or_fail(kelv_test::read_file(KELV_TRACE_LISTING)));
    os.files["T.nc9"] = image;
    os.files["T"] = "81 83\n"; // the remap file of "@T"
    os.files["J.job"] = "1 A B C D 0 0 0 0 X Y\nP1.nc2 first\nP2.nc2 second\n";
    os.files["P1.txt"] = "0 0 50\nc 0 0 0 3\ns 1200 300\ni w INC.txt 1.5 2\nn OP1\ne 1 2 30\n";
    os.files["P2.txt"] = "0 0 50\nn OP2\n";
    os.files["INC.txt"] = "(#0 #1)\n";
    std::string blocks;
    for (int i = 0; i < 1500; ++i) {
        blocks += "G1 X" + std::to_string(i) + " Y" + std::to_string(i % 7) + "\n";
    }
    os.files["P1.nc2"] = blocks + "G81 X1 Y1 Z-5 R1 F50\nG80\n";
    os.files["P2.nc2"] = blocks;
    os.files["J.nc2"] = previous_output;
    os.input = "0\n";
    os.read_piece = 512; // fewer reads make a shorter sweep; the readers' tests use small pieces
}

run_outcome run(kelv_test::memory_platform& os) {
    const char* const argv[] = {"kelv", "J", "@T"};
    run_outcome r;
    r.status = kelv::run_kelv(os, 3, argv);
    r.console = os.console;
    r.errors = os.errors;
    r.nc = os.files["J.nc2"];
    r.temporary_left = os.files.contains("J.nc2.kelv-tmp");
    return r;
}

// The run without faults, and how many calls of each kind it made.
struct clean_run {
    run_outcome outcome;
    std::array<int, kelv_test::file_call_kinds> calls{};
};

const clean_run& clean() {
    static const clean_run result = [] {
        clean_run c;
        kelv_test::memory_platform os;
        add_job(os);
        c.outcome = run(os);
        for (const file_call kind : {file_call::open, file_call::create, file_call::read,
                                     file_call::write, file_call::rename}) {
            c.calls[static_cast<std::size_t>(kind)] = os.faults.calls(kind);
        }
        return c;
    }();
    return result;
}

// Runs the job with the n-th call of `kind` failing (once, or from then on), n = 1, 2, ... until
// a run hits no fault, which must then be the clean run; `check` sees every run that hit one.
// Returns the number of runs that hit a fault.
template <typename check_run> int sweep(file_call kind, fault_mode mode, const check_run& check) {
    for (int n = 1;; ++n) {
        SCOPED_TRACE("call " + std::to_string(n));
        kelv_test::memory_platform os;
        add_job(os);
        os.faults.arm({kind}, n, mode);
        const run_outcome r = run(os);
        EXPECT_FALSE(r.temporary_left);
        if (os.faults.hits() == 0) {
            EXPECT_EQ(r.status, clean().outcome.status);
            EXPECT_EQ(r.console, clean().outcome.console);
            EXPECT_EQ(r.nc, clean().outcome.nc);
            return n - 1;
        }
        check(r);
    }
}

int clean_calls(file_call kind) {
    return clean().calls[static_cast<std::size_t>(kind)];
}

TEST(FaultSweep, TheCleanRunIsComplete) {
    const run_outcome& r = clean().outcome;
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.console.ends_with("Done\n")) << r.console;
    EXPECT_EQ(r.errors, "");
    EXPECT_NE(r.console.find("Including INC.txt\nProcessing OP1  first\n"), std::string::npos);
    EXPECT_NE(r.nc.find("(1.5000000 2.0000000)"), std::string::npos);
    EXPECT_NE(r.nc.find("c83.0"), std::string::npos); // the remap file was read
    EXPECT_GT(r.nc.size(), 3 * 65536u);
}

// The console of the clean run up to its summary line, then `last` in place of "Done".
std::string clean_console_ending_with(const std::string& last) {
    const std::string done = "Done\n";
    const std::string& console = clean().outcome.console;
    return console.substr(0, console.size() - done.size()) + last;
}

TEST(FaultSweep, AFailedWriteOrRenameKeepsThePreviousOutput) {
    const std::string reported =
        clean_console_ending_with("Error writing the NC output: " + not_written);
    for (const fault_mode mode : {fault_mode::once, fault_mode::persistent}) {
        SCOPED_TRACE(mode == fault_mode::once ? "once" : "from then on");
        const int faulty = sweep(file_call::write, mode, [&](const run_outcome& r) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.console, reported);
            EXPECT_EQ(r.errors, "");
            EXPECT_EQ(r.nc, previous_output);
        });
        EXPECT_EQ(faulty, clean_calls(file_call::write));
    }
    const int faulty = sweep(file_call::rename, fault_mode::once, [&](const run_outcome& r) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.console, reported);
        EXPECT_EQ(r.nc, previous_output);
    });
    EXPECT_EQ(faulty, 1);
}

TEST(FaultSweep, TheNcOutputThatCannotBeCreatedEndsTheRun) {
    const int faulty = sweep(file_call::create, fault_mode::once, [](const run_outcome& r) {
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(
            r.console.ends_with("Revision 4.0\nCannot open J.nc2 @ 0\nRun stopped: " + not_written))
            << r.console;
        EXPECT_EQ(r.errors, "outfile: Input/output error\n");
        EXPECT_EQ(r.nc, previous_output);
    });
    EXPECT_EQ(faulty, clean_calls(file_call::create));
}

// Every file the job reads, with the word of its role.
struct file_role {
    const char* name;
    const char* word;
};
constexpr file_role roles[] = {{"J.job", "jobfile"},  {"T.nc9", "post"},      {"T", "remap"},
                               {"P1.txt", "txtfile"}, {"INC.txt", "include"}, {"P1.nc2", "infile"},
                               {"P2.txt", "txtfile"}, {"P2.nc2", "infile"}};

// Checks that a run that met a fault on the file of `role` ("Cannot open" or "Cannot read")
// stopped with its report, and records the file in `failed`.
void expect_stopped_at_a_file(const run_outcome& r, const std::string& what,
                              std::set<std::string>& failed) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.nc, previous_output);
    bool known = false;
    for (const file_role& role : roles) {
        if (r.console.ends_with(what + " " + role.name + "\nRun stopped: " + not_written)) {
            known = true;
            failed.insert(role.name);
            EXPECT_EQ(r.errors, std::string(role.word) + ": Input/output error\n");
        }
    }
    EXPECT_TRUE(known) << r.console;
}

TEST(FaultSweep, AFileThatCannotBeOpenedEndsTheRunWithItsWord) {
    // The remap file too: it exists, and the run must not go on without its pairs.
    std::set<std::string> failed;
    const int faulty = sweep(file_call::open, fault_mode::once, [&](const run_outcome& r) {
        expect_stopped_at_a_file(r, "Cannot open", failed);
    });
    EXPECT_EQ(faulty, clean_calls(file_call::open));
    EXPECT_EQ(failed.size(), std::size(roles));
}

TEST(FaultSweep, AFailedReadIsReportedWithTheFileNameAndEndsTheRun) {
    for (const fault_mode mode : {fault_mode::once, fault_mode::persistent}) {
        SCOPED_TRACE(mode == fault_mode::once ? "once" : "from then on");
        std::set<std::string> failed;
        const int faulty = sweep(file_call::read, mode, [&](const run_outcome& r) {
            expect_stopped_at_a_file(r, "Cannot read", failed);
        });
        EXPECT_EQ(faulty, clean_calls(file_call::read));
        EXPECT_EQ(failed.size(), std::size(roles));
    }
}

} // namespace

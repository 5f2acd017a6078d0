// Fuzz target: kelv running an arbitrary program image over a small fixed job.
//
// The input is the image file (a short one is zero-filled by the loader, bytes past 3072 are
// never read), run over the fixed job of kelv_fixed_job.hpp. The run is the real one, `run_kelv`,
// on an in-memory platform: job, image and NC output are memory files, the console input is empty.
// Every run must end with "Done" and commit its NC output: nothing an image does may stop the run
// early.
#include "job/run_driver.hpp"
#include "kelv_fixed_job.hpp"
#include "memory_platform.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// The job the image runs over: one tool-path entry, whose header holds a tool record and
// whose blocks make tool changes, moves, arcs, a cycle and a thread, so that the image's
// events are raised the way a real job raises them.
void add_fixed_job(kelv_test::memory_platform& os) {
    os.files["FUZZ.job"] = "1\nFUZZ MILL METRIC ABS 0\n0 0 0\nNONE NONE\nPART1.nc2 fuzz part\n";
    os.files["PART1.txt"] = kelv_fuzz::fixed_header;
    os.files["PART1.nc2"] = kelv_fuzz::fixed_tool_path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv_test::memory_platform os;
    os.console_limit =
        0; // only the tail is looked at: keeping the text would cost more than the run
    add_fixed_job(os);
    os.files["FUZZ.nc9"].assign(reinterpret_cast<const char*>(data), size);
    const char* const argv[] = {"kelv", "FUZZ", "@FUZZ"};
    // Events end after 10,000 instructions here, not kelv's 1,000,000: a random image that
    // loops spends the budget of every event it raises, and a smaller budget keeps each run
    // within a few milliseconds.
    constexpr std::uint32_t fuzz_instruction_budget = 10'000;
    const int status = kelv::run_kelv(os, 3, argv, nullptr, fuzz_instruction_budget);
    if (os.read_of_open_output) {
        std::fprintf(stderr, "kelv fuzz: the run read its own NC output while writing it\n");
        std::abort();
    }
    const std::string_view done = "Done\n";
    if (status != 0 || !std::string_view(os.console_tail).ends_with(done)) {
        std::fprintf(stderr, "kelv fuzz: run ended with status %d without \"Done\"\n", status);
        std::abort();
    }
    if (!os.files.contains("FUZZ.nc2") || os.files.contains("FUZZ.nc2.kelv-tmp")) {
        std::fprintf(stderr, "kelv fuzz: the NC output was not renamed into place\n");
        std::abort();
    }
    return 0;
}

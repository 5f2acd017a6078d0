// Fuzz target: kelv running an arbitrary program image over a small fixed job.
//
// The input is the image file (a short one is zero-filled by the loader, bytes past 3072 are
// never read). The run is the real one, `run_kelv`, on an in-memory platform: job, image and
// NC output are memory files, the console input is empty. Every run must end with "Done":
// nothing an image does may stop the run early.
#include "kelv_memory_platform.hpp"
#include "run_driver.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// The job the image runs over. It lists no tool-path file yet, so the run is event 1 and the
// end of the run. A header ("PART1.txt") and a short tool-path file ("PART1.nc2") are added
// here, and listed in the job, once tool-path processing reads them.
void add_fixed_job(kelv_fuzz::memory_platform& os) {
    os.files["FUZZ.job"] = "1\nFUZZ MILL METRIC ABS 0\n0 0 0\nNONE NONE\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv_fuzz::memory_platform os;
    add_fixed_job(os);
    os.files["FUZZ.nc9"].assign(reinterpret_cast<const char*>(data), size);
    const char* const argv[] = {"kelv", "FUZZ", "@FUZZ"};
    const int status = kelv::run_kelv(os, 3, argv);
    const std::string_view done = "Done\n";
    if (status != 0 || !std::string_view(os.console_tail).ends_with(done)) {
        std::fprintf(stderr, "kelv fuzz: run ended with status %d without \"Done\"\n", status);
        std::abort();
    }
    return 0;
}

// Fuzz target: a whole run of kelv over a fuzzed tool-path file and a fuzzed cycle code remap
// file.
//
// The input is the tool-path file, a zero byte and the remap file (without a zero byte the input
// is the tool-path file alone and there is no remap file). `run_kelv FUZZ @FUZZ` runs the mill
// post-processor of the examples on the in-memory platform over a job of one entry, PART1.nc2
// (the fuzzed tool path) with the fixed header of kelv_fixed_job.hpp; the remap file is the one
// kelv looks for beside the post-processor (remap_file_name). Checked, besides the sanitizers:
// the run ends with status 0 and "Done" (a bad word of the remap file ends its reading with a
// message, it does not stop the run; a tool path cannot stop it either), the NC output is
// renamed into place with no temporary file left, and no file is read while the run writes it.
// The remap file is also read on its own (read_remap_file), and remap_code is checked against
// the walk over its pairs for every code in them.
#include "job/cycle_remap.hpp"
#include "job/run_driver.hpp"
#include "kelv_fixed_job.hpp"
#include "kelv_mill_image.hpp"
#include "memory_platform.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "kelv_run fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    const std::string_view tool_path = input.substr(0, zero);
    const std::string remap_name = kelv::remap_file_name("FUZZ");

    kelv_test::memory_platform os;
    os.console_limit = 0; // only the tail is looked at
    os.read_piece = 4096;
    os.files["FUZZ.job"] = "1\nFUZZ MILL METRIC ABS 0\n0 0 0\nNONE NONE\nPART1.nc2 fuzz part\n";
    os.files["PART1.txt"] = kelv_fuzz::fixed_header;
    os.files["PART1.nc2"] = tool_path;
    os.files["FUZZ.nc9"] = kelv_fuzz::mill_image();
    if (zero != std::string_view::npos) {
        os.files[remap_name] = input.substr(zero + 1);

        kelv_test::memory_platform alone;
        alone.console_limit = 0;
        alone.files[remap_name] = input.substr(zero + 1);
        std::vector<kelv::remap_pair> remap;
        if (!kelv::read_remap_file(alone, remap_name, remap)) {
            fail("a remap file in memory could not be read");
        }
        // remap_code against the walk it is documented as: the pairs in order, each one
        // whose first code is the value so far making it its second. Tried on every pair's
        // codes and on a code that starts no pair.
        std::vector<std::int16_t> codes{0, -1};
        for (const kelv::remap_pair& pair : remap) {
            codes.push_back(pair.from);
            codes.push_back(pair.to);
        }
        for (const std::int16_t code : codes) {
            std::int16_t walked = code;
            for (const kelv::remap_pair& pair : remap) {
                if (walked == pair.from) {
                    walked = pair.to;
                }
            }
            if (kelv::remap_code(remap, code) != walked) {
                fail("remap_code did not walk the pairs in order");
            }
        }
    }

    const char* const argv[] = {"kelv", "FUZZ", "@FUZZ"};
    const int status = kelv::run_kelv(os, 3, argv);
    if (os.read_of_open_output) {
        fail("the run read a file it was writing (its own NC output)");
    }
    if (status != 0 || !std::string_view(os.console_tail).ends_with("Done\n")) {
        std::fprintf(stderr, "kelv_run fuzz: run ended with status %d without \"Done\"\n", status);
        std::abort();
    }
    if (!os.files.contains("FUZZ.nc2") || os.files.contains("FUZZ.nc2.kelv-tmp")) {
        fail("the NC output was not renamed into place");
    }
    return 0;
}

// Fuzz target: the job file reader and the header passes, through a whole run of kelv.
//
// The input is a job file, a zero byte and a header file, optionally followed by another zero
// byte and an include file (without a zero byte the input is the job file alone, with an
// empty header). The job is read once beforehand (read_job_file, to check its entries and to
// learn their names); then every entry's header file is the fuzzed header and every entry's
// tool-path file the fixed one of kelv_fixed_job.hpp, the include file is "FUZZ.inc", and
// `run_kelv FUZZ @FUZZ` runs the mill post-processor of the examples over it all on the
// in-memory platform. Checked: every entry names a ".nc2" file whose file names fit and keeps
// at most 59 characters of description; the run ends with status 0 and "Done", except when
// the header names an include file that does not exist, where it stops with status 1; and no
// file is read while the run writes it (the NC output read back would be copied into itself).
#include "job/file_name.hpp"
#include "job/job_reader.hpp"
#include "job/run_driver.hpp"
#include "kelv_fixed_job.hpp"
#include "kelv_mill_image.hpp"
#include "memory_platform.hpp"
#include "platform/text_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "kelv_job_header fuzz: %s\n", what);
    std::abort();
}

// The next part of `input` up to a zero byte (which is taken), or the rest.
std::string_view take_part(std::string_view& input) {
    const std::size_t end = input.find('\0');
    const std::string_view part = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return part;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view job = take_part(input);
    const std::string_view header = take_part(input);
    const std::string_view include = input;

    kelv_test::memory_platform os;
    os.files["FUZZ.job"] = job;
    os.files["FUZZ.nc9"] = kelv_fuzz::mill_image();
    os.files["FUZZ.inc"] = include;

    kelv::host_state host;
    {
        kelv_test::memory_source job_file(job);
        kelv::text_reader in(job_file);
        kelv::read_job_file(in, host, os, "FUZZ.job");
    }
    for (const kelv::tool_path_entry& entry : host.entries) {
        std::string path_name;
        std::string header_name;
        if (entry.name.find(".nc2") == std::string::npos ||
            !kelv::make_file_name(entry.name, ".nc2", path_name) ||
            !kelv::make_file_name(path_name, ".txt", header_name)) {
            fail("a job entry whose name is not a tool-path file name that fits");
        }
        if (entry.description.size() > kelv::max_description_length) {
            fail("a description longer than 59 characters");
        }
        os.files.emplace(header_name, header);
        os.files.emplace(path_name, kelv_fuzz::fixed_tool_path);
    }

    // An entry may name the NC output itself; a run that stops early must leave it as it was.
    const auto old_output = os.files.find("FUZZ.nc2");
    const std::optional<std::string> before =
        old_output == os.files.end() ? std::nullopt : std::optional(old_output->second);
    const char* const argv[] = {"kelv", "FUZZ", "@FUZZ"};
    const int status = kelv::run_kelv(os, 3, argv);
    const std::string_view tail = os.console_tail;
    const bool include_missing = os.errors == "include: No such file or directory\n";
    if (os.read_of_open_output) {
        fail("the run read a file it was writing (its own NC output)");
    }
    if (status == 0 ? !tail.ends_with("Done\n") : status != 1 || !include_missing) {
        std::fprintf(stderr, "kelv_job_header fuzz: run ended with status %d\n", status);
        std::abort();
    }
    if (os.files.contains("FUZZ.nc2.kelv-tmp")) {
        fail("the temporary NC output was left behind");
    }
    const auto output = os.files.find("FUZZ.nc2");
    if (status != 0 && (output == os.files.end() ? before.has_value() : before != output->second)) {
        fail("a run that stopped early changed the NC output file");
    }
    return 0;
}

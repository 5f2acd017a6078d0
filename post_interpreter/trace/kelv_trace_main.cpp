// kelv-trace: runs a job like kelv, with the same NC output, and writes the trace of the run
// to standard output.
#include "job/run_driver.hpp"
#include "platform/standard_options.hpp"
#include "platform/system_platform.hpp"
#include "trace/trace_log.hpp"
#include "trace/trace_platform.hpp"

#include <string_view>
#include <vector>

namespace {

constexpr std::string_view help =
    "Usage: kelv-trace JOB @POST [--instructions]\n"
    "Runs the job like kelv JOB @POST, writing the same NC program JOB.nc2, and writes the\n"
    "trace of the run to standard output: every event with its number, name and place in the\n"
    "job (tool-path file and block), the NC lines it wrote and the variables it read, and\n"
    "every console and error line of the run.\n"
    "\n"
    "  --instructions  also every instruction executed, with its address, its disassembly\n"
    "                  and the stack before it\n"
    "  --help          this text\n"
    "  --version       the version\n"
    "\n"
    "Exit status: that of kelv.\n";

} // namespace

// Takes its own option out of the command line and hands the rest to `run_kelv`, whose status it
// returns unchanged.
int main(int raw_argc, char** raw_argv) {
    kelv::system_platform os;
    kelv::program_arguments command_line(raw_argc, raw_argv);
    const int argc = command_line.count();
    char** const argv = command_line.values();
    if (const std::optional<int> status =
            kelv::answer_standard_options(os, argc, argv, "kelv-trace", help)) {
        return *status;
    }
    constexpr std::string_view usage =
        "Usage: kelv-trace JOB @POST [--instructions] (kelv-trace --help tells more)\n";
    // `run_kelv` expects a program name at index 0, the job at 1 and @POST at 2, so the list
    // starts with a name.
    std::vector<const char*> arguments{"kelv-trace"};
    bool with_instructions = false;
    for (int i = 1; i < argc; ++i) {
        // Accepted at any position, since it is not copied to `arguments`.
        if (std::string_view(argv[i]) == "--instructions") {
            with_instructions = true;
        } else if (kelv::is_option(argv[i])) {
            return kelv::usage_error(os, "kelv-trace", std::string("unknown option ") + argv[i],
                                     usage);
        } else {
            arguments.push_back(argv[i]);
        }
    }
    // Three counts the program name. The '@' is not checked here; `run_kelv` looks for it.
    if (arguments.size() != 3) {
        return kelv::usage_error(os, "kelv-trace", "a job and @POST are needed", usage);
    }
    // The log writes to the real platform while the run works on the traced one, so the lines of
    // the trace are not traced themselves.
    kelv::trace_log log(os, with_instructions);
    kelv::trace_platform traced(os, log);
    const int status =
        kelv::run_kelv(traced, static_cast<int>(arguments.size()), arguments.data(), &log);
    // Must follow the run: it shows the last NC and console text, even without a closing newline.
    log.finish();
    return status;
}

// kelv, the post-processor interpreter.
#include "job/run_driver.hpp"
#include "platform/standard_options.hpp"
#include "platform/system_platform.hpp"

#include <string_view>

namespace {

// Starts the interpreter: main turns the raw arguments into texts, lets the standard options
// answer first, and otherwise hands the whole run to run_kelv, whose result becomes the exit
// status.
constexpr std::string_view help =
    "Usage: kelv JOB @POST\n"
    "Runs the compiled post-processor program POST.nc9 over the tool-path files of the job\n"
    "JOB.job and writes the NC program JOB.nc2.\n"
    "\n"
    "  JOB        the job; every name takes its extension by the file-name rule: the last\n"
    "             part of the name with everything from its first point replaced\n"
    "  @POST      the program image (the first character is dropped, whatever it is)\n"
    "  -h, --help this text\n"
    "  --version  the version\n"
    "\n"
    "Exit status: 0 after a complete run or a usage message, 1 when a file cannot be opened\n"
    "or the NC output could not be written completely.\n"
    "\n"
    "The manual page kelv(1) describes the job, header, tool-path, include and remap files.\n";

} // namespace

int main(int raw_argc, char** raw_argv) {
    kelv::system_platform os;
    // Owns the texts that argv points into, so it must live until run_kelv returns.
    kelv::program_arguments command_line(raw_argc, raw_argv);
    const int argc = command_line.count();
    char** const argv = command_line.values();
    // Answers only an option that stands alone: "kelv --help" ends here with status 0, while "kelv
    // --help x" has an argc of 3 and goes on to run_kelv.
    if (const std::optional<int> status =
            kelv::answer_standard_options(os, argc, argv, "kelv", help)) {
        return *status;
    }
    return kelv::run_kelv(os, argc, argv);
}

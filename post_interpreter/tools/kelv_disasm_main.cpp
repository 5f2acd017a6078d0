// kelv-disasm: prints a post-processor image as a listing that kelv-asm assembles back.
#include "platform/standard_options.hpp"
#include "platform/system_platform.hpp"
#include "tools/disassembler.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

// A file shorter than the image is still listed, with a note, and the status stays 0. Status 1 is
// returned here when the file cannot be opened.
int main(int raw_argc, char** raw_argv) {
    kelv::system_platform os;
    kelv::program_arguments command_line(raw_argc, raw_argv);
    const int argc = command_line.count();
    char** const argv = command_line.values();
    if (const std::optional<int> status = kelv::answer_standard_options(
            os, argc, argv, "kelv-disasm",
            "Usage: kelv-disasm [-e EVENTS] IMAGE.nc9\n"
            "Prints a post-processor image as a listing that kelv-asm assembles back\n"
            "to the same bytes; the last 2 x EVENTS bytes (default 25 events) are\n"
            "listed as event lines. The manual page kelv-disasm(1) gives the syntax.\n")) {
        return *status;
    }
    constexpr std::string_view usage = "usage: kelv-disasm [-e events] image.nc9\n";
    int events = kelv::default_listed_events;
    int at = 1;
    // Taken only as the first argument; an -e further on goes through the option check below.
    if (argc >= 2 && std::string_view(argv[1]) == "-e") {
        if (argc < 3) {
            return kelv::usage_error(os, "kelv-disasm", "-e needs an event count", usage);
        }
        char* end = nullptr;
        const long value = std::strtol(argv[2], &end, 10);
        // An empty argument needs its own test, because strtol then also stops at the terminating
        // zero. A number too large for long is clamped by strtol and fails the range test. The
        // limit is 3072 / 2 = 1536 two-byte entries.
        if (*argv[2] == '\0' || *end != '\0' || value < 0 || value > 1536) {
            return kelv::usage_error(os, "kelv-disasm", "-e needs an event count 0 to 1536", usage);
        }
        events = static_cast<int>(value);
        at = 3;
    }
    for (int i = at; i < argc; ++i) {
        if (kelv::is_option(argv[i])) {
            return kelv::usage_error(os, "kelv-disasm", std::string("unknown option ") + argv[i],
                                     usage);
        }
    }
    // `at` is the index of the image name, 1 without -e and 3 with it, and nothing may follow that
    // name.
    if (argc != at + 1) {
        return kelv::usage_error(os, "kelv-disasm", "one image file is needed", usage);
    }
    int error = 0;
    std::unique_ptr<kelv::byte_source> in = os.open_input(argv[at], error);
    if (in == nullptr) {
        os.report_error(argv[at], error);
        return 1;
    }
    kelv::program_image image{};
    const std::size_t bytes = kelv::load_image(*in, image);
    std::string listing = kelv::disassemble(image, events);
    if (bytes < image.size()) {
        // The note starts with a semicolon, which the assembler skips as a comment, so the listing
        // can still be assembled.
        listing = "; the file holds " + std::to_string(bytes) +
                  " bytes; the rest of the image is shown as zeros\n" + listing;
    }
    os.console_write(listing);
    return 0;
}

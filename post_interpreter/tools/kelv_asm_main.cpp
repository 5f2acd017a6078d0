// kelv-asm: assembles a program listing into a 3072-byte post-processor image.
#include "platform/standard_options.hpp"
#include "platform/system_platform.hpp"
#include "tools/assembler.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

// Returns 0 once the image is written and closed, and 1 when opening, assembling or writing fails.
// The output is created only after the listing has assembled without errors, so a bad listing does
// not touch the image file.
int main(int raw_argc, char** raw_argv) {
    kelv::system_platform os;
    kelv::program_arguments command_line(raw_argc, raw_argv);
    const int argc = command_line.count();
    char** const argv = command_line.values();
    // Comes before the option check below, so that an option answered here is not refused as
    // unknown.
    if (const std::optional<int> status = kelv::answer_standard_options(
            os, argc, argv, "kelv-asm",
            "Usage: kelv-asm LISTING IMAGE.nc9\n"
            "Assembles a program listing into a 3072-byte post-processor image.\n"
            "A bad listing is reported as \"LISTING: line N: problem\", exit status 1.\n"
            "The manual page kelv-asm(1) gives the listing syntax.\n")) {
        return *status;
    }
    constexpr std::string_view usage = "usage: kelv-asm listing image.nc9\n";
    for (int i = 1; i < argc; ++i) {
        if (kelv::is_option(argv[i])) {
            return kelv::usage_error(os, "kelv-asm", std::string("unknown option ") + argv[i],
                                     usage);
        }
    }
    if (argc != 3) {
        return kelv::usage_error(os, "kelv-asm", "a listing and an image file are needed", usage);
    }
    int error = 0;
    std::unique_ptr<kelv::byte_source> in = os.open_input(argv[1], error);
    if (in == nullptr) {
        os.report_error(argv[1], error);
        return 1;
    }
    std::string listing;
    std::array<std::uint8_t, 4096> chunk{};
    // A read of 0 bytes ends the loop. Only the `n` bytes just read are appended, as a read may
    // fill less than the chunk.
    for (std::size_t n; (n = in->read(chunk.data(), chunk.size())) > 0;) {
        listing.append(reinterpret_cast<const char*>(chunk.data()), n);
    }
    kelv::program_image image{};
    std::vector<kelv::listing_error> errors;
    if (!kelv::assemble(listing, image, errors)) {
        // The first error as ever on standard output; every one as a diagnostic line.
        const kelv::listing_error& first = errors.front();
        // Must be printed before the sort, because `first` refers to the front element, which the
        // sort may replace.
        os.console_write(std::string(argv[1]) + ": line " + std::to_string(first.line) + ": " +
                         first.text + "\n");
        std::stable_sort(errors.begin(), errors.end(),
                         [](const kelv::listing_error& a, const kelv::listing_error& b) {
                             return a.line < b.line;
                         });
        for (const kelv::listing_error& e : errors) {
            kelv::report_diagnostic(os, kelv::diagnostic_kind::error,
                                    {argv[1], static_cast<std::uint32_t>(e.line)}, e.text);
        }
        return 1;
    }
    std::unique_ptr<kelv::byte_sink> out = os.create_output(argv[2], error);
    if (out == nullptr) {
        os.report_error(argv[2], error);
        return 1;
    }
    // The result of `close` counts too, since a failure may show only when the file is closed.
    if (!out->write(image.data(), image.size()) || !out->close()) {
        os.console_write(std::string(argv[2]) + ": write failed\n");
        return 1;
    }
    return 0;
}

// --help (or -h) and --version, as every kelv program answers them: alone on the command line,
// on standard output, exit status 0; and the answer to a wrong option or argument.
#pragma once

#include "platform/platform.hpp"

#include <optional>
#include <string>
#include <string_view>

#ifndef KELV_VERSION
#define KELV_VERSION "0"
#endif

namespace kelv {

// The exit status when the arguments were one of the two options, nothing otherwise.
inline std::optional<int> answer_standard_options(platform& os, int argc, char** argv,
                                                  std::string_view program, std::string_view help) {
    if (argc != 2) {
        return std::nullopt;
    }
    const std::string_view option = argv[1];
    if (option == "--help" || option == "-h") {
        os.console_write(help);
        return 0;
    }
    if (option == "--version") {
        os.console_write(std::string(program) + " " KELV_VERSION "\n");
        return 0;
    }
    return std::nullopt;
}

// The exit status of a wrong option or argument.
inline constexpr int status_usage = 2;

// A wrong option or argument: "PROGRAM: PROBLEM" and the usage line on standard error; returns
// the exit status.
inline int usage_error(platform& os, std::string_view program, std::string_view problem,
                       std::string_view usage) {
    std::string text(program);
    text += ": ";
    text += problem;
    text += "\n";
    text += usage;
    os.diagnostic_write(text);
    return status_usage;
}

// True for an argument that is an option ("-x", "--x"), not a file name.
inline bool is_option(std::string_view argument) {
    return argument.size() > 1 && argument[0] == '-';
}

} // namespace kelv

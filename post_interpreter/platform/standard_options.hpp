// --help and --version, as every kelv program answers them: alone on the command line, on
// standard output, exit status 0.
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
    if (option == "--help") {
        os.console_write(help);
        return 0;
    }
    if (option == "--version") {
        os.console_write(std::string(program) + " " KELV_VERSION "\n");
        return 0;
    }
    return std::nullopt;
}

} // namespace kelv

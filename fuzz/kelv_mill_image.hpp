// The mill post-processor of the examples (examples/post_interpreter/mill.lst), assembled once,
// for the kelv targets that run a whole job.
#pragma once

#include "tools/assembler.hpp"
#include "vm/program_image.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kelv_fuzz {

// The listing as a string literal (made by CMake).
inline constexpr std::string_view mill_listing =
#include "mill_listing.inc"
    ;

// The assembled program image.
inline const std::string& mill_image() {
    static const std::string image = [] {
        kelv::program_image assembled{};
        std::string message;
        if (!kelv::assemble(mill_listing, assembled, message)) {
            std::fprintf(stderr, "kelv fuzz: mill listing: %s\n", message.c_str());
            std::abort();
        }
        return std::string(reinterpret_cast<const char*>(assembled.data()), assembled.size());
    }();
    return image;
}

} // namespace kelv_fuzz

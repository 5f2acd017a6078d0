// The assembler: a program listing turned into a 3072-byte program image. The listing syntax is
// described in doc/kelv.md and kelv-asm(1).
#pragma once

#include "vm/program_image.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelv {

// One error of a listing: its line, from 1, and what is wrong.
struct listing_error {
    std::size_t line = 0;
    std::string text;
};

// Assembles `listing` into `image` (bytes not written stay zero). On a bad listing returns false
// with every error in `errors`: those of the lines in line order (a line is left at its first
// error, and the lines after it are assembled all the same), then those of the references to
// labels.
bool assemble(std::string_view listing, program_image& image, std::vector<listing_error>& errors);

// As above, with the first error as "line N: what is wrong" in `message`.
bool assemble(std::string_view listing, program_image& image, std::string& message);

} // namespace kelv

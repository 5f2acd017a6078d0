// The assembler: a program listing turned into a 3072-byte program image. The listing syntax is
// described in the README.
#pragma once

#include "vm/program_image.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace kelv {

// Assembles `listing` into `image` (bytes not written stay zero). On a bad listing returns false
// and sets `message` to "line N: what is wrong".
bool assemble(std::string_view listing, program_image& image, std::string& message);

} // namespace kelv

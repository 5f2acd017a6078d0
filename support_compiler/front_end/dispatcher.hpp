// The top level of a definition file: BEGIN with the section table, ECHO and END.
#pragma once

#include "front_end/bytes.hpp"
#include "front_end/compiler_state.hpp"

#include <array>
#include <span>
#include <string_view>

namespace zebu {

// A section compiler's entry: runs its section (from the line after BEGIN) and sets the error
// flag to 1 when the section stopped with an error. The definition-file name (NUL-terminated)
// is used by the DDIF section only.
using Section_entry = void (*)(Compiler_state& state, Bytes definition_name, int& error_flag);

struct Section_table_entry {
    std::string_view word;
    Section_entry compile; // nullptr while the section's compiler is not built
};

using Section_table = std::span<const Section_table_entry>;

// The section words in the order they are tested.
Section_table section_table();

// Runs over the open definition file until END, an error, a program stop or the end of the file.
void dispatch_definition_file(Compiler_state& state, Bytes definition_name, int& error_flag);
// The same with another section table (tests plug in sections of their own).
void dispatch_definition_file(Compiler_state& state, Section_table table, Bytes definition_name,
                              int& error_flag);

} // namespace zebu

// The top level of a definition file: BEGIN with the section table, ECHO and END.
#pragma once

#include "driver/section_table.hpp"
#include "platform/file_names.hpp"
#include "skeleton/compiler_state.hpp"

namespace zebu {

// Runs over the open definition file until END, an error, a program stop or the end of the file.
void dispatch_definition_file(Compiler_state& state, const File_name& definition_name,
                              bool& error_flag);
// The same with another section table (tests plug in sections of their own).
void dispatch_definition_file(Compiler_state& state, Section_table table,
                              const File_name& definition_name, bool& error_flag);

} // namespace zebu

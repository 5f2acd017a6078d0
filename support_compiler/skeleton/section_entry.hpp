// The entry of a section compiler, as the section table of the driver names it.
//
// compile_section<Section> is defined with the skeleton (section_skeleton.hpp) and instantiated
// once in the section's own file, so the table needs neither the section's class nor a header
// of its own: its line names the class, which the elaborated specifier declares,
//     {"MSG", compile_section<class Message_section>},
#pragma once

#include "platform/file_names.hpp"
#include "skeleton/compiler_state.hpp"

namespace zebu {

// Runs one section from the line after BEGIN and sets the error flag when the section stopped
// with an error. The definition-file name is kept for the sections that use it.
using Section_entry = void (*)(Compiler_state& state, const File_name& definition_name,
                               bool& error_flag);

template <typename Section>
void compile_section(Compiler_state& state, const File_name& definition_name, bool& error_flag);

} // namespace zebu

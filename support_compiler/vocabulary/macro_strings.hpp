// What the key macro section and the string macro section share: a macro is a pair of byte
// strings, each given on a MACRO line as one word with character codes, stored as a length byte
// and the bytes, and dumped as two double-quoted words. Both sections open their file at FILE
// in the same way ("file creation error" and the status code when that fails).
#pragma once

#include "platform/bytes.hpp"
#include "skeleton/section_skeleton.hpp"

#include <string>

namespace zebu {

// A string of a MACRO line after expand_char_codes.
using Macro_string = Fixed_text<section_line_capacity>;

enum class Macro_line {
    complete, // both strings read
    skipped   // a string was missing: reported, the line ignored, the section goes on
};

// Reads the two strings of a MACRO line; a missing one is reported ("missing first string",
// "missing second string") and the line skipped.
Macro_line read_macro_strings(Compiler_state& state, Section_line& line, Macro_string& first,
                              Macro_string& second);

// A stored string as a double-quoted word that read_macro_strings gives back: bytes below 32
// and from 159 up as "#n#", a "#" as "##", a double quote as "#34#".
std::string dump_word(Bytes text);

// "  MACRO ", the first string and the second as dump words with the separator between. False
// when a string is empty: its MACRO line is skipped when read back.
bool write_macro_line(File_record& dump, Bytes first, Bytes second, std::string_view separator);

// A section over a macro file: FILE [NEW] name opens the file for writing or creates it ("NEW"
// changes nothing); a DUMP without an open file does nothing.
class Macro_section : public Section_compiler {
  public:
    using Section_compiler::Section_compiler;

    Command_result file_command(Compiler_state& state, Section_line& line) override;
    Command_result dump_command(Compiler_state& state, Section_line& line) override;
    Command_result start_new_file(Compiler_state& state) override {
        return start_existing_file(state);
    }

  protected:
    // Lets go of the open file before FILE opens the next one; false after a failed write.
    virtual bool release_file(Compiler_state& state) = 0;
};

} // namespace zebu

// The VNP section: builds the command vocabulary file (".VNP"), a tree of command words kept
// on the file only, and writes it back as definition text (DUMP) or as a listing sorted by
// index number (LIST).
//
// File layout: records of 16 bytes numbered from 1. Each holds a word of 10 characters
// (blank-padded) and three little-endian i16 fields: the index number, the next word of the
// same level and the first word of the level below (0 = none). Record 1 is the header: ten
// blanks, the next free record, 0, and the first word of the top level.
#pragma once

#include "front_end/bytes.hpp"
#include "front_end/compiler_state.hpp"

namespace zebu {

void compile_vocabulary_section(Compiler_state& state, Bytes definition_name, int& error_flag);

} // namespace zebu

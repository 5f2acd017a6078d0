// The MSG section: builds the message file (".MSG"), which maps message numbers 1 to 10000 to
// the prompt and message texts of the product, and dumps it back as definition text.
//
// File layout (little-endian): header of 14 bytes (text area start i32, text area size i32,
// index start i32, highest message number i16), the index (one i32 per message: offset of its
// text record from the text area start, negative for none), then the text area of records
// (i16 length, the bytes). A new file starts its text area with the undefined-message record.
#pragma once

#include "front_end/bytes.hpp"
#include "front_end/compiler_state.hpp"

namespace zebu {

void compile_message_section(Compiler_state& state, Bytes definition_name, int& error_flag);

} // namespace zebu

// Number and text conversions shared by the section compilers. Texts are byte spans whose size
// is the text length; positions count from 1. Nothing here prints.
#pragma once

#include "platform/bytes.hpp"

#include <array>
#include <cstdint>

namespace zebu {

// Skips blanks and commas, an optional sign, then reads decimal digits (32-bit, wrapping).
// The position ends on the first character after what was read.
void parse_integer(Bytes text, int& position, std::int32_t& result);
// True when the field from position (after blanks, commas and tabs) is a run of asterisks: what
// a dump writes for a number too wide for its columns, which no parser above reads as a number.
bool asterisk_field(Bytes text, int position);
// parse_integer, then the low 16 bits as a signed number.
void parse_short(Bytes text, int& position, std::int16_t& result);
// Skips blanks, commas and tabs, then sign, digits, fraction and exponent in 32-bit floating
// point; the powers of 10 are computed in double precision.
void parse_real(Bytes text, int& position, float& result);

// A text of value that parse_real reads back as the same single-precision value, bit for bit
// (parse_real is not correctly rounded, so the nearest decimal text does not always do): fixed
// point with decimals digits after the point when that reads back and has at most width
// characters (what the dumps wrote before); else fixed point with the fewest decimals that read
// back, when that has at most width characters; else the shorter of that and the shortest
// mantissa and exponent that reads back ("1e12", "-1.5e-30"). False, length 0, for a value
// that is not finite (no text reads back as it) or a text longer than the destination.
bool format_real(float value, int decimals, int width, Byte_buffer destination, int& length);

// The decimal form of value: width 0 as long as needed, width w > 0 right-justified in w
// columns, width -w left-justified; a longer text is cut to w characters. When the result does
// not fit the destination it is filled with "#" (at most 20).
void format_integer(std::int32_t value, int width, Byte_buffer destination, int& length);
// The decimal form right-aligned in width columns, wider when needed (never cut).
void format_number(std::int32_t value, int width, Byte_buffer destination, int& length);

// "#n#" becomes the byte n, "##" one "#"; in place.
void expand_char_codes(Byte_buffer text, int& length);
// Bytes below 32 and from 159 up become "#n#", a "#" becomes "##", so that expand_char_codes
// gives the source back. Stops before a source byte once length reaches
// capacity, and never writes past the destination (a code that does not fit ends the text).
void encode_char_codes(Bytes source, Byte_buffer destination, int capacity, int& length);

// Position of the last character that is not a blank, 0 if none.
int trimmed_length(Bytes text);
// Removes every occurrence of c.
void remove_char(Byte_buffer text, std::uint8_t c, int& length);
// Bit 1 is the most significant bit of the first byte. action > 0 sets, 0 clears, < 0 inverts.
// A bit outside the bytes is left alone.
void set_bit(Byte_buffer bytes, int bit, int action);
// flag 1 when any pair differs by more than tolerance.
void differs_beyond(const std::array<std::int16_t, 4>& a, const std::array<std::int16_t, 4>& b,
                    int tolerance, int& flag);

} // namespace zebu

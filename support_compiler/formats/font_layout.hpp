// The text font file: stroke glyphs of the character codes 32 to 255.
//
// Little-endian. The i16 mark 100, the i16 count T of vector-data bytes, T bytes of vector
// words (each character's words in code order, ending with its end word), then the start table
// (224 i16: the 1-based byte position of each character's first word in the vector data) and
// the width table (224 i16: advance widths in 1/40 units).
//
// A vector word is an x byte and a y byte. Each holds the low 6 bits of a magnitude in 1/40
// of a part unit, bit 7 the sign (1 = negative); bit 6 of the x byte is the draw flag (0 =
// move), bit 6 of the y byte marks the character's end word.
#pragma once

#include "platform/bytes.hpp"

#include <array>
#include <cmath>
#include <cstdint>

namespace zebu::font_layout {

constexpr std::int16_t format_mark = 100;
constexpr int header_size = 4; // the mark and T
constexpr int first_code = 32;
constexpr int last_code = 255;
constexpr int code_count = last_code - first_code + 1; // 224
constexpr int table_size = 2 * code_count;             // bytes of the start or width table
constexpr int word_size = 2;
constexpr int units_per_part_unit = 40;
constexpr int default_width = 40;
// The default end word: x byte 40, y byte with the end bit.
constexpr std::uint8_t default_end_x = 40;
constexpr std::uint8_t default_end_y = 0x40;
constexpr std::uint8_t sign_bit = 0x80;
constexpr std::uint8_t flag_bit = 0x40; // draw (x byte) or end (y byte)
constexpr std::uint8_t magnitude_bits = 0x3F;
// Vector data beyond this many bytes draws the warning.
constexpr int warning_bytes = 7168;
// The largest T whose start positions (T + 1) the i16 start table still holds.
constexpr int most_vector_bytes = 32766;

// |40 x value| + 0.01, truncated toward zero, in single precision; its low 32 bits (a value
// beyond them, or not a number, counts as 0: its low bits are 0 in single precision).
inline std::uint32_t magnitude(float value) {
    const float scaled = std::fabs(static_cast<float>(units_per_part_unit) * value) + 0.01F;
    if (!(scaled >= 0.0F && scaled < 4294967296.0F)) {
        return 0;
    }
    return static_cast<std::uint32_t>(scaled);
}

// One byte of a vector word: the low 8 bits of the magnitude with bits 6 and 7 replaced.
inline std::uint8_t coordinate_byte(float value, bool flag) {
    std::uint8_t byte = static_cast<std::uint8_t>(magnitude(value) & 0xFF);
    byte = static_cast<std::uint8_t>((byte & magnitude_bits) | (flag ? flag_bit : 0) |
                                     (value < 0 ? sign_bit : 0));
    return byte;
}

struct Vector_word {
    std::uint8_t x = 0;
    std::uint8_t y = 0;
};

inline Vector_word point_word(float x, float y, bool draw) {
    return {coordinate_byte(x, draw), coordinate_byte(y, false)};
}

// The end word of a character with a width point at (x, y).
inline Vector_word width_end_word(float x, float y) {
    return {coordinate_byte(x, false), coordinate_byte(y, true)};
}

// A coordinate of a word in part units.
inline float coordinate(std::uint8_t byte) {
    const float value = static_cast<float>(byte & magnitude_bits) / units_per_part_unit;
    return (byte & sign_bit) != 0 ? -value : value;
}

} // namespace zebu::font_layout

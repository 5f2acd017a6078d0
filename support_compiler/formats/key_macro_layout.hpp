// The key macro file (".MAC"): up to ten numbered sets of macros.
//
// Little-endian. A header of 22 bytes: the set table (ten i16, for set s the 1-based position of
// its data within the data area, 0 for a set without macros) and the data size D (i16). Then D
// bytes of data area: the data of each set that has macros, in set order; a set's data is its
// macros (the first string as a length byte and its bytes, then the second string the same way)
// and a single 0 byte.
#pragma once

#include "platform/bytes.hpp"

#include <array>
#include <cstdint>

namespace zebu::key_macro_layout {

constexpr int set_count = 10;
constexpr int header_size = 22;
constexpr std::size_t data_size_field = 20;
// Length and string bytes of all macros together (the sets' end bytes not counted).
constexpr int macro_space = 2000;
// One set's data with its end byte; one string.
constexpr int set_capacity = 400;
constexpr int string_capacity = 255;

struct Header {
    std::array<std::int16_t, set_count> sets{}; // by set number - 1
    std::int16_t data_size = 0;
};

inline std::array<std::uint8_t, header_size> encode(const Header& header) {
    std::array<std::uint8_t, header_size> bytes{};
    for (std::size_t s = 0; s < header.sets.size(); ++s) {
        put_i16(bytes, 2 * s, header.sets[s]);
    }
    put_i16(bytes, data_size_field, header.data_size);
    return bytes;
}

inline Header decode_header(Bytes bytes) {
    Header header;
    for (std::size_t s = 0; s < header.sets.size(); ++s) {
        header.sets[s] = get_i16(bytes, 2 * s);
    }
    header.data_size = get_i16(bytes, data_size_field);
    return header;
}

// File position of a data-area position (from 1).
inline std::int64_t file_position(int data_position) {
    return header_size - 1 + static_cast<std::int64_t>(data_position);
}

} // namespace zebu::key_macro_layout

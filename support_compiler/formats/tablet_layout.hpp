// The tablet file (".TAB"): a digitizer tablet menu, a grid of keys each carrying a command text.
//
// Little-endian. A 62-byte header, the key table (one i32 per key, row by row: the data-area
// offset of the key's text block, -1 for none; keys may share a block), then the data area of
// the narrow data-area allocator. A text block is an i16 length L and the L bytes.
#pragma once

#include "formats/data_area_layout.hpp"
#include "platform/bytes.hpp"

#include <array>
#include <cstdint>

namespace zebu::tablet_layout {

constexpr int header_size = 62;
constexpr int key_table_start = 62;
constexpr int entry_size = 4;
constexpr int text_length_size = 2; // the i16 length in front of a text
constexpr std::int32_t no_text = -1;

struct Header {
    std::array<float, 4> tablet_area{0, 0, 12, 12}; // x1, y1, x2, y2
    std::array<float, 4> screen_area{0, 0, 6, 4.5F};
    float key_width = 0.375F;
    float key_height = 0.375F;
    Data_area_fields area; // offset, used size, free list head
    std::int32_t key_table_offset = 0;
    std::int16_t columns = 0;
    std::int16_t rows = 0;
    std::array<std::uint8_t, 2> reserved{}; // kept as read, never set
};

inline std::array<std::uint8_t, header_size> encode(const Header& header) {
    std::array<std::uint8_t, header_size> bytes{};
    for (std::size_t i = 0; i < 4; ++i) {
        put_f32(bytes, 4 * i, header.tablet_area[i]);
        put_f32(bytes, 16 + 4 * i, header.screen_area[i]);
    }
    put_f32(bytes, 32, header.key_width);
    put_f32(bytes, 36, header.key_height);
    put_i32(bytes, 40, header.area.area_offset);
    put_i32(bytes, 44, header.area.used_size);
    put_i32(bytes, 48, header.key_table_offset);
    put_i16(bytes, 52, header.columns);
    put_i16(bytes, 54, header.rows);
    put_i32(bytes, 56, header.area.free_head);
    bytes[60] = header.reserved[0];
    bytes[61] = header.reserved[1];
    return bytes;
}

inline Header decode_header(Bytes bytes) {
    Header header;
    for (std::size_t i = 0; i < 4; ++i) {
        header.tablet_area[i] = get_f32(bytes, 4 * i);
        header.screen_area[i] = get_f32(bytes, 16 + 4 * i);
    }
    header.key_width = get_f32(bytes, 32);
    header.key_height = get_f32(bytes, 36);
    header.area.area_offset = get_i32(bytes, 40);
    header.area.used_size = get_i32(bytes, 44);
    header.key_table_offset = get_i32(bytes, 48);
    header.columns = get_i16(bytes, 52);
    header.rows = get_i16(bytes, 54);
    header.area.free_head = get_i32(bytes, 56);
    header.reserved = {bytes[60], bytes[61]};
    return header;
}

inline bool key_in_grid(const Header& header, int column, int row) {
    return column >= 1 && column <= header.columns && row >= 1 && row <= header.rows;
}

// Index of key (column, row), from 0, in the row-by-row key table.
inline std::int64_t key_index(const Header& header, int column, int row) {
    return static_cast<std::int64_t>(row - 1) * header.columns + (column - 1);
}

inline std::int64_t entry_position(const Header& header, std::int64_t index) {
    return header.key_table_offset + entry_size * index;
}

// File position of the text block at a data-area offset.
inline std::int64_t block_position(const Header& header, std::int32_t offset) {
    return static_cast<std::int64_t>(header.area.area_offset) + offset;
}

} // namespace zebu::tablet_layout

// The screen menu file (".MNU"): windows, menu image groups, menu boxes and the active group
// list, with texts and images in a data area at the end (the wide data-area variant).
//
// Little-endian. Bytes 0-1: the version word 500; bytes 2-251: the header; bytes 252-255 are
// never written. A new file then holds the alpha window table (20 records of 18 bytes) at 256,
// the graphics window table (5 records of 14 bytes) at 616, the group table (MAX IMAGE records
// of 16 bytes) at 686, the box table (MAX MENU records of 16 bytes) and the data area. Readers
// take every table position from the header.
#pragma once

#include "platform/bytes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zebu::screen_layout {

constexpr std::int16_t version = 500;
constexpr int version_size = 2;
constexpr int header_size = 250;                       // after the version word
constexpr int header_end = version_size + header_size; // 252
constexpr int first_table = 256;                       // bytes 252-255 are never written

constexpr int alpha_windows = 20;
constexpr int alpha_record_size = 18;
constexpr int graphics_windows = 5;
constexpr int graphics_record_size = 14;
constexpr int record_size = 16; // group and box records
constexpr int active_capacity = 50;

constexpr std::int16_t default_max_image = 256;
constexpr std::int16_t default_max_menu = 1000;

// Header fields as file offsets (the header image starts at file offset 2).
constexpr std::size_t group_table_field = 2;
constexpr std::size_t max_image_field = 6;
constexpr std::size_t box_table_field = 8;
constexpr std::size_t max_menu_field = 12;
constexpr std::size_t active_count_field = 14;
constexpr std::size_t active_list_field = 16;
constexpr std::size_t active_capacity_field = 116;
constexpr std::size_t data_area_field = 118;
constexpr std::size_t used_size_field = 122;
constexpr std::size_t free_head_field = 126;
constexpr std::size_t box_count_field = 134;
constexpr std::size_t alpha_table_field = 136;
constexpr std::size_t graphics_table_field = 140;
// Reserved fields that FILE NEW sets to 0; the other reserved bytes are kept as they are.
constexpr std::array<std::size_t, 3> cleared_fields{144, 154, 158};

// The header with the version word in front: what is written as bytes 0 to 251. Reserved
// bytes ride along in raw and are never interpreted.
struct Header {
    std::array<std::uint8_t, header_end> raw{};
    std::int32_t group_table = 0;
    std::int16_t max_image = 0;
    std::int32_t box_table = 0;
    std::int16_t max_menu = 0;
    std::int16_t active_count = 0;
    std::array<std::int16_t, active_capacity> active{};
    std::int16_t capacity = 0;
    std::int32_t data_area = 0;
    std::int32_t used_size = 0;
    std::int32_t free_head = -1;
    std::int16_t box_count = 0;
    std::int32_t alpha_table = 0;
    std::int32_t graphics_table = 0;
};

inline std::array<std::uint8_t, header_end> encode(const Header& header) {
    std::array<std::uint8_t, header_end> bytes = header.raw;
    put_i16(bytes, 0, version);
    put_i32(bytes, group_table_field, header.group_table);
    put_i16(bytes, max_image_field, header.max_image);
    put_i32(bytes, box_table_field, header.box_table);
    put_i16(bytes, max_menu_field, header.max_menu);
    put_i16(bytes, active_count_field, header.active_count);
    for (std::size_t i = 0; i < header.active.size(); ++i) {
        put_i16(bytes, active_list_field + 2 * i, header.active[i]);
    }
    put_i16(bytes, active_capacity_field, header.capacity);
    put_i32(bytes, data_area_field, header.data_area);
    put_i32(bytes, used_size_field, header.used_size);
    put_i32(bytes, free_head_field, header.free_head);
    put_i16(bytes, box_count_field, header.box_count);
    put_i32(bytes, alpha_table_field, header.alpha_table);
    put_i32(bytes, graphics_table_field, header.graphics_table);
    return bytes;
}

// bytes: the version word and the header (252 bytes).
inline Header decode_header(Bytes bytes) {
    Header header;
    std::copy_n(bytes.begin(), header_end, header.raw.begin());
    header.group_table = get_i32(bytes, group_table_field);
    header.max_image = get_i16(bytes, max_image_field);
    header.box_table = get_i32(bytes, box_table_field);
    header.max_menu = get_i16(bytes, max_menu_field);
    header.active_count = get_i16(bytes, active_count_field);
    for (std::size_t i = 0; i < header.active.size(); ++i) {
        header.active[i] = get_i16(bytes, active_list_field + 2 * i);
    }
    header.capacity = get_i16(bytes, active_capacity_field);
    header.data_area = get_i32(bytes, data_area_field);
    header.used_size = get_i32(bytes, used_size_field);
    header.free_head = get_i32(bytes, free_head_field);
    header.box_count = get_i16(bytes, box_count_field);
    header.alpha_table = get_i32(bytes, alpha_table_field);
    header.graphics_table = get_i32(bytes, graphics_table_field);
    return header;
}

// An alpha window: a1 to a8 and the defined flag between a4 and a5.
struct Alpha_window {
    std::array<std::int16_t, 8> values{};
    std::int16_t defined = 0;
};

inline std::array<std::uint8_t, alpha_record_size> encode(const Alpha_window& window) {
    std::array<std::uint8_t, alpha_record_size> bytes{};
    for (std::size_t i = 0; i < 4; ++i) {
        put_i16(bytes, 2 * i, window.values[i]);
        put_i16(bytes, 10 + 2 * i, window.values[4 + i]);
    }
    put_i16(bytes, 8, window.defined);
    return bytes;
}

inline Alpha_window decode_alpha(Bytes bytes) {
    Alpha_window window;
    for (std::size_t i = 0; i < 4; ++i) {
        window.values[i] = get_i16(bytes, 2 * i);
        window.values[4 + i] = get_i16(bytes, 10 + 2 * i);
    }
    window.defined = get_i16(bytes, 8);
    return window;
}

// A graphics window: g1 to g4, the defined flag, g5 and g7 (g6 has no place in the record).
struct Graphics_window {
    std::array<std::int16_t, 4> corners{}; // g1 to g4
    std::int16_t defined = 0;
    std::int16_t g5 = 0;
    std::int16_t g7 = 0;
};

inline std::array<std::uint8_t, graphics_record_size> encode(const Graphics_window& window) {
    std::array<std::uint8_t, graphics_record_size> bytes{};
    for (std::size_t i = 0; i < 4; ++i) {
        put_i16(bytes, 2 * i, window.corners[i]);
    }
    put_i16(bytes, 8, window.defined);
    put_i16(bytes, 10, window.g5);
    put_i16(bytes, 12, window.g7);
    return bytes;
}

inline Graphics_window decode_graphics(Bytes bytes) {
    Graphics_window window;
    for (std::size_t i = 0; i < 4; ++i) {
        window.corners[i] = get_i16(bytes, 2 * i);
    }
    window.defined = get_i16(bytes, 8);
    window.g5 = get_i16(bytes, 10);
    window.g7 = get_i16(bytes, 12);
    return window;
}

// A group record (four image header words) or a box record (x1, y1, x2, y2): a group number
// (-1 in an empty record), four words, the data-area offset of the record's block (-1: none)
// and two reserved bytes that a rewrite keeps.
struct Table_record {
    std::int16_t group = -1;
    std::array<std::int16_t, 4> words{};
    std::int32_t block = -1;
    std::array<std::uint8_t, 2> reserved{};
};

inline std::array<std::uint8_t, record_size> encode(const Table_record& record) {
    std::array<std::uint8_t, record_size> bytes{};
    put_i16(bytes, 0, record.group);
    for (std::size_t i = 0; i < 4; ++i) {
        put_i16(bytes, 2 + 2 * i, record.words[i]);
    }
    put_i32(bytes, 10, record.block);
    bytes[14] = record.reserved[0];
    bytes[15] = record.reserved[1];
    return bytes;
}

inline Table_record decode_record(Bytes bytes) {
    Table_record record;
    record.group = get_i16(bytes, 0);
    for (std::size_t i = 0; i < 4; ++i) {
        record.words[i] = get_i16(bytes, 2 + 2 * i);
    }
    record.block = get_i32(bytes, 10);
    record.reserved = {bytes[14], bytes[15]};
    return record;
}

// Byte positions of the records, numbered from 1.
inline std::int64_t alpha_position(const Header& header, int window) {
    return header.alpha_table + std::int64_t{alpha_record_size} * (window - 1);
}
inline std::int64_t graphics_position(const Header& header, int window) {
    return header.graphics_table + std::int64_t{graphics_record_size} * (window - 1);
}
inline std::int64_t group_position(const Header& header, int group) {
    return header.group_table + std::int64_t{record_size} * (group - 1);
}
inline std::int64_t box_position(const Header& header, int box) {
    return header.box_table + std::int64_t{record_size} * (box - 1);
}

} // namespace zebu::screen_layout

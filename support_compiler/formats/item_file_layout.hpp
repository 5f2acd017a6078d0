// The record layout that the configuration file ("KX.CFG") and the device interface files
// (".DIF") share: a list of numbered items, each a line of text.
//
// Little-endian. The format version (i16, 100), the item records in definition order, and the
// end mark (i16, -1). An item record is the item number (i16, at least 1), the text length L
// (i16) and L bytes of text.
#pragma once

#include "platform/bytes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zebu::item_file_layout {

constexpr std::int16_t format_version = 100;
constexpr std::int16_t end_mark = -1;
constexpr int version_size = 2;
constexpr int items_start = version_size;
constexpr int item_header_size = 4;
constexpr int end_mark_size = 2;

struct Item_header {
    std::int16_t number = 0;
    std::int16_t length = 0;
};

inline Item_header decode_item_header(Bytes bytes) {
    return {get_i16(bytes, 0), get_i16(bytes, 2)};
}

// The item record followed by the end mark, into bytes (which must hold 4 + text + 2 bytes);
// returns the size of the record without the end mark.
inline int encode_item(std::int16_t number, Bytes text, Byte_buffer bytes) {
    put_i16(bytes, 0, number);
    put_i16(bytes, 2, static_cast<std::int32_t>(text.size()));
    std::copy(text.begin(), text.end(), bytes.begin() + item_header_size);
    const int size = item_header_size + static_cast<int>(text.size());
    put_i16(bytes, static_cast<std::size_t>(size), end_mark);
    return size;
}

// The version followed by the end mark: a file of no items.
inline std::array<std::uint8_t, version_size + end_mark_size> encode_empty() {
    std::array<std::uint8_t, version_size + end_mark_size> bytes{};
    put_i16(bytes, 0, format_version);
    put_i16(bytes, version_size, end_mark);
    return bytes;
}

} // namespace zebu::item_file_layout

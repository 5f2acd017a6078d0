// The message file (".MSG"): maps message numbers 1 to 10000 to the prompt and message texts.
//
// Little-endian. A header of 14 bytes, the index (one i32 per message: the offset of its text
// record from the text area's start, negative for none), then the text area of records (an i16
// length and the bytes). A new file starts its text area with the undefined-message record.
#pragma once

#include "platform/bytes.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace zebu::message_layout {

constexpr int header_size = 14;
constexpr int highest_allowed = 10000;
constexpr int entry_size = 4;
constexpr int record_length_size = 2; // the i16 length in front of a text
constexpr std::string_view undefined_text = "--undefined prompt/message--";

struct Header {
    std::int32_t text_start = 0;  // byte position of the text area
    std::int32_t text_size = 0;   // bytes of the text area in use
    std::int32_t index_start = 0; // byte position of the index
    std::int16_t highest = 0;     // highest message number
};

inline std::array<std::uint8_t, header_size> encode(const Header& header) {
    std::array<std::uint8_t, header_size> bytes{};
    put_i32(bytes, 0, header.text_start);
    put_i32(bytes, 4, header.text_size);
    put_i32(bytes, 8, header.index_start);
    put_i16(bytes, 12, header.highest);
    return bytes;
}

inline Header decode_header(Bytes bytes) {
    return {get_i32(bytes, 0), get_i32(bytes, 4), get_i32(bytes, 8), get_i16(bytes, 12)};
}

// A header that describes a file of file_size bytes: the index after the header, the text area
// after the index, and both inside the file.
inline bool consistent(const Header& header, std::int64_t file_size) {
    const std::int64_t index_end =
        header.index_start + static_cast<std::int64_t>(entry_size) * header.highest;
    return header.highest >= 0 && header.highest <= highest_allowed &&
           header.index_start >= header_size && header.text_start >= index_end &&
           header.text_size >= 0 &&
           static_cast<std::int64_t>(header.text_start) + header.text_size <= file_size;
}

// Byte position of the index entry of message number (from 1).
inline std::int64_t entry_position(const Header& header, int number) {
    return header.index_start + static_cast<std::int64_t>(entry_size) * (number - 1);
}

} // namespace zebu::message_layout

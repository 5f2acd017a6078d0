// Menu image files (".ICN"): four i16 image header words, then the image bytes. The screen
// menu section copies them into its data area and writes them back out on a dump; the picture
// is opaque to the compiler.
#pragma once

#include "files/file_record.hpp"
#include "platform/bytes.hpp"

#include <array>
#include <cstdint>
#include <string>

namespace zebu::menu_image {

constexpr int header_words_size = 8;
// Pieces a copy moves at a time.
constexpr int import_piece = 8000;
constexpr int export_piece = 6000;
// Characters of a dump's name prefix that are used.
constexpr int prefix_capacity = 5;

using Header_words = std::array<std::int16_t, 4>;

inline Header_words decode_words(Bytes bytes) {
    return {get_i16(bytes, 0), get_i16(bytes, 2), get_i16(bytes, 4), get_i16(bytes, 6)};
}
inline std::array<std::uint8_t, header_words_size> encode_words(const Header_words& words) {
    std::array<std::uint8_t, header_words_size> bytes{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        put_i16(bytes, 2 * i, words[i]);
    }
    return bytes;
}

// Transfers of exactly the bytes given at a byte position of a file; false when the transfer
// failed or fell short (a failed write marks the record's write_failed).
bool read_bytes(File_record& file, std::int64_t position, Byte_buffer into);
bool write_bytes(File_record& file, std::int64_t position, Bytes from);

enum class Copy_result { done, read_failed, write_failed };
// Copies count bytes from one file position to another in pieces of at most piece bytes.
Copy_result copy_bytes_between(File_record& from, std::int64_t from_position, File_record& to,
                               std::int64_t to_position, std::int64_t count, int piece);

// The exported file of a group: the prefix, the group number without blanks and ".ICN"
// (PIC7.ICN for prefix PIC and group 7; group numbers of 1000 and more are written whole).
std::string export_name(Bytes prefix, std::int32_t group);

} // namespace zebu::menu_image

// The string macro file (".SMC"): a sequence of macro records with no header, ended by a single
// 0 byte. A record is the first string as a length byte and its bytes, then the second string
// the same way; it takes at most 159 bytes.
#pragma once

#include "platform/bytes.hpp"

#include <array>
#include <cstdint>

namespace zebu::string_macro_layout {

constexpr int record_capacity = 159;
constexpr std::uint8_t end_byte = 0;

struct Record {
    std::array<std::uint8_t, record_capacity + 1> bytes{}; // and the end byte after it
    int length = 0;                                        // without the end byte
};

// The record of two strings whose lengths add up to at most record_capacity - 2, followed by
// the end byte.
inline Record encode(Bytes first, Bytes second) {
    Record record;
    for (const Bytes text : {first, second}) {
        record.bytes[static_cast<std::size_t>(record.length)] =
            static_cast<std::uint8_t>(text.size());
        std::copy(text.begin(), text.end(), record.bytes.begin() + record.length + 1);
        record.length += 1 + static_cast<int>(text.size());
    }
    record.bytes[static_cast<std::size_t>(record.length)] = end_byte;
    return record;
}

} // namespace zebu::string_macro_layout

// The command vocabulary file (".VNP"): a tree of command words kept on the file only.
//
// Records of 16 bytes numbered from 1. Each holds a word of 10 characters (blank-padded) and
// three little-endian i16 fields: the index number, the next word of the same level and the
// first word of the level below (0 = none). Record 1 is the header: ten blanks, the next free
// record, 0, and the first word of the top level.
#pragma once

#include "platform/bytes.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zebu::vocabulary_layout {

constexpr int record_size = 16;
constexpr int word_size = 10;
// A record's byte position was formed from a 16-bit number: the header and 2047 words.
constexpr int max_records = 2048;
constexpr int header_record = 1;
// Fields of a record after its word.
constexpr std::size_t index_field = 10; // the header's next free record
constexpr std::size_t next_field = 12;
constexpr std::size_t below_field = 14; // the header's first top-level word

using Word = std::array<std::uint8_t, word_size>;

struct Word_record {
    Word word{};
    std::int16_t index = 0; // the header: next free record
    std::int16_t next = 0;
    std::int16_t below = 0; // the header: first top-level word
};

inline std::int64_t position_of(int record) {
    return static_cast<std::int64_t>(record - 1) * record_size;
}

inline std::array<std::uint8_t, record_size> encode(const Word_record& record) {
    std::array<std::uint8_t, record_size> bytes{};
    std::copy(record.word.begin(), record.word.end(), bytes.begin());
    put_i16(bytes, index_field, record.index);
    put_i16(bytes, next_field, record.next);
    put_i16(bytes, below_field, record.below);
    return bytes;
}

inline Word_record decode(Bytes bytes) {
    Word_record record;
    std::copy_n(bytes.begin(), word_size, record.word.begin());
    record.index = get_i16(bytes, index_field);
    record.next = get_i16(bytes, next_field);
    record.below = get_i16(bytes, below_field);
    return record;
}

} // namespace zebu::vocabulary_layout

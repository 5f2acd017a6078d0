// The GCP file (".GCP"): a table of up to 240 named values.
//
// Little-endian, no header beyond the count: the number of words n (i16), the n words (8 bytes
// each, blank-padded), then the n values (i16 each), in definition order; 2 + 10n bytes.
#pragma once

#include "platform/bytes.hpp"

#include <array>
#include <cstdint>

namespace zebu::gcp_layout {

constexpr int max_words = 240;
constexpr int word_size = 8;
constexpr int count_size = 2;
constexpr int value_size = 2;
constexpr int max_file_size = count_size + max_words * (word_size + value_size);

using Word = std::array<std::uint8_t, word_size>;

struct Table {
    int count = 0;
    std::array<Word, max_words> words{};
    std::array<std::int16_t, max_words> values{};
};

constexpr int file_size(int count) {
    return count_size + count * (word_size + value_size);
}

// The file image of the table's first count words; returns its size.
inline int encode(const Table& table, std::array<std::uint8_t, max_file_size>& bytes) {
    put_i16(bytes, 0, table.count);
    const std::size_t values_at = count_size + static_cast<std::size_t>(table.count) * word_size;
    for (std::size_t i = 0; i < static_cast<std::size_t>(table.count); ++i) {
        std::copy(table.words[i].begin(), table.words[i].end(),
                  bytes.begin() + static_cast<std::ptrdiff_t>(count_size + i * word_size));
        put_i16(bytes, values_at + i * value_size, table.values[i]);
    }
    return file_size(table.count);
}

// The words and values of a file of count words from the bytes after its count.
inline void decode_entries(Bytes entries, int count, Table& table) {
    table.count = count;
    const std::size_t values_at = static_cast<std::size_t>(count) * word_size;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        std::copy_n(entries.begin() + static_cast<std::ptrdiff_t>(i * word_size), word_size,
                    table.words[i].begin());
        table.values[i] = get_i16(entries, values_at + i * value_size);
    }
}

} // namespace zebu::gcp_layout

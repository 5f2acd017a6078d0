// The modifier file (".MOD"): for each modifier index number 1 to M, a block of up to 100
// modifier words with their type codes, on flags, default values and attributes.
//
// Little-endian. The format mark 500 and M (i16 each), the index table (entry i at
// 4 + 6 * (i - 1): the i32 offset of the index number's word block and its i16 word count, all
// bytes 0xFF for none), then the word blocks in the order they were written. A block of n words
// holds, back to back: n names of 12 bytes (blank-padded), n type codes, n on flags, n values
// (f32; for a text type the 1-based position of its slot in the text area), n attribute bytes
// (B * 8 + A), the i16 text area size T and T bytes of 66-byte text slots (a length byte and 65
// characters), one per text-type word in word order.
//
// A file whose first i16 is below 500 is of an older format: that word is M, the index table
// follows at offset 2 with entries of the same form, and a block holds the n names and the n
// type codes only.
#pragma once

#include "platform/bytes.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zebu::modifier_layout {

constexpr std::int16_t format_mark = 500;
constexpr int header_size = 4;
constexpr int older_header_size = 2;
constexpr int entry_size = 6;
constexpr int highest_allowed = 10000;
constexpr int max_words = 100;
constexpr int name_size = 12;
constexpr int slot_size = 66;
constexpr int max_text_length = slot_size - 1;
constexpr int max_text_area = 400;
constexpr int max_text_words = max_text_area / slot_size;
// Bytes per word of a block without its text area: name, type, on flag, value, attributes.
constexpr int word_bytes = name_size + 1 + 1 + 4 + 1;
constexpr int older_word_bytes = name_size + 1;
constexpr int text_size_bytes = 2;
constexpr std::int16_t no_words = -1;

enum class Format { current, older };

struct Header {
    Format format = Format::current;
    std::int16_t highest = 0; // M
};

inline std::array<std::uint8_t, header_size> encode(const Header& header) {
    std::array<std::uint8_t, header_size> bytes{};
    put_i16(bytes, 0, format_mark);
    put_i16(bytes, 2, header.highest);
    return bytes;
}

// Byte position of the index table entry of index number (from 1).
inline std::int64_t entry_position(const Header& header, int index) {
    const int start = header.format == Format::current ? header_size : older_header_size;
    return start + static_cast<std::int64_t>(entry_size) * (index - 1);
}
// Where the word blocks of a new file start.
inline std::int64_t table_end(const Header& header) {
    return entry_position(header, header.highest + 1);
}

struct Index_entry {
    std::int32_t offset = -1;
    std::int16_t count = no_words;

    bool has_words() const { return count != no_words; }
};

inline std::array<std::uint8_t, entry_size> encode(const Index_entry& entry) {
    std::array<std::uint8_t, entry_size> bytes{};
    put_i32(bytes, 0, entry.offset);
    put_i16(bytes, 4, entry.count);
    return bytes;
}

inline Index_entry decode_entry(Bytes bytes) {
    return {get_i32(bytes, 0), get_i16(bytes, 4)};
}

using Name = std::array<std::uint8_t, name_size>;
using Text = Fixed_text<max_text_length>;

// Q, P and O (in either letter case) are the text types; every other type code is numeric.
inline bool is_text_type(std::uint8_t type) {
    const std::uint8_t upper = type >= 'a' && type <= 'z' ? type - 32 : type;
    return upper == 'Q' || upper == 'P' || upper == 'O';
}

struct Word {
    Name name{};
    std::uint8_t type = ' ';
    std::uint8_t on = 0;
    float value = 0; // numeric types; a text type's value is its slot position
    std::uint8_t attributes = 0;
    Text text; // text types
};

inline std::uint8_t attribute_byte(std::int16_t a, std::int16_t b) {
    return static_cast<std::uint8_t>((b * 8 + a) & 0xFF);
}

inline int text_word_count(std::span<const Word> words) {
    int count = 0;
    for (const Word& word : words) {
        count += is_text_type(word.type) ? 1 : 0;
    }
    return count;
}

// The word block of the words; a text-type word's value is the position of its slot.
inline std::vector<std::uint8_t> encode_block(std::span<const Word> words) {
    const std::size_t n = words.size();
    const int text_area = slot_size * text_word_count(words);
    std::vector<std::uint8_t> bytes(word_bytes * n + text_size_bytes + text_area, 0);
    const std::size_t types = name_size * n;
    const std::size_t flags = types + n;
    const std::size_t values = flags + n;
    const std::size_t attributes = values + 4 * n;
    const std::size_t area = attributes + n + text_size_bytes;
    int slot = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const Word& word = words[k];
        std::copy(word.name.begin(), word.name.end(), bytes.begin() + name_size * k);
        bytes[types + k] = word.type;
        bytes[flags + k] = word.on;
        float value = word.value;
        if (is_text_type(word.type)) {
            value = static_cast<float>(slot * slot_size + 1);
            const std::size_t at = area + slot_size * static_cast<std::size_t>(slot);
            bytes[at] = static_cast<std::uint8_t>(word.text.length);
            std::copy_n(word.text.bytes.begin(), word.text.length, bytes.begin() + at + 1);
            ++slot;
        }
        put_f32(bytes, values + 4 * k, value);
        bytes[attributes + k] = word.attributes;
    }
    put_i16(bytes, attributes + n, text_area);
    return bytes;
}

// A word block as read back: the words' fixed parts and the text area.
struct Block {
    int count = 0;
    std::array<Word, max_words> words{};
    std::vector<std::uint8_t> text_area;
};

// The fixed parts of count words (count <= max_words) from bytes of the block's start.
inline void decode_words(Bytes bytes, int count, Format format, Block& block) {
    const auto n = static_cast<std::size_t>(count);
    block.count = count;
    for (std::size_t k = 0; k < n; ++k) {
        Word& word = block.words[k];
        word = {};
        std::copy_n(bytes.begin() + name_size * k, name_size, word.name.begin());
        word.type = bytes[name_size * n + k];
        if (format == Format::current) {
            word.on = bytes[13 * n + k];
            word.value = get_f32(bytes, 14 * n + 4 * k);
            word.attributes = bytes[18 * n + k];
        }
    }
}

enum class Slot { unset, found, outside };
// The text of the slot a text-type value names: unset for a value of 0 or less, outside when
// the value lies between 0 and 1 (positions count from 1) or the slot or its length lies
// beyond the text area.
inline Slot slot_text(const Block& block, float value, Text& text) {
    text.clear();
    if (!(value > 0)) {
        return Slot::unset;
    }
    if (value < 1) {
        return Slot::outside;
    }
    const double start = static_cast<double>(value) - 1;
    if (start >= static_cast<double>(block.text_area.size())) {
        return Slot::outside;
    }
    const auto at = static_cast<std::size_t>(start);
    const int length = block.text_area[at];
    if (length > max_text_length ||
        at + 1 + static_cast<std::size_t>(length) > block.text_area.size()) {
        return Slot::outside;
    }
    text.assign(Bytes(block.text_area).subspan(at + 1, static_cast<std::size_t>(length)));
    return Slot::found;
}

} // namespace zebu::modifier_layout

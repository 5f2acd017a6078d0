// The help file (".HLP"): help texts for commands, for sets of modifier words under a command,
// for data requests under such a set, and for numbered help topics.
//
// Little-endian; offsets are i32 byte positions from the start of the file, -1 for none. A
// header of 10 bytes (the format mark 100, the offsets of the first help entry and of the first
// command entry), the index area of entries back to back in the order of their lines, then the
// text area with one text block per entry in the same order. Entries, each starting with its
// number, the offset of the next entry of its chain and the offset of its text block:
//   command  (16 bytes):      command index, next, text, help index, first modifier entry
//   modifier (20 + 2n bytes): modifier index, next, text, help index, first data entry,
//                             match rule, n, n word positions (from 1)
//   data     (12 bytes):      data number, next, text, help index
//   help     (14 + 2n bytes): help index, next, text, -1, n, n related help indexes
// A text block is its lines (at most 80 characters, trailing blanks removed), each followed by
// a CR (13), and a closing byte 26.
#pragma once

#include "platform/bytes.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zebu::help_layout {

constexpr std::int16_t format_mark = 100;
constexpr int header_size = 10;
constexpr std::int32_t none = -1;
// Header fields: where the help chain and the command chain start.
constexpr std::size_t first_help_field = 2;
constexpr std::size_t first_command_field = 6;

// Fields every entry has.
constexpr std::size_t next_field = 2;
constexpr std::size_t text_field = 6;
constexpr std::size_t help_index_field = 10;
// The head of the chain below a command entry (its modifier entries) or below a modifier entry
// (its data entries).
constexpr std::size_t first_below_field = 12;

constexpr int command_entry_size = 16;
constexpr int modifier_entry_base = 20;
constexpr int data_entry_size = 12;
constexpr int help_entry_base = 14;

constexpr int text_line_limit = 80;
constexpr std::uint8_t end_of_line = 13;
constexpr std::uint8_t end_of_text = 26;

// The match rules of a modifier entry, by their stored numbers.
enum class Match_rule : std::int16_t { default_rule, exact, any, all, none };

inline std::array<std::uint8_t, header_size> encode_header() {
    std::array<std::uint8_t, header_size> bytes{};
    put_i16(bytes, 0, format_mark);
    put_i32(bytes, first_help_field, none);
    put_i32(bytes, first_command_field, none);
    return bytes;
}

// The size of the index area with the header, for the counts of the section's lines: V
// commands, M modifier lines with W words, G data lines, H help lines with N related indexes.
inline std::int64_t index_area_size(std::int64_t commands, std::int64_t modifier_lines,
                                    std::int64_t words, std::int64_t data_lines,
                                    std::int64_t help_lines, std::int64_t related) {
    return header_size + command_entry_size * commands + modifier_entry_base * modifier_lines +
           2 * words + data_entry_size * data_lines + help_entry_base * help_lines + 2 * related;
}

// A new entry has -1 in its link fields.
inline std::vector<std::uint8_t> command_entry(std::int16_t command, std::int32_t text,
                                               std::int16_t help) {
    std::vector<std::uint8_t> bytes(command_entry_size);
    put_i16(bytes, 0, command);
    put_i32(bytes, next_field, none);
    put_i32(bytes, text_field, text);
    put_i16(bytes, help_index_field, help);
    put_i32(bytes, first_below_field, none);
    return bytes;
}

inline std::vector<std::uint8_t> modifier_entry(std::int16_t modifier_index, std::int32_t text,
                                                std::int16_t help, Match_rule rule,
                                                std::span<const std::int16_t> positions) {
    std::vector<std::uint8_t> bytes(modifier_entry_base + 2 * positions.size());
    put_i16(bytes, 0, modifier_index);
    put_i32(bytes, next_field, none);
    put_i32(bytes, text_field, text);
    put_i16(bytes, help_index_field, help);
    put_i32(bytes, first_below_field, none);
    put_i16(bytes, 16, static_cast<std::int16_t>(rule));
    put_i16(bytes, 18, static_cast<std::int32_t>(positions.size()));
    for (std::size_t k = 0; k < positions.size(); ++k) {
        put_i16(bytes, modifier_entry_base + 2 * k, positions[k]);
    }
    return bytes;
}

inline std::vector<std::uint8_t> data_entry(std::int16_t number, std::int32_t text,
                                            std::int16_t help) {
    std::vector<std::uint8_t> bytes(data_entry_size);
    put_i16(bytes, 0, number);
    put_i32(bytes, next_field, none);
    put_i32(bytes, text_field, text);
    put_i16(bytes, help_index_field, help);
    return bytes;
}

inline std::vector<std::uint8_t> help_entry(std::int16_t help, std::int32_t text,
                                            std::span<const std::int16_t> related) {
    std::vector<std::uint8_t> bytes(help_entry_base + 2 * related.size());
    put_i16(bytes, 0, help);
    put_i32(bytes, next_field, none);
    put_i32(bytes, text_field, text);
    put_i16(bytes, 10, -1);
    put_i16(bytes, 12, static_cast<std::int32_t>(related.size()));
    for (std::size_t k = 0; k < related.size(); ++k) {
        put_i16(bytes, help_entry_base + 2 * k, related[k]);
    }
    return bytes;
}

} // namespace zebu::help_layout

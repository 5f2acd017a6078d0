// The part file, as the TFONT section reads it: entities on numbered layers, of which the
// point lists (kind 2) and width points (kind 3) on a layer make one character's glyph.
//
// Little-endian. At 0 an i16 A, at 2 the i16 version (1 is refused), at 18 the i16 N. The
// index is N - 1 records of 16 bytes from offset 0 (the first two overlap those fields): i16
// kind at 0, i32 data pointer P at 2, i16 layer at 6. An entity's data lies at
// D = P + (16 (N - 1) + A, in 16-bit arithmetic) + 6 for a point list, + 8 for a width point,
// the whole sum formed as a single-precision real and truncated. A point list is an i16 byte
// count B and B / 12 points of three f32 (x, y, z); a width point is 60 bytes whose f32 at 36
// and 40 are its x and y.
#pragma once

#include "platform/bytes.hpp"

#include <cstdint>

namespace zebu::part_file_layout {

constexpr int fields_size = 20; // A, version and N lie in the first 20 bytes
constexpr int a_offset = 0;
constexpr int version_offset = 2;
constexpr int count_offset = 18;
constexpr std::int16_t refused_version = 1;

constexpr int record_size = 16;
constexpr int record_read_size = 8; // kind, pointer, layer
constexpr std::int16_t point_list_kind = 2;
constexpr std::int16_t width_point_kind = 3;
constexpr int lowest_layer = 1;
constexpr int highest_layer = 256;

constexpr int point_list_extra = 6;
constexpr int width_point_extra = 8;
constexpr int count_size = 2; // the i16 byte count of a point list
constexpr int point_size = 12;
constexpr int width_point_size = 60;
constexpr int width_x_offset = 36;
constexpr int width_y_offset = 40;

struct Index_record {
    std::int16_t kind = 0;
    std::int32_t pointer = 0;
    std::int16_t layer = 0;
};

inline Index_record decode_record(Bytes bytes) {
    return {get_i16(bytes, 0), get_i32(bytes, 2), get_i16(bytes, 6)};
}

// File offset of record i (from 1).
inline std::int64_t record_position(int i) {
    return static_cast<std::int64_t>(record_size) * (i - 1);
}

// The data position of an entity, as the format computes it.
inline std::int64_t data_position(const Index_record& record, std::int16_t a, std::int16_t n) {
    const auto index_end = static_cast<std::int16_t>(record_size * (n - 1) + a);
    const int extra = record.kind == point_list_kind ? point_list_extra : width_point_extra;
    const auto whole = static_cast<float>(std::int64_t{record.pointer} + index_end + extra);
    return static_cast<std::int64_t>(whole); // |whole| < 2^33: exact as an integer
}

} // namespace zebu::part_file_layout

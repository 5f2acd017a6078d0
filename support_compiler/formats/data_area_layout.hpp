// The data area of the screen menu file and the tablet file: variable-length blocks at the end
// of the file, each a length prefix L and L bytes, and a free list of the blocks given back.
// The two variants differ in field widths:
//   wide (screen menu file):  i32 prefix, node i32 size + i32 next
//   narrow (tablet file):     i16 prefix, node i16 size + i32 next
#pragma once

#include <cstdint>

namespace zebu {

enum class Data_area_variant { wide, narrow };

// The data-area fields of the owning file's header.
struct Data_area_fields {
    std::int32_t area_offset = 0; // file offset where the data area starts
    std::int32_t used_size = 0;   // bytes handed out so far; never shrinks
    std::int32_t free_head = -1;  // data-area offset of the first free node, -1: none
};

// Size of a used block's length prefix.
constexpr int length_prefix_size(Data_area_variant variant) {
    return variant == Data_area_variant::wide ? 4 : 2;
}

} // namespace zebu

// The data-area allocator of the screen menu file and the tablet file: variable-length blocks
// in a data area at the end of the file, placed by best fit over a free list kept in the file.
//
// A used block is a length prefix L and L bytes; a free node holds its size (the whole span)
// and the data-area offset of the next free node (-1 at the end). Free nodes are never merged
// and blocks never move. Nothing is cached between calls: the allocator works on the owner's
// file and the three data-area fields of its header, and has the owner write the header when
// the free list head or the used size changes.
//
// The two variants differ in field widths:
//   wide (screen menu file):  i32 prefix, node i32 size + i32 next, split remainder >= 8,
//                             32-bit arithmetic on sizes
//   narrow (tablet file):     i16 prefix, node i16 size + i32 next, split remainder >= 6,
//                             16-bit arithmetic on sizes
#pragma once

#include "files/file_record.hpp"
#include "formats/data_area_layout.hpp"

#include <cstdint>

namespace zebu {

// The file a data area belongs to.
class Data_area_owner {
  public:
    virtual ~Data_area_owner() = default;
    virtual Data_area_variant data_area_variant() const = 0;
    virtual File_record& data_area_file() = 0;
    virtual Data_area_fields& data_area_fields() = 0;
    // Writes the owner's header with the current fields; false when the write failed.
    virtual bool write_data_area_header() = 0;
};

enum class Data_area_result {
    done,
    damaged,  // a free list that leaves the data area or loops, a block outside it
    io_failed // a read or write of the file failed (the file record tells more)
};

// Best fit for a block of request bytes (the payload and its length prefix); offset receives
// its data-area offset. The caller writes the prefix and the payload there.
Data_area_result allocate_block(Data_area_owner& owner, std::int32_t request, std::int32_t& offset);
// Gives the block at offset back (-1 does nothing; a block whose prefix is below 4 stays in
// place, its space never reused).
Data_area_result release_block(Data_area_owner& owner, std::int32_t offset);

} // namespace zebu

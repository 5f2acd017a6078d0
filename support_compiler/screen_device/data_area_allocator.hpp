// The data-area allocator of the screen menu file and the tablet file: variable-length blocks
// in a data area at the end of the file, placed by best fit over a free list kept in the file.
//
// A used block is a length prefix L and L bytes; a free node holds its size (the whole span)
// and the data-area offset of the next free node (-1 at the end). Free nodes are never merged
// and blocks never move. The allocator works on the owner's file and the three data-area
// fields of its header, and has the owner write the header when the free list head or the
// used size changes. The owner also keeps the free list in memory (Free_list): read from the
// file at the first allocation after the owner forgot it and kept in step with every write,
// so that a best fit takes a lookup by size in place of a walk over the file's list.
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
#include <map>
#include <set>
#include <utility>

namespace zebu {

// A free node as the file holds it.
struct Free_node {
    std::int32_t offset = -1; // data-area offset of the node
    std::int32_t size = 0;
    std::int32_t next = -1;
};

// The free list of a data area in memory, in list order and by size. The best fit it gives is
// the walk's: the smallest remainder of 0 to 32766 in the variant's width, the node nearest
// the head among equal ones.
class Free_list {
  public:
    // A node of the list and its neighbour towards the head.
    struct Fit {
        bool found = false;
        std::int64_t rank = 0;
        Free_node node;
        std::int32_t remainder = 0;
        std::int32_t previous = -1; // offset of the node before it, -1: it is the head
    };

    // The file's list is read again at the next allocation (the owner opened or made a file,
    // or the list on the file is one the memory copy cannot follow).
    void forget();
    bool known() const { return known_; }
    // Empties the list and marks it known; the nodes read from the head are then appended.
    void start();
    // False when the node's span (its size, at least a node's bytes) overlaps a node of the
    // list: a write to one would change the other, so the list is read from the file again.
    bool append(const Free_node& node, int node_size);
    bool push_front(const Free_node& node, int node_size);
    bool has_node_at(std::int32_t offset) const;
    Fit best_fit(std::int32_t request, Data_area_variant variant) const;
    // Takes the node of a fit out of the list; a split remainder, when given, takes its place.
    void take(const Fit& fit, const Free_node* split);

  private:
    bool add(std::int64_t rank, const Free_node& node, int node_size);

    std::map<std::int64_t, Free_node> nodes_;               // by rank: the list's order
    std::set<std::pair<std::int32_t, std::int64_t>> sizes_; // (size, rank)
    std::map<std::int32_t, std::int64_t> spans_;            // node offset -> end of its span
    std::int64_t front_rank_ = 0;
    std::int64_t back_rank_ = 0;
    bool known_ = false;
};

// The file a data area belongs to.
class Data_area_owner {
  public:
    virtual ~Data_area_owner() = default;
    virtual Data_area_variant data_area_variant() const = 0;
    virtual File_record& data_area_file() = 0;
    virtual Data_area_fields& data_area_fields() = 0;
    // The free list in memory, forgotten by the owner whenever it opens or makes a file.
    virtual Free_list& data_area_free_list() = 0;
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

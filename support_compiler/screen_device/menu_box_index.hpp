// The menu box table of the open screen menu file in memory: the group and corners of boxes 1
// to the box count, by group and corner cell, and the free slots. MENU CMD looks up the box it
// replaces or the slot it takes here in place of reading every record; the section builds the
// index at its first MENU CMD on a file and keeps it in step with every box record it writes.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

namespace zebu {

class Menu_box_index {
  public:
    using Corners = std::array<std::int16_t, 4>;

    // The index is built again at the next MENU CMD (a file opened or made).
    void forget();
    bool known() const { return known_; }
    // Empties the index and marks it known; the boxes are then set from 1 up.
    void start();
    // Box (from 1; at most one past the last) now holds group and corners.
    void set(int box, std::int16_t group, const Corners& corners);
    // The first box of the group whose corners each lie within 2 of these, 0 when none.
    int first_match(std::int16_t group, const Corners& corners) const;
    // The first box with a group of 0 or below (a free slot), 0 when none.
    int first_free() const;

  private:
    struct Box {
        std::int16_t group = 0;
        Corners corners{};
    };
    // A group and the cells of its four corners, 16 units wide: a corner within 2 of another
    // lies in its cell or in the one beside it.
    static std::uint64_t cell_key(std::int16_t group, const Corners& cells);
    void unlink(int box);

    std::vector<Box> boxes_; // box n at n - 1
    std::unordered_map<std::uint64_t, std::vector<int>> cells_;
    std::set<int> free_;
    bool known_ = false;
};

} // namespace zebu

/*
 * Finds the menu box that a definition replaces, or a slot it can take, without walking the whole
 * table. Group and corners are kept in boxes_; a box of group 1 or more is also listed in cells_
 * under its coarse position, any other in free_. Replacing a box goes through unlink, which works
 * out the old listing from what boxes_ still holds, so the three containers have to change
 * together. After start, set must fill the boxes in rising order before the lookups can be relied
 * on.
 */
#include "screen_device/menu_box_index.hpp"

#include "text/conversions.hpp"

#include <algorithm>
#include <cstdint>

namespace zebu {

namespace {

constexpr int cell_shift = 4;   // cells of 16 units
constexpr int match_within = 2; // corners that close name the same box

std::int16_t cell_of(int value) {
    return static_cast<std::int16_t>(value >> cell_shift);
}

} // namespace

void Menu_box_index::forget() {
    known_ = false;
    boxes_.clear();
    cells_.clear();
    free_.clear();
}

void Menu_box_index::start() {
    forget();
    known_ = true;
}

// Packs 16 bits of group and four 12-bit cells into 64 bits, so no two boxes in different cells
// share a key. Corners from -32768 to 32767 give cells -2048 to 2047, which just fit.
std::uint64_t Menu_box_index::cell_key(std::int16_t group, const Corners& cells) {
    std::uint64_t key = static_cast<std::uint16_t>(group);
    for (const std::int16_t cell : cells) {
        key = (key << 12) | (static_cast<std::uint16_t>(cell) & 0xFFFU); // 4096 cells a side
    }
    return key;
}

void Menu_box_index::unlink(int box) {
    const Box& old = boxes_[static_cast<std::size_t>(box - 1)];
    if (old.group <= 0) {
        free_.erase(box);
        return;
    }
    Corners cells{};
    std::transform(old.corners.begin(), old.corners.end(), cells.begin(), cell_of);
    const auto found = cells_.find(cell_key(old.group, cells));
    std::vector<int>& members = found->second;
    members.erase(std::find(members.begin(), members.end(), box));
    if (members.empty()) {
        cells_.erase(found);
    }
}

void Menu_box_index::set(int box, std::int16_t group, const Corners& corners) {
    // The old entry has to be unlinked before boxes_ is overwritten, because its key comes from
    // the old group and corners.
    if (box <= static_cast<int>(boxes_.size())) {
        unlink(box);
    } else {
        boxes_.resize(static_cast<std::size_t>(box));
    }
    boxes_[static_cast<std::size_t>(box - 1)] = {group, corners};
    if (group <= 0) {
        free_.insert(box);
        return;
    }
    Corners cells{};
    std::transform(corners.begin(), corners.end(), cells.begin(), cell_of);
    cells_[cell_key(group, cells)].push_back(box);
}

int Menu_box_index::first_match(std::int16_t group, const Corners& corners) const {
    if (group <= 0) {
        return 0; // no box of a group below 1 is looked for
    }
    // The cells a corner within 2 may lie in: its own and, near an edge, the one beside it.
    std::array<std::array<std::int16_t, 2>, 4> ranges{};
    for (std::size_t i = 0; i < corners.size(); ++i) {
        // A corner of 17 reaches from 15 to 19, cells 0 and 1; one of 24 stays in cell 1.
        // Unclamped, -32768 - 2 would give cell -2049, which wraps to the key of 2047.
        ranges[i] = {cell_of(std::max(corners[i] - match_within, INT16_MIN)),
                     cell_of(std::min(corners[i] + match_within, INT16_MAX))};
    }
    int first = 0;
    Corners cells{};
    for (cells[0] = ranges[0][0]; cells[0] <= ranges[0][1]; ++cells[0]) {
        for (cells[1] = ranges[1][0]; cells[1] <= ranges[1][1]; ++cells[1]) {
            for (cells[2] = ranges[2][0]; cells[2] <= ranges[2][1]; ++cells[2]) {
                for (cells[3] = ranges[3][0]; cells[3] <= ranges[3][1]; ++cells[3]) {
                    const auto found = cells_.find(cell_key(group, cells));
                    if (found == cells_.end()) {
                        continue;
                    }
                    for (const int box : found->second) {
                        int differs = 1;
                        differs_beyond(boxes_[static_cast<std::size_t>(box - 1)].corners, corners,
                                       match_within, differs);
                        // Cells are visited by position, not by box number, so the lowest match
                        // has to be kept.
                        if (differs == 0 && (first == 0 || box < first)) {
                            first = box;
                        }
                    }
                }
            }
        }
    }
    return first;
}

int Menu_box_index::first_free() const {
    return free_.empty() ? 0 : *free_.begin();
}

} // namespace zebu

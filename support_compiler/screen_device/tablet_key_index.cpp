/*
 * Keeps keys and text blocks linked in both directions, so a search by text never walks the whole
 * key grid. Each block entry lists its holders, and those keys are also filed under the block's
 * text or among the damaged keys. hold, drop and set_block update both sides together, and
 * first_hit reads only the filed sets. A block is described with set_block before its first hold,
 * since a new entry counts as no_text.
 */
#include "screen_device/tablet_key_index.hpp"

#include <algorithm>

namespace zebu {

void Tablet_key_index::forget() {
    known_ = false;
    blocks_.clear();
    keys_by_text_.clear();
    damaged_keys_.clear();
    block_of_key_.clear();
}

void Tablet_key_index::start() {
    forget();
    known_ = true;
}

void Tablet_key_index::file_key(std::int64_t key, const Block& block) {
    if (block.kind == Block_kind::text) {
        keys_by_text_[block.text].insert(key);
    } else if (block.kind == Block_kind::damaged) {
        damaged_keys_.insert(key);
    }
}

// The block must still carry the kind and text its keys were filed under, because the lookup
// result is used without a check.
void Tablet_key_index::unfile_key(std::int64_t key, const Block& block) {
    if (block.kind == Block_kind::text) {
        const auto found = keys_by_text_.find(block.text);
        found->second.erase(key);
        if (found->second.empty()) {
            keys_by_text_.erase(found);
        }
    } else if (block.kind == Block_kind::damaged) {
        damaged_keys_.erase(key);
    }
}

void Tablet_key_index::set_block(std::int32_t block, Block_kind kind, std::string_view text) {
    Block& entry = blocks_[block];
    // Holders come out under the old text before it is overwritten, then go back in under the new
    // one.
    for (const std::int64_t key : entry.holders) {
        unfile_key(key, entry);
    }
    entry.kind = kind;
    entry.text = text;
    for (const std::int64_t key : entry.holders) {
        file_key(key, entry);
    }
}

void Tablet_key_index::hold(std::int64_t key, std::int32_t block) {
    Block& entry = blocks_[block];
    entry.holders.insert(key);
    file_key(key, entry);
    block_of_key_[key] = block;
}

void Tablet_key_index::drop(std::int64_t key, std::int32_t block) {
    const auto found = blocks_.find(block);
    if (found == blocks_.end()) {
        return;
    }
    unfile_key(key, found->second);
    found->second.holders.erase(key);
    block_of_key_.erase(key);
    if (found->second.holders.empty()) {
        blocks_.erase(found); // given back, or replaced by a text written there later
    }
}

// Returns a copy, so a caller can drop keys from the block while walking the result.
std::set<std::int64_t> Tablet_key_index::holders(std::int32_t block) const {
    const auto found = blocks_.find(block);
    return found == blocks_.end() ? std::set<std::int64_t>{} : found->second.holders;
}

std::int64_t Tablet_key_index::first_in(const std::set<std::int64_t>& keys, const Window& window) {
    auto index = [&](int column, int row) {
        return static_cast<std::int64_t>(row - 1) * window.columns + (column - 1);
    };
    const std::int64_t last = index(window.last_column, window.last_row);
    // Keys outside the column range are jumped over, not stepped through. With 10 columns and a
    // window of columns 3 to 5, rows 2 to 4, the walk covers 12 to 34; key 17 is row 2, column 8,
    // so the search resumes at 22, row 3, column 3.
    for (auto at = keys.lower_bound(index(window.first_column, window.first_row));
         at != keys.end() && *at <= last;) {
        const int row = static_cast<int>(*at / window.columns) + 1;
        const int column = static_cast<int>(*at % window.columns) + 1;
        if (column < window.first_column) {
            at = keys.lower_bound(index(window.first_column, row));
        } else if (column > window.last_column) {
            at = keys.lower_bound(index(window.first_column, row + 1));
        } else {
            return *at;
        }
    }
    return -1;
}

Tablet_key_index::Hit Tablet_key_index::first_hit(const Window& window,
                                                  std::string_view text) const {
    std::int64_t equal = -1;
    if (const auto found = keys_by_text_.find(std::string(text)); found != keys_by_text_.end()) {
        equal = first_in(found->second, window);
    }
    const std::int64_t damaged = first_in(damaged_keys_, window);
    // Damage counts only when it comes first: damaged key 14 beats an equal text at 20, but not
    // one at 12.
    if (damaged != -1 && (equal == -1 || damaged < equal)) {
        return {Block_kind::damaged, block_of_key_.at(damaged)};
    }
    if (equal != -1) {
        return {Block_kind::text, block_of_key_.at(equal)};
    }
    return {};
}

} // namespace zebu

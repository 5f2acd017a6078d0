// The key table of the open tablet file in memory: the keys that hold each text block, the
// text of each block, and the keys by their text. TABLET CMD finds the key within the DUP
// radius that holds an equal text, and the keys of a shared group, here in place of reading
// the key table; the section builds the index at the first TABLET CMD that needs it and keeps
// it in step with every key entry and text block it writes.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zebu {

class Tablet_key_index {
  public:
    // What a key's block gives the search for an equal text: a text it may equal, none (an
    // empty text, or one longer than a command text), or damage (a block outside the data
    // area), which stops the search.
    enum class Block_kind { text, no_text, damaged };
    // The keys (column, row from 1) of the duplicate radius, on a grid of columns.
    struct Window {
        int columns = 0;
        int first_column = 0;
        int last_column = 0;
        int first_row = 0;
        int last_row = 0;
    };
    // The first key of a window, row by row, whose block holds an equal text or is damaged.
    struct Hit {
        Block_kind kind = Block_kind::no_text; // no_text: none found
        std::int32_t block = -1;
    };

    // The index is built again when next needed (a file opened).
    void forget();
    bool known() const { return known_; }
    // Empties the index and marks it known.
    void start();
    bool has_block(std::int32_t block) const { return blocks_.contains(block); }
    // What the block at an offset holds now (a new text written there, or read at the build).
    void set_block(std::int32_t block, Block_kind kind, std::string_view text);
    // A key takes or lets go of a block.
    void hold(std::int64_t key, std::int32_t block);
    void drop(std::int64_t key, std::int32_t block);
    // The keys that hold the block, in key table order.
    std::set<std::int64_t> holders(std::int32_t block) const;
    Hit first_hit(const Window& window, std::string_view text) const;

  private:
    struct Block {
        Block_kind kind = Block_kind::no_text;
        std::string text;
        std::set<std::int64_t> holders;
    };
    // The keys of those given that a window holds, the first row by row; -1 when none.
    static std::int64_t first_in(const std::set<std::int64_t>& keys, const Window& window);
    void file_key(std::int64_t key, const Block& block);
    void unfile_key(std::int64_t key, const Block& block);

    std::unordered_map<std::int32_t, Block> blocks_;
    std::unordered_map<std::string, std::set<std::int64_t>> keys_by_text_;
    std::set<std::int64_t> damaged_keys_;
    std::unordered_map<std::int64_t, std::int32_t> block_of_key_;
    bool known_ = false;
};

} // namespace zebu

// Decoders of the support files that the tests read back, written from the file layouts
// independently of the section compilers' own encoders.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zebu_test {

// Little-endian fields of file bytes.
std::int32_t i32_at(const std::string& bytes, std::size_t at);
int i16_at(const std::string& bytes, std::size_t at);

// The texts of messages 1 to the highest number, or nothing when an entry points outside the
// text area the header gives.
std::optional<std::vector<std::string>> decode_messages(const std::string& file);
// The commands of a vocabulary file in tree order ("index path"), or nothing when a link
// leaves the records the header counts.
std::optional<std::vector<std::string>> decode_commands(const std::string& file);

// A screen menu file, read back from its header and tables.
struct Menu_record {
    int group = -1;
    std::array<int, 4> words{};       // image header words, or x1 y1 x2 y2
    std::int32_t block = -1;          // data-area offset, -1: none
    std::optional<std::string> bytes; // the block's text or image bytes
};
struct Menu_file {
    int max_image = 0;
    int max_menu = 0;
    std::int32_t data_area = 0;
    std::int32_t used_size = 0;
    std::vector<int> active;
    std::vector<std::array<int, 9>> alpha;    // the nine words of each alpha record
    std::vector<std::array<int, 7>> graphics; // the seven words of each graphics record
    std::map<int, Menu_record> groups;        // group records that are not empty
    std::vector<Menu_record> boxes;           // records 1 to the box count
    std::vector<std::pair<std::int32_t, std::int32_t>> free_list; // offset, size from the head
};
// Nothing when the version word is not 500, a table lies outside the file, a block outside the
// used data area or the file, or the free list loops or leaves the data area.
std::optional<Menu_file> decode_menu(const std::string& file);
// One line for each window, group, box and the active list, blocks by their contents: what a
// menu file shows, whatever the allocation.
std::vector<std::string> menu_contents(const Menu_file& menu);

// The number of leading items of the reference that the decoded list holds, when it is
// exactly such a beginning (the rest given as filler); -1 otherwise.
int complete_prefix(const std::vector<std::string>& decoded,
                    const std::vector<std::string>& reference, const std::string& filler,
                    bool fixed_size);

} // namespace zebu_test

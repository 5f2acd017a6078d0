// Decoders of the support files that the tests read back, written from the file layouts
// independently of the section compilers' own encoders.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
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

// A tablet file: the header, every key entry (row by row) and the text of every key that has
// one, keyed by (column, row).
struct Tablet_file {
    std::array<float, 10> reals{}; // tablet area, screen area, key width and height
    std::int32_t area_offset = 0;
    std::int32_t used_size = 0;
    std::int32_t key_table_offset = 0;
    int columns = 0;
    int rows = 0;
    std::int32_t free_head = 0;
    std::vector<std::int32_t> entries;
    std::map<std::pair<int, int>, std::string> texts;
    std::vector<std::pair<std::int32_t, int>> free_nodes; // offset, size, from the head
};
// Nothing when the header, the key table or a text block lies outside the file or the used
// data area (which may reach past the end of the file where nothing was written yet), when the free
// list leaves the data area or loops, or when a free node overlaps a text that a key holds.
std::optional<Tablet_file> decode_tablet(const std::string& file);

// A text font file: the vector words of each character code 32 to 255 (x byte, y byte) up to
// and including its end word, and its width.
struct Font_file {
    int vector_bytes = 0;
    std::array<int, 224> starts{};
    std::array<int, 224> widths{};
    std::array<std::vector<std::pair<int, int>>, 224> glyphs;
};
// Nothing when the mark is not 100, the tables lie outside the file, or a glyph leaves the
// vector data before its end word.
std::optional<Font_file> decode_font(const std::string& file);
// The words of a modifier file, index number by index number in ascending order, one item a
// word: "index name type on value attributes" with the name's trailing blanks removed, the
// value in fixed point with 6 decimals, or for a text type its text in double quotes. Nothing
// when the mark is not 500, or an entry, a block or a text slot leaves the file or the block.
std::optional<std::vector<std::string>> decode_modifiers(const std::string& file);

// The entries of a help file reachable from its chains, in the order of their offsets, one
// item an entry: "HELP h [r ...]", "VNP c help h", "MODIFIERS m help h rule r [p ...] under
// VNP c" or "GETDATA d help h under MODIFIERS m of VNP c", then ": " and its text block with
// each CR shown as "|". Nothing when the mark is not 100, a chain loops or leaves the index
// area, or a text block leaves the file or does not end in byte 26.
std::optional<std::vector<std::string>> decode_help(const std::string& file);

// A macro: the first string and its replacement.
using Macro = std::pair<std::string, std::string>;
// The sets 1 to 10 of a key macro file (an empty list for a set whose table entry is 0), or
// nothing when the header or a set leaves the data area.
std::optional<std::vector<std::vector<Macro>>> decode_key_macros(const std::string& file);
// The macros of a string macro file up to its end byte (or the end of the file), or nothing
// when a record runs past the end of the file or holds more than 159 bytes.
std::optional<std::vector<Macro>> decode_string_macros(const std::string& file);

// A configuration or device interface file: version and items ("number text"), read up to
// the end mark (or the end of the file); nothing when an item runs past the end.
struct Item_file {
    int version = 0;
    std::vector<std::string> items;
    bool end_mark = false; // the items end with the end mark -1
};
std::optional<Item_file> decode_items(const std::string& file);

// The words of a GCP file as "value word" (the word with its 8 characters), or nothing when
// the size is not 2 + 10n.
std::optional<std::vector<std::string>> decode_gcp(const std::string& file);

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

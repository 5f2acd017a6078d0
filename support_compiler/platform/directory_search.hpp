// What the directory searches of both platforms share: the found-file record, the DOS error
// codes, the case-blind pattern match, the order of the matches and the hand-out of the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zebu {

// DOS error codes of the directory search.
constexpr int search_file_not_found = 2;
constexpr int search_path_not_found = 3;
constexpr int search_no_more_files = 18;

// DOS attribute bits of a found file.
constexpr std::uint8_t attribute_read_only = 0x01;
constexpr std::uint8_t attribute_archive = 0x20;

// One file found by the directory search.
struct Found_file {
    std::string name;       // last path component only
    std::uint16_t time = 0; // DOS packed time
    std::uint16_t date = 0; // DOS packed date
    std::int32_t size = 0;
    std::uint8_t attributes = 0;
};

// A search in progress: the matches in ascending order, taken when the search starts.
struct Directory_search {
    std::vector<Found_file> matches;
    std::size_t next = 0;
};

// Case-blind match of a name against a pattern with "*" and "?"; a pattern ending in ".*"
// also matches a name without a point (so "*.*" matches every name).
bool matches_pattern(std::string_view pattern, std::string_view name);
bool has_wildcard(std::string_view text);
// Names equal but for letter case (ASCII letters, as DOS folds them).
bool equal_case_blind(std::string_view a, std::string_view b);
// Ascending order of names, case-blind, ties broken by the bytes.
bool name_before(std::string_view a, std::string_view b);
// Names starting with a point are hidden; a search for normal files skips them.
inline bool hidden_name(std::string_view name) {
    return !name.empty() && name[0] == '.';
}
// Sorts the matches into ascending name order (case-blind, ties broken by the bytes) and
// starts the hand-out at the first.
void order_matches(Directory_search& search);
// The next match into found: 0, or 18 when none is left.
int take_next_match(Directory_search& search, Found_file& found);

} // namespace zebu

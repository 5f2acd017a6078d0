// The section table: the words after BEGIN and the section compilers they start.
#pragma once

#include "skeleton/section_entry.hpp"

#include <span>
#include <string_view>

namespace zebu {

struct Section_table_entry {
    std::string_view word;
    Section_entry compile; // runs the section, from the line after BEGIN
};

using Section_table = std::span<const Section_table_entry>;

// The section words in the order BEGIN tests them.
Section_table section_table();

} // namespace zebu

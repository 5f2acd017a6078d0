// Reading a modifier file through its layout (modifier_layout.hpp), for the MOD section's DUMP
// and the HELP section's check of modifier words. Every read goes through a file record at an
// absolute position; nothing here prints.
#pragma once

#include "files/file_record.hpp"
#include "formats/modifier_layout.hpp"

#include <string_view>

namespace zebu::modifier_file {

// Texts of the reports about a modifier file, followed by its name.
constexpr std::string_view old_version_file = "Old version modifier file: ";
constexpr std::string_view damaged_file = "damaged modifier file ";

enum class Read_status {
    ok,
    failed,  // a read failed or fell short of the file's end
    damaged, // a count or size that no modifier file holds
};

// The format and M.
Read_status read_header(File_record& record, modifier_layout::Header& header);
// The index table entry of index number (1 to M); a count outside -1 to 100 is damage.
Read_status read_entry(File_record& record, const modifier_layout::Header& header, int index,
                       modifier_layout::Index_entry& entry);

// The names of an index number's words, in word order.
struct Names {
    int count = 0;
    std::array<modifier_layout::Name, modifier_layout::max_words> names{};
};
// An entry without words gives no names.
Read_status read_names(File_record& record, const modifier_layout::Index_entry& entry,
                       Names& names);
// The whole word block of an entry (the older format: names and type codes only, no text
// area); an entry without words gives an empty block.
Read_status read_block(File_record& record, const modifier_layout::Header& header,
                       const modifier_layout::Index_entry& entry, modifier_layout::Block& block);

} // namespace zebu::modifier_file

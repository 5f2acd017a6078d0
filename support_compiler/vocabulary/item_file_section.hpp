// What the CONFIG and DDIF sections share: a file of numbered text items (item_file_layout),
// built from every line that starts with a positive number, and dumped back as such lines.
#pragma once

#include "skeleton/section_skeleton.hpp"

#include <cstdint>
#include <string_view>

namespace zebu {

// The file is opened by the first item line (rebuilt: an existing one is deleted) or by DUMP
// (an existing file, nothing written); FILE closes it and names the file for what follows.
class Item_file_section : public Section_compiler {
  public:
    using Section_compiler::Section_compiler;

    // An item line: "number text".
    Command_result content_command(Compiler_state& state, Section_line& line) override;
    Command_result file_command(Compiler_state& state, Section_line& line) override;
    Command_result dump_command(Compiler_state& state, Section_line& line) override;
    Command_result start_new_file(Compiler_state&) override { return Command_result::next_line; }
    Command_result start_existing_file(Compiler_state&) override {
        return Command_result::next_line;
    }
    // The end mark at the current position.
    void write_final_header(Compiler_state& state) override;

  protected:
    // The file's name before any FILE line; false when it is too long for a file name.
    virtual bool default_name(File_name& name) = 0;
    // Whether FILE's name gets its extension replaced (true) or only added when missing.
    virtual bool force_extension() const = 0;
    virtual void write_dump_heading(File_record& dump, std::int16_t version) = 0;
    virtual void write_dump_ending(File_record& dump) = 0;
    // Columns of the item number in a dump (a wider number fills them with asterisks).
    virtual int number_width() const = 0;
    // The message for a file whose records do not hold together, before the name.
    virtual std::string_view damaged_file_text() const = 0;
    // What an item is called in a dump's error ("configuration item").
    virtual std::string_view item_text() const = 0;

  private:
    enum class Opened { for_items, for_dump };

    // The name for the file to open; false when it is too long (file_name_too_long).
    bool name_for_next_file();
    Command_result open_for_items(Compiler_state& state);
    Command_result open_for_dump(Compiler_state& state);
    // Writes the items from the start of the file on; false after a reported error (an item
    // that no item line gives back is reported and written as it is, and the items go on).
    bool dump_items(Compiler_state& state, File_record& dump);

    File_name next_name_; // the file that the next item line or DUMP opens
    bool named_ = false;  // next_name_ is set (by FILE, or from the default)
    Opened opened_ = Opened::for_items;
    std::int64_t position_ = 0; // where the next item or the end mark goes
    bool file_started_ = false; // the file holds its version: an end mark may go at position_
};

} // namespace zebu

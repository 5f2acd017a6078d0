// The user-visible texts that more than one part of ZEBU writes, spelt once. A text that names
// a file or a word ends with the blank that separates it from the name.
#pragma once

#include <string_view>

namespace zebu::messages {

constexpr std::string_view error_opening_file = "error opening file ";
constexpr std::string_view error_reading_file = "error reading file ";
constexpr std::string_view error_writing_file = "error writing file ";
constexpr std::string_view can_not_find_file = "Can not find file ";
constexpr std::string_view file_too_short = "file too short for its header ";
constexpr std::string_view no_support_file_open = "no support file open for ";
constexpr std::string_view would_replace_support_file = "output would replace the support file ";
constexpr std::string_view would_replace_definition_file =
    "output would replace the definition file ";
// The open of a support file (journaled_file.hpp).
constexpr std::string_view waiting_for_file = "waiting for another run to finish with ";
constexpr std::string_view rolled_back_file = "rolled back what a stopped run left unfinished in ";
constexpr std::string_view foreign_journal = "not this file's journal, left alone: ";
// After the name in the message of a failed open that refused the file (Open_refusal).
constexpr std::string_view not_regular_file = " (not a regular file)";
constexpr std::string_view unfinished_file = " (being changed or left unfinished by another run)";
constexpr std::string_view file_name_expected = "file name expected";
constexpr std::string_view program_terminated = "Stop - Program terminated.";
constexpr std::string_view unknown_command = "Unknown command ";
constexpr std::string_view at_line_number = " at line number";
constexpr std::string_view word_expected = " word expected";

// Over-long input, reported with the line number.
constexpr std::string_view line_too_long = "line too long";
constexpr std::string_view word_too_long = "word too long";
constexpr std::string_view text_too_long = "text too long";
constexpr std::string_view file_name_too_long = "file name too long";

} // namespace zebu::messages

// The command tail as DOS gave it: the text after the program name, as typed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zebu {

// A tail built from a program's arguments, for systems that pass a list (POSIX, tests): the
// arguments joined with single blanks; an argument holding a blank, comma or tab is put in
// quotes so that the tokenizer gives it back whole.
std::vector<std::uint8_t> join_command_tail(const std::vector<std::string>& arguments);

// The tail of a Windows command line: what follows the program name and the blanks and tabs
// after it. The program name is, by the Windows rules, a quoted text up to its closing quote,
// otherwise everything up to the first blank or tab.
std::wstring_view command_line_tail(std::wstring_view command_line);

} // namespace zebu

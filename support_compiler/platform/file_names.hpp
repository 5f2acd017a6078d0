// File names as ZEBU handles them and the name operations of the platform: a name is a byte
// text that the platform receives up to its first NUL.
#pragma once

#include "platform/bytes.hpp"
#include "platform/platform.hpp"

#include <cstdint>
#include <vector>

namespace zebu {

// True when the file was deleted.
bool delete_file(Platform& platform, Bytes name);
bool file_exists(Platform& platform, Bytes name);
void file_size(Platform& platform, Bytes name, std::int32_t& size);

// Directory search: first starts a search for the pattern in name, otherwise the last one on
// the same search block goes on. Returns 0 and puts the found name into name, blank-padded to
// 12 characters (a longer name is given whole; name_length tells how many bytes were written);
// otherwise returns the DOS error code. A found name that does not fit the buffer gives the
// code 206 (and the search can be continued).
constexpr int search_name_too_long = 206;
int find_file(Platform& platform, Directory_search& search, Byte_buffer name, int& name_length,
              bool first);

// The whole command tail (never cut).
void get_command_tail(Platform& platform, std::vector<std::uint8_t>& tail);

// Adds ".extension" when the last path component has no point (with force: replaces what
// follows the point), then terminate_name. Returns false, leaving the name unchanged, when the
// buffer has no room for the result.
bool add_default_extension(Byte_buffer name, int& length, Bytes extension, bool force);
// Removes trailing blanks and control characters and appends a NUL that the length counts.
// Returns false, leaving the name unchanged, when the buffer has no room for the NUL.
bool terminate_name(Byte_buffer name, int& length);

// The name without its NUL and what follows it.
Bytes name_text(Bytes name);
// Two names of one file as DOS sees them: equal but for letter case.
bool same_file_name(Bytes a, Bytes b);

} // namespace zebu

// The rule that derives every file name kelv opens from a base name and an extension.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelv {

inline constexpr std::size_t max_file_name_length = 80;

// Where the extension of `name` starts: at the first point of its last path component (after
// the last "/", on Windows also "\\"), or at its end when that component holds no point. Points in
// folder names
// (`d.x/J`, `./MILL`) do not count.
std::size_t extension_start(std::string_view name);

// The base name with everything from the first point of its last path component replaced by
// `extension` (which starts with its point), or with `extension` appended when that component
// has no point. False, with `result` untouched, when the result would be longer than 80
// characters.
bool make_file_name(std::string_view base, std::string_view extension, std::string& result);

} // namespace kelv

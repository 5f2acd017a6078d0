// The rule that derives every file name kelv opens from a base name and an extension.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelv {

inline constexpr std::size_t max_file_name_length = 80;

// The base name with everything from its first point replaced by `extension` (which starts
// with its point), or with `extension` appended when the base has no point. False, with
// `result` untouched, when the result would be longer than 80 characters.
bool make_file_name(std::string_view base, std::string_view extension, std::string& result);

} // namespace kelv

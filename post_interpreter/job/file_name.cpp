/*
 * Splits a path at the first point of its last component and builds names with another extension
 * on that split.
 */
#include "job/file_name.hpp"

#include "platform/platform.hpp"

namespace kelv {

std::size_t extension_start(std::string_view name) {
    const std::size_t folder_end = name.find_last_of(folder_separators);
    const std::size_t file_start = folder_end == std::string_view::npos ? 0 : folder_end + 1;
    const std::size_t point = name.find('.', file_start);
    return point == std::string_view::npos ? name.size() : point;
}

bool make_file_name(std::string_view base, std::string_view extension, std::string& result) {
    // With ".nc2", the base "d.x/P.a.b" gives the stem "d.x/P" and the result "d.x/P.nc2".
    const std::string_view stem = base.substr(0, extension_start(base));
    if (stem.size() + extension.size() > max_file_name_length) {
        return false;
    }
    result.assign(stem);
    result.append(extension);
    return true;
}

} // namespace kelv

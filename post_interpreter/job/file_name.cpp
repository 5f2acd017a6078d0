#include "job/file_name.hpp"

namespace kelv {

bool make_file_name(std::string_view base, std::string_view extension, std::string& result) {
    const std::string_view stem = base.substr(0, base.find('.'));
    if (stem.size() + extension.size() > max_file_name_length) {
        return false;
    }
    result.assign(stem);
    result.append(extension);
    return true;
}

} // namespace kelv

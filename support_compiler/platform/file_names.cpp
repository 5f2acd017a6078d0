#include "platform/file_names.hpp"

#include <algorithm>
#include <cstring>

namespace zebu {

namespace {

std::string_view platform_name(Bytes name) {
    return chars_of(name_text(name));
}

bool is_separator(std::uint8_t c) {
    return c == '\\' || c == '/';
}

} // namespace

Bytes name_text(Bytes name) {
    const auto nul = std::find(name.begin(), name.end(), std::uint8_t{0});
    return name.first(static_cast<std::size_t>(nul - name.begin()));
}

bool same_file_name(Bytes a, Bytes b) {
    const Bytes x = name_text(a);
    const Bytes y = name_text(b);
    auto upper = [](std::uint8_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                      [&](std::uint8_t p, std::uint8_t q) { return upper(p) == upper(q); });
}

bool delete_file(Platform& platform, Bytes name) {
    return platform.remove(platform_name(name));
}

bool file_exists(Platform& platform, Bytes name) {
    const std::string_view path = platform_name(name);
    return !path.empty() && platform.exists(path);
}

void file_size(Platform& platform, Bytes name, std::int32_t& size) {
    Directory_search search;
    Found_file found;
    size = 0;
    if (platform.find_first(platform_name(name), search, found) == 0) {
        size = found.size;
    }
}

int find_file(Platform& platform, Directory_search& search, Byte_buffer name, int& name_length,
              bool first) {
    Found_file found;
    const int code = first ? platform.find_first(platform_name(name), search, found)
                           : platform.find_next(search, found);
    if (code != 0) {
        return code;
    }
    const std::size_t width = std::max<std::size_t>(12, found.name.size());
    if (width > name.size()) {
        return search_name_too_long;
    }
    std::fill(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(width), std::uint8_t{' '});
    std::memcpy(name.data(), found.name.data(), found.name.size());
    name_length = static_cast<int>(width);
    return 0;
}

void get_command_tail(Platform& platform, std::vector<std::uint8_t>& tail) {
    tail = platform.command_tail();
}

bool add_default_extension(Byte_buffer name, int& length, Bytes extension, bool force) {
    if (length <= 0) {
        return true;
    }
    int last_start = 0; // index of the first character of the last path component
    for (int i = length - 1; i >= 0; --i) {
        if (is_separator(name[static_cast<std::size_t>(i)])) {
            last_start = i + 1;
            break;
        }
    }
    int point = -1;
    for (int i = last_start; i < length; ++i) {
        if (name[static_cast<std::size_t>(i)] == '.') {
            point = i;
            break;
        }
    }
    if (point >= 0 && !force) {
        return terminate_name(name, length);
    }
    int new_length = length;
    if (point >= 0) {
        new_length = point; // cut before the point; it is written again below
    } else if (name[static_cast<std::size_t>(length - 1)] < 32) {
        --new_length;
        if (new_length == 0) {
            length = 0;
            return true;
        }
    }
    int extension_length = 0;
    while (extension_length < 3 && static_cast<std::size_t>(extension_length) < extension.size() &&
           extension[static_cast<std::size_t>(extension_length)] != ' ') {
        ++extension_length;
    }
    // Room for the point, the extension and the NUL.
    if (static_cast<std::size_t>(new_length + 1 + extension_length + 1) > name.size()) {
        return false;
    }
    name[static_cast<std::size_t>(new_length)] = '.';
    std::memcpy(name.data() + new_length + 1, extension.data(),
                static_cast<std::size_t>(extension_length));
    length = new_length + 1 + extension_length;
    return terminate_name(name, length);
}

bool terminate_name(Byte_buffer name, int& length) {
    if (length <= 0) {
        if (name.empty()) {
            return false;
        }
        name[0] = 0;
        return true;
    }
    if (name[static_cast<std::size_t>(length - 1)] == 0) {
        return true;
    }
    int kept = length;
    while (kept > 0 && name[static_cast<std::size_t>(kept - 1)] <= 32) {
        --kept;
    }
    if (static_cast<std::size_t>(kept) >= name.size()) {
        return false;
    }
    name[static_cast<std::size_t>(kept)] = 0;
    length = kept + 1;
    return true;
}

} // namespace zebu

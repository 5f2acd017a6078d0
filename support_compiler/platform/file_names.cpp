#include "platform/file_names.hpp"

#include <algorithm>

namespace zebu {

namespace {

bool is_separator(std::uint8_t c) {
    return c == '\\' || c == '/';
}

} // namespace

bool same_file_name(const File_name& a, const File_name& b) {
    auto upper = [](std::uint8_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    const Bytes x = a.view();
    const Bytes y = b.view();
    return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                      [&](std::uint8_t p, std::uint8_t q) { return upper(p) == upper(q); });
}

bool delete_file(Platform& platform, const File_name& name) {
    return platform.remove(name.text());
}

bool file_exists(Platform& platform, const File_name& name) {
    return !name.empty() && platform.exists(name.text());
}

void file_size(Platform& platform, const File_name& name, std::int32_t& size) {
    Directory_search search;
    Found_file found;
    size = 0;
    if (platform.find_first(name.text(), search, found) == 0) {
        size = found.size;
    }
}

int find_file(Platform& platform, Directory_search& search, File_name& name, bool first) {
    Found_file found;
    const int code =
        first ? platform.find_first(name.text(), search, found) : platform.find_next(search, found);
    if (code != 0) {
        return code;
    }
    return name.assign(text_of(found.name)) ? 0 : search_name_too_long;
}

void get_command_tail(Platform& platform, std::vector<std::uint8_t>& tail) {
    tail = platform.command_tail();
}

bool add_default_extension(File_name& name, Bytes extension, bool force) {
    const Bytes text = name.view();
    const int length = name.length();
    if (length == 0) {
        return true;
    }
    int last_start = 0; // index of the first character of the last path component
    for (int i = length - 1; i >= 0; --i) {
        if (is_separator(text[static_cast<std::size_t>(i)])) {
            last_start = i + 1;
            break;
        }
    }
    int point = -1;
    for (int i = last_start; i < length; ++i) {
        if (text[static_cast<std::size_t>(i)] == '.') {
            point = i;
            break;
        }
    }
    if (point >= 0 && !force) {
        trim_name(name);
        return true;
    }
    int new_length = length;
    if (point >= 0) {
        new_length = point; // cut before the point; it is written again below
    } else if (text[static_cast<std::size_t>(length - 1)] < 32) {
        --new_length;
        if (new_length == 0) {
            name.cut(0);
            return true;
        }
    }
    std::size_t extension_length = 0;
    while (extension_length < 3 && extension_length < extension.size() &&
           extension[extension_length] != ' ') {
        ++extension_length;
    }
    if (static_cast<std::size_t>(new_length) + 1 + extension_length >
        static_cast<std::size_t>(File_name::capacity)) {
        return false;
    }
    name.cut(new_length);
    name.append(text_of("."));
    name.append(extension.first(extension_length));
    trim_name(name);
    return true;
}

void trim_name(File_name& name) {
    const Bytes text = name.view();
    std::size_t kept = text.size();
    // A name that ends in a NUL is taken as it stands up to its first NUL.
    if (kept > 0 && text[kept - 1] != 0) {
        while (kept > 0 && text[kept - 1] <= ' ') {
            --kept;
        }
    }
    const auto nul =
        std::find(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(kept), std::uint8_t{0});
    name.cut(static_cast<int>(nul - text.begin()));
}

} // namespace zebu

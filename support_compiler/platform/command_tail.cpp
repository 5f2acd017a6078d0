#include "platform/command_tail.hpp"

#include <algorithm>

namespace zebu {

std::vector<std::uint8_t> join_command_tail(const std::vector<std::string>& arguments) {
    std::vector<std::uint8_t> tail;
    for (const std::string& argument : arguments) {
        if (argument.find_first_not_of(" \t") == std::string::npos) {
            continue; // names nothing; an empty quoted word would read as the end of the tail
        }
        if (!tail.empty()) {
            tail.push_back(' ');
        }
        const bool needs_quotes = argument.find_first_of(" ,\t") != std::string::npos;
        // Double quotes, unless the argument holds one and no apostrophe.
        const char quote =
            (argument.find('"') != std::string::npos && argument.find('\'') == std::string::npos)
                ? '\''
                : '"';
        if (needs_quotes) {
            tail.push_back(static_cast<std::uint8_t>(quote));
        }
        tail.insert(tail.end(), argument.begin(), argument.end());
        if (needs_quotes) {
            tail.push_back(static_cast<std::uint8_t>(quote));
        }
    }
    return tail;
}

std::wstring_view command_line_tail(std::wstring_view command_line) {
    std::size_t at = 0;
    if (!command_line.empty() && command_line[0] == L'"') {
        const std::size_t close = command_line.find(L'"', 1);
        at = close == std::wstring_view::npos ? command_line.size() : close + 1;
    } else {
        at = std::min(command_line.find_first_of(L" \t"), command_line.size());
    }
    while (at < command_line.size() && (command_line[at] == L' ' || command_line[at] == L'\t')) {
        ++at;
    }
    return command_line.substr(at);
}

} // namespace zebu

#include "support_file_decoders.hpp"

namespace zebu_test {

std::int32_t i32_at(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return static_cast<std::int32_t>(value);
}

int i16_at(const std::string& bytes, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) |
                                     (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// The texts of messages 1 to the highest number, or nothing when an entry points outside the
// text area the header gives.
std::optional<std::vector<std::string>> decode_messages(const std::string& file) {
    if (file.size() < 14) {
        return std::nullopt;
    }
    const std::int64_t text_start = i32_at(file, 0);
    const std::int64_t text_size = i32_at(file, 4);
    const std::int64_t index_start = i32_at(file, 8);
    const int highest = i16_at(file, 12);
    if (text_start + text_size > static_cast<std::int64_t>(file.size()) ||
        index_start + 4 * highest > text_start) {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    for (int n = 1; n <= highest; ++n) {
        const std::int64_t entry =
            i32_at(file, static_cast<std::size_t>(index_start + 4 * (n - 1)));
        if (entry < 0 || entry + 2 > text_size) {
            return std::nullopt;
        }
        const int length = i16_at(file, static_cast<std::size_t>(text_start + entry));
        if (entry + 2 + length > text_size) {
            return std::nullopt;
        }
        texts.push_back(file.substr(static_cast<std::size_t>(text_start + entry + 2),
                                    static_cast<std::size_t>(length)));
    }
    return texts;
}

// The commands of a vocabulary file in tree order ("index path"), or nothing when a link
// leaves the records the header counts.
std::optional<std::vector<std::string>> decode_commands(const std::string& file) {
    if (file.size() < 16 || file.size() % 16 != 0) {
        return std::nullopt;
    }
    const int next_free = i16_at(file, 10);
    const int records = static_cast<int>(file.size() / 16);
    if (next_free < 2 || next_free - 1 > records) {
        return std::nullopt;
    }
    std::vector<std::string> commands;
    bool valid = true;
    auto walk = [&](auto& self, int record, const std::string& path, int depth) -> void {
        for (; record != 0 && valid;
             record = i16_at(file, static_cast<std::size_t>(record - 1) * 16 + 12)) {
            if (record < 2 || record >= next_free || depth > 20 || commands.size() > 100) {
                valid = false;
                return;
            }
            const std::size_t at = static_cast<std::size_t>(record - 1) * 16;
            std::string word = file.substr(at, 10);
            word.erase(word.find_last_not_of(' ') + 1);
            const std::string command = path + (path.empty() ? "" : " ") + word;
            commands.push_back(std::to_string(i16_at(file, at + 10)) + " " + command);
            self(self, i16_at(file, at + 14), command, depth + 1);
        }
    };
    walk(walk, i16_at(file, 14), "", 0);
    if (!valid) {
        return std::nullopt;
    }
    return commands;
}

// The number of leading items of the reference that the decoded list holds, when it is
// exactly such a beginning (the rest given as filler); -1 otherwise.
int complete_prefix(const std::vector<std::string>& decoded,
                    const std::vector<std::string>& reference, const std::string& filler,
                    bool fixed_size) {
    if (fixed_size && decoded.size() != reference.size()) {
        return -1;
    }
    std::size_t k = 0;
    while (k < decoded.size() && k < reference.size() && decoded[k] == reference[k]) {
        ++k;
    }
    for (std::size_t i = k; i < decoded.size(); ++i) {
        if (decoded[i] != filler) {
            return -1;
        }
    }
    return static_cast<int>(k);
}

} // namespace zebu_test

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

namespace {

// The block at a data-area offset: an i32 length and the bytes, inside the used area.
std::optional<std::string> menu_block(const std::string& file, std::int64_t data_area,
                                      std::int64_t used, std::int32_t offset) {
    if (offset < 0 || offset + 4 > used || data_area + offset + 4 > std::int64_t(file.size())) {
        return std::nullopt;
    }
    const std::int64_t length = i32_at(file, static_cast<std::size_t>(data_area + offset));
    if (length < 0 || offset + 4 + length > used ||
        data_area + offset + 4 + length > std::int64_t(file.size())) {
        return std::nullopt;
    }
    return file.substr(static_cast<std::size_t>(data_area + offset + 4),
                       static_cast<std::size_t>(length));
}

} // namespace

std::optional<Menu_file> decode_menu(const std::string& file) {
    if (file.size() < 252 || i16_at(file, 0) != 500) {
        return std::nullopt;
    }
    Menu_file menu;
    const std::int64_t size = static_cast<std::int64_t>(file.size());
    const std::int64_t group_table = i32_at(file, 2);
    menu.max_image = i16_at(file, 6);
    const std::int64_t box_table = i32_at(file, 8);
    menu.max_menu = i16_at(file, 12);
    const int active_count = i16_at(file, 14);
    menu.data_area = i32_at(file, 118);
    menu.used_size = i32_at(file, 122);
    const std::int32_t free_head = i32_at(file, 126);
    const int box_count = i16_at(file, 134);
    const std::int64_t alpha_table = i32_at(file, 136);
    const std::int64_t graphics_table = i32_at(file, 140);
    auto inside = [&](std::int64_t start, std::int64_t bytes) {
        return start >= 252 && bytes >= 0 && start + bytes <= size;
    };
    if (!inside(alpha_table, 20 * 18) || !inside(graphics_table, 5 * 14) ||
        !inside(group_table, 16 * std::int64_t(menu.max_image)) ||
        !inside(box_table, 16 * std::int64_t(menu.max_menu)) || active_count < 0 ||
        active_count > 50 || box_count < 0 || box_count > menu.max_menu || menu.data_area > size ||
        menu.used_size < 0) {
        return std::nullopt;
    }
    for (int i = 0; i < active_count; ++i) {
        menu.active.push_back(i16_at(file, 16 + 2 * static_cast<std::size_t>(i)));
    }
    for (int n = 0; n < 20; ++n) {
        std::array<int, 9> words{};
        for (std::size_t w = 0; w < 9; ++w) {
            words[w] = i16_at(file, static_cast<std::size_t>(alpha_table + 18 * n) + 2 * w);
        }
        menu.alpha.push_back(words);
    }
    for (int n = 0; n < 5; ++n) {
        std::array<int, 7> words{};
        for (std::size_t w = 0; w < 7; ++w) {
            words[w] = i16_at(file, static_cast<std::size_t>(graphics_table + 14 * n) + 2 * w);
        }
        menu.graphics.push_back(words);
    }
    auto record_at = [&](std::int64_t at) -> std::optional<Menu_record> {
        Menu_record record;
        const std::size_t p = static_cast<std::size_t>(at);
        record.group = i16_at(file, p);
        for (std::size_t w = 0; w < 4; ++w) {
            record.words[w] = i16_at(file, p + 2 + 2 * w);
        }
        record.block = i32_at(file, p + 10);
        if (record.block != -1) {
            record.bytes = menu_block(file, menu.data_area, menu.used_size, record.block);
            if (!record.bytes.has_value()) {
                return std::nullopt;
            }
        }
        return record;
    };
    for (int g = 1; g <= menu.max_image; ++g) {
        const auto record = record_at(group_table + 16 * std::int64_t(g - 1));
        if (!record.has_value()) {
            return std::nullopt;
        }
        if (record->group != -1 || record->block != -1) {
            menu.groups[g] = *record;
        }
    }
    for (int b = 1; b <= box_count; ++b) {
        const auto record = record_at(box_table + 16 * std::int64_t(b - 1));
        if (!record.has_value()) {
            return std::nullopt;
        }
        menu.boxes.push_back(*record);
    }
    for (std::int32_t node = free_head; node != -1;) {
        if (node < 0 || node + 8 > menu.used_size || menu.free_list.size() > 10000 ||
            menu.data_area + node + 8 > size) {
            return std::nullopt;
        }
        const std::size_t p = static_cast<std::size_t>(menu.data_area + node);
        menu.free_list.emplace_back(node, i32_at(file, p));
        node = i32_at(file, p + 4);
    }
    return menu;
}

std::vector<std::string> menu_contents(const Menu_file& menu) {
    std::vector<std::string> lines;
    auto words = [](const auto& values) {
        std::string text;
        for (const int value : values) {
            text += " " + std::to_string(value);
        }
        return text;
    };
    std::string active = "active";
    for (const int group : menu.active) {
        active += " " + std::to_string(group);
    }
    lines.push_back(active);
    for (std::size_t n = 0; n < menu.alpha.size(); ++n) {
        lines.push_back("alpha " + std::to_string(n + 1) + words(menu.alpha[n]));
    }
    for (std::size_t n = 0; n < menu.graphics.size(); ++n) {
        lines.push_back("graphics " + std::to_string(n + 1) + words(menu.graphics[n]));
    }
    auto record_line = [&](const std::string& kind, const Menu_record& record) {
        return kind + " " + std::to_string(record.group) + words(record.words) + " : " +
               (record.bytes.has_value() ? "'" + *record.bytes + "'" : "none");
    };
    for (const auto& [number, record] : menu.groups) {
        lines.push_back(record_line("group " + std::to_string(number), record));
    }
    for (std::size_t b = 0; b < menu.boxes.size(); ++b) {
        lines.push_back(record_line("box " + std::to_string(b + 1), menu.boxes[b]));
    }
    return lines;
}

} // namespace zebu_test

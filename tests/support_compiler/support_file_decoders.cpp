/*
 * Turns compiled support files back into plain values and text lines that tests can compare. The
 * decoders read numbers with i32_at and i16_at, which do no bounds checks of their own, so callers
 * have to compare offsets with the file size. They answer std::nullopt when a file breaks a rule
 * of its layout, and otherwise return what they collected. Formats with linked entries also need a
 * guard against chains that run in a circle. A decoded menu can go on to menu_contents, which
 * turns it into lines without file offsets.
 */
#include "support_file_decoders.hpp"

#include "test_support.hpp"

#include <string_view>

#include <array>
#include <bit>
#include <cstdio>
#include <map>
#include <set>

namespace zebu_test {

// Reads four bytes, lowest first: 04 01 00 00 gives 260. The cast to unsigned char keeps a byte
// such as FF from being sign-extended over the other bytes. FF FF FF FF gives -1, which several
// formats use for "no entry".
std::int32_t i32_at(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return static_cast<std::int32_t>(value);
}

// The cast to 16 bits brings back the sign: FF FF is 65535 before it and -1 after it. Stored
// values from 32768 up therefore come out negative.
int i16_at(const std::string& bytes, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) |
                                     (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// The texts of messages 1 to the highest number, or nothing when an entry points outside the
// text area the header gives.
std::optional<std::vector<std::string>> decode_messages(const std::string& file) {
    // The header takes 14 bytes: three 32-bit numbers and the 16-bit highest message number.
    if (file.size() < 14) {
        return std::nullopt;
    }
    // Held in 64 bits so that the sums below cannot overflow with large values from a damaged
    // header.
    const std::int64_t text_start = i32_at(file, 0);
    const std::int64_t text_size = i32_at(file, 4);
    const std::int64_t index_start = i32_at(file, 8);
    const int highest = i16_at(file, 12);
    // The text area must end inside the file, and the index, 4 bytes for each message, must end
    // before the text starts.
    if (text_start + text_size > static_cast<std::int64_t>(file.size()) ||
        index_start + 4 * highest > text_start) {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    for (int n = 1; n <= highest; ++n) {
        // Messages count from 1. With the index at 14, the entry of message 3 is at 14 + 4 * 2 =
        // 22.
        const std::int64_t entry =
            i32_at(file, static_cast<std::size_t>(index_start + 4 * (n - 1)));
        // Entries are relative to the text area, and the 2-byte length in front of the text has to
        // fit as well.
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

// Reads the header, follows the key table to the texts and then walks the list of free blocks.
// Besides the bounds it checks that no free block overlaps a block in use.
std::optional<Tablet_file> decode_tablet(const std::string& file) {
    if (file.size() < 62) {
        return std::nullopt;
    }
    Tablet_file tablet;
    // Ten 32-bit floats fill bytes 0 to 39; bit_cast takes over their bit patterns without
    // converting the value.
    for (std::size_t i = 0; i < 10; ++i) {
        tablet.reals[i] = std::bit_cast<float>(static_cast<std::uint32_t>(i32_at(file, 4 * i)));
    }
    tablet.area_offset = i32_at(file, 40);
    tablet.used_size = i32_at(file, 44);
    tablet.key_table_offset = i32_at(file, 48);
    tablet.columns = i16_at(file, 52);
    tablet.rows = i16_at(file, 54);
    tablet.free_head = i32_at(file, 56);
    const std::int64_t size = static_cast<std::int64_t>(file.size());
    const std::int64_t keys = std::int64_t{tablet.columns} * tablet.rows;
    // The parts must come in this order: 62 bytes of header, the key table with 4 bytes for each
    // key, then the text area.
    if (tablet.columns < 1 || tablet.rows < 1 || tablet.key_table_offset < 62 ||
        tablet.key_table_offset + 4 * keys > tablet.area_offset || tablet.area_offset > size ||
        tablet.used_size < 0) {
        return std::nullopt;
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> used_blocks; // [start, end)
    for (std::int64_t k = 0; k < keys; ++k) {
        const std::int32_t entry =
            i32_at(file, static_cast<std::size_t>(tablet.key_table_offset + 4 * k));
        tablet.entries.push_back(entry);
        // A key without a text. It stays in entries, so their positions still match the key
        // numbers.
        if (entry == -1) {
            continue;
        }
        if (entry < 0 || entry + 2 > tablet.used_size) {
            return std::nullopt;
        }
        const std::size_t at = static_cast<std::size_t>(tablet.area_offset + entry);
        const int length = i16_at(file, at);
        if (length < 0 || entry + 2 + length > tablet.used_size ||
            tablet.area_offset + entry + 2 + length > size) {
            return std::nullopt;
        }
        // The block includes its 2-byte length. The end is exclusive, so a free block may start
        // exactly there.
        used_blocks.emplace_back(entry, entry + 2 + length);
        // Keys run along a row first. With 4 columns, k = 5 is column 2 of row 2.
        const int column = static_cast<int>(k % tablet.columns) + 1;
        const int row = static_cast<int>(k / tablet.columns) + 1;
        // An empty text is left out of texts, but its 2 bytes still count as used.
        if (length > 0) {
            tablet.texts[{column, row}] = file.substr(at + 2, static_cast<std::size_t>(length));
        }
    }
    std::int32_t node = tablet.free_head;
    for (std::int64_t steps = 0; node != -1; ++steps) {
        // A node takes at least 6 bytes, so a list without a circle cannot have more than
        // used_size / 6 nodes. More steps than that mean the links run in a circle.
        if (steps > tablet.used_size / 6 || node < 0 || node + 6 > tablet.used_size) {
            return std::nullopt;
        }
        const std::size_t at = static_cast<std::size_t>(tablet.area_offset + node);
        // A node starts with its 16-bit size, followed by the 32-bit offset of the next node; -1
        // ends the list.
        const int node_size = i16_at(file, at);
        if (node_size < 6 || node + node_size > tablet.used_size ||
            tablet.area_offset + node + 6 > size) {
            return std::nullopt;
        }
        for (const auto& [start, end] : used_blocks) {
            // Two ranges overlap when each starts before the other ends. A text at 10 to 20
            // collides with a node at 18 of size 6, but not with one at 20.
            if (start < node + node_size && node < end) {
                return std::nullopt;
            }
        }
        tablet.free_nodes.emplace_back(node, node_size);
        node = i32_at(file, at + 2);
    }
    return tablet;
}

std::optional<Font_file> decode_font(const std::string& file) {
    if (file.size() < 4 || i16_at(file, 0) != 100) {
        return std::nullopt;
    }
    Font_file font;
    font.vector_bytes = i16_at(file, 2);
    // The stroke bytes start at offset 4. Behind them come 224 starts and 224 widths of 2 bytes
    // each, 896 bytes together.
    const std::size_t tables = 4 + static_cast<std::size_t>(font.vector_bytes);
    if (font.vector_bytes < 0 || tables + 896 > file.size()) {
        return std::nullopt;
    }
    for (std::size_t c = 0; c < 224; ++c) {
        font.starts[c] = i16_at(file, tables + 2 * c);
        font.widths[c] = i16_at(file, tables + 448 + 2 * c);
        // Starts count from 1 within the stroke bytes, so start 1 is file offset 4. The position
        // only grows, so the bounds check ends a glyph that has no end mark.
        for (int at = font.starts[c];; at += 2) {
            if (at < 1 || at + 1 > font.vector_bytes) {
                return std::nullopt;
            }
            const auto x = static_cast<unsigned char>(file[static_cast<std::size_t>(4 + at - 1)]);
            const auto y = static_cast<unsigned char>(file[static_cast<std::size_t>(4 + at)]);
            // The pair is stored as it is, with the 0x40 bit still in y. That bit marks the last
            // pair of a glyph.
            font.glyphs[c].emplace_back(x, y);
            if ((y & 0x40) != 0) {
                break;
            }
        }
    }
    return font;
}

// The commands of a vocabulary file in tree order ("index path"), or nothing when a link
// leaves the records the header counts.
std::optional<std::vector<std::string>> decode_commands(const std::string& file) {
    if (file.size() < 16 || file.size() % 16 != 0) {
        return std::nullopt;
    }
    // Records have 16 bytes and count from 1. The first is the header: its number at offset 10 is
    // the next free record and the one at 14 is the root of the tree.
    const int next_free = i16_at(file, 10);
    const int records = static_cast<int>(file.size() / 16);
    // next_free may be one past the last record: a file of 4 records allows values from 2 to 5.
    if (next_free < 2 || next_free - 1 > records) {
        return std::nullopt;
    }
    std::vector<std::string> commands;
    bool valid = true;
    // Adds the command of a record, then its subcommands, then goes on to the next record of the
    // same level. The lambda gets itself as an argument because it has no name to call itself by.
    auto walk = [&](auto& self, int record, const std::string& path, int depth) -> void {
        for (; record != 0 && valid;
             record = i16_at(file, static_cast<std::size_t>(record - 1) * 16 + 12)) {
            // The limits on depth and number of commands also end links that run in a circle.
            if (record < 2 || record >= next_free || depth > 20 || commands.size() > 100) {
                valid = false;
                return;
            }
            const std::size_t at = static_cast<std::size_t>(record - 1) * 16;
            std::string word = file.substr(at, 10);
            // For a word of blanks alone find_last_not_of gives npos, and npos + 1 is 0, so the
            // whole word is erased.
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

// Gives one line for each word of each modifier list. An index entry of 6 bytes holds the offset
// and the word count of a list.
std::optional<std::vector<std::string>> decode_modifiers(const std::string& file) {
    const auto size = static_cast<std::int64_t>(file.size());
    if (size < 4 || i16_at(file, 0) != 500) {
        return std::nullopt;
    }
    const int highest = i16_at(file, 2);
    if (highest < 0 || 4 + 6 * static_cast<std::int64_t>(highest) > size) {
        return std::nullopt;
    }
    std::vector<std::string> words;
    for (int index = 1; index <= highest; ++index) {
        const std::size_t entry = 4 + 6 * static_cast<std::size_t>(index - 1);
        const std::int64_t offset = i32_at(file, entry);
        const int n = i16_at(file, entry + 4);
        // Both values must be -1 for an unused index. If just one of them is, the entry falls
        // through to the checks below and is refused.
        if (n == -1 && offset == -1) {
            continue;
        }
        // A word takes 19 bytes: name 12, type 1, switch 1, value 4 and attributes 1. Two more
        // bytes hold the size of the text area.
        if (n < 1 || n > 100 || offset < 4 + 6 * highest || offset + 19 * n + 2 > size) {
            return std::nullopt;
        }
        const auto at = static_cast<std::size_t>(offset);
        const auto count = static_cast<std::size_t>(n);
        const int text_size = i16_at(file, at + 19 * count);
        const std::size_t area = at + 19 * count + 2;
        if (text_size < 0 || static_cast<std::int64_t>(area) + text_size > size) {
            return std::nullopt;
        }
        int text_words = 0;
        for (std::size_t k = 0; k < count; ++k) {
            // The fields are stored as columns: all names first, then all types, and so on. With 3
            // words the types start at 36, the switches at 39 and the values at 42.
            std::string name = file.substr(at + 12 * k, 12);
            name.erase(name.find_last_not_of(' ') + 1);
            const char type = file[at + 12 * count + k];
            const int on = static_cast<unsigned char>(file[at + 13 * count + k]);
            const float value = std::bit_cast<float>(
                static_cast<std::uint32_t>(i32_at(file, at + 14 * count + 4 * k)));
            const int attributes = static_cast<unsigned char>(file[at + 18 * count + k]);
            std::string shown;
            const char upper = static_cast<char>(type >= 'a' && type <= 'z' ? type - 32 : type);
            if (upper == 'Q' || upper == 'P' || upper == 'O') {
                // Slots are given out in word order.
                if (value != static_cast<float>(66 * text_words + 1)) {
                    return std::nullopt;
                }
                const std::size_t slot = area + 66 * static_cast<std::size_t>(text_words);
                // A slot is a length byte followed by up to 65 characters.
                const int length = static_cast<unsigned char>(file[slot]);
                if (length > 65 || 66 * (text_words + 1) > text_size) {
                    return std::nullopt;
                }
                shown = "\"" + file.substr(slot + 1, static_cast<std::size_t>(length)) + "\"";
                ++text_words;
            } else {
                std::array<char, 64> text{};
                std::snprintf(text.data(), text.size(), "%.6f", static_cast<double>(value));
                shown = text.data();
            }
            words.push_back(std::to_string(index) + " " + name + " " + type + " " +
                            std::to_string(on) + " " + shown + with_number(" ", attributes));
        }
        // The text area must hold exactly the slots that the words use, with nothing left over.
        if (text_size != 66 * text_words) {
            return std::nullopt;
        }
    }
    return words;
}

// Follows two chains from the header: the HELP entries, and the VNP entries with their MODIFIERS
// and, below those, their GETDATA entries. The lambdas share the valid flag, so a fault at any
// depth stops the walk and the result is std::nullopt.
std::optional<std::vector<std::string>> decode_help(const std::string& file) {
    const auto size = static_cast<std::int64_t>(file.size());
    if (size < 10 || i16_at(file, 0) != 100) {
        return std::nullopt;
    }
    // The map sorts by offset, so the lines come out in the order of the entries in the file and
    // not in the order of the links.
    std::map<std::int64_t, std::string> entries; // by offset
    // Shared by all chains. An entry reached twice, through a circle or from two parents, makes
    // the file invalid.
    std::set<std::int64_t> seen;
    bool valid = true;
    // The text block at offset, "|" for each CR; it must end in 26.
    auto text_block = [&](std::int64_t offset) {
        std::string text;
        // A negative offset, or one past the end, skips the loop and makes the file invalid, as
        // does a text without its end character.
        for (std::int64_t at = offset; at >= 0 && at < size; ++at) {
            const char c = file[static_cast<std::size_t>(at)];
            if (c == 26) {
                return text;
            }
            text += c == 13 ? '|' : c;
        }
        valid = false;
        return text;
    };
    // Follows a chain of entries of a minimum size; visit gets each offset.
    auto chain = [&](std::int64_t first, int minimum, auto visit) {
        // The link to the next entry is at offset 2 in all four kinds of entry, which lets one
        // loop serve them all. The minimum size is the fixed part that visit may read without a
        // check of its own.
        for (std::int64_t at = first; at != -1 && valid;
             at = i32_at(file, static_cast<std::size_t>(at) + 2)) {
            if (at < 10 || at + minimum > size || !seen.insert(at).second) {
                valid = false;
                return;
            }
            visit(at);
        }
    };
    auto number = [&](std::int64_t at, int field) {
        return i16_at(file, static_cast<std::size_t>(at + field));
    };
    auto link = [&](std::int64_t at, int field) {
        return static_cast<std::int64_t>(i32_at(file, static_cast<std::size_t>(at + field)));
    };
    // Reads a count and that many 16-bit numbers. Their room is checked here, since the minimum
    // size given to chain does not include them.
    auto list = [&](std::int64_t at, int count_field, int base) {
        const int n = number(at, count_field);
        std::string items;
        if (n < 0 || at + base + 2 * n > size) {
            valid = false;
            return items;
        }
        for (int k = 0; k < n; ++k) {
            items += with_number(" ", number(at, base + 2 * k));
        }
        return items;
    };
    // A HELP entry has 14 fixed bytes: its number, the next link, the text offset at 6, a field at
    // 10 that must be -1 and the count of the list at 12.
    chain(link(0, 2), 14, [&](std::int64_t at) {
        std::string entry = with_number("HELP ", number(at, 0));
        if (number(at, 10) != -1) {
            valid = false;
        }
        entry += list(at, 12, 14);
        entries[at] = entry + ": " + text_block(link(at, 6));
    });
    chain(link(0, 6), 16, [&](std::int64_t at) {
        const std::string command = with_number("VNP ", number(at, 0));
        entries[at] =
            command + with_number(" help ", number(at, 10)) + ": " + text_block(link(at, 6));
        // Runs while the outer chain is visiting its entry, so command still names the VNP entry
        // these modifiers belong to.
        chain(link(at, 12), 20, [&](std::int64_t m) {
            const std::string modifiers = with_number("MODIFIERS ", number(m, 0));
            entries[m] = modifiers + with_number(" help ", number(m, 10)) + " rule " +
                         std::to_string(number(m, 16)) + list(m, 18, 20) + " under " + command +
                         ": " + text_block(link(m, 6));
            chain(link(m, 12), 12, [&](std::int64_t d) {
                entries[d] = with_number("GETDATA ", number(d, 0)) + " help " +
                             std::to_string(number(d, 10)) + " under " + modifiers + " of " +
                             command + ": " + text_block(link(d, 6));
            });
        });
    });
    if (!valid) {
        return std::nullopt;
    }
    std::vector<std::string> decoded;
    for (const auto& [offset, entry] : entries) {
        decoded.push_back(entry);
    }
    return decoded;
}

// The number of leading items of the reference that the decoded list holds, when it is
// exactly such a beginning (the rest given as filler); -1 otherwise.
int complete_prefix(const std::vector<std::string>& decoded,
                    const std::vector<std::string>& reference, const std::string& filler,
                    bool fixed_size) {
    // For formats with a fixed number of items a different count is an error, even if the items
    // that are there agree.
    if (fixed_size && decoded.size() != reference.size()) {
        return -1;
    }
    std::size_t k = 0;
    while (k < decoded.size() && k < reference.size() && decoded[k] == reference[k]) {
        ++k;
    }
    // With reference a, b, c and decoded a, b, filler the result is 2. An item behind the match
    // that is not filler gives -1.
    for (std::size_t i = k; i < decoded.size(); ++i) {
        if (decoded[i] != filler) {
            return -1;
        }
    }
    return static_cast<int>(k);
}

// The header has ten 16-bit positions, one for each set, and the data size at offset 20; the
// macros follow from 22.
std::optional<std::vector<std::vector<Macro>>> decode_key_macros(const std::string& file) {
    if (file.size() < 22) {
        return std::nullopt;
    }
    const int data_size = i16_at(file, 20);
    if (data_size < 0 || 22 + static_cast<std::size_t>(data_size) > file.size()) {
        return std::nullopt;
    }
    const std::string data = file.substr(22, static_cast<std::size_t>(data_size));
    std::vector<std::vector<Macro>> sets(10);
    for (std::size_t s = 0; s < 10; ++s) {
        const int position = i16_at(file, 2 * s);
        // Position 0 marks an empty set. Others count from 1, so position 1 is the first byte of
        // data.
        if (position == 0) {
            continue;
        }
        if (position < 0) {
            return std::nullopt;
        }
        std::size_t at = static_cast<std::size_t>(position - 1);
        for (;;) {
            if (at >= data.size()) {
                return std::nullopt;
            }
            // A macro is a length byte and text, twice. A first length of 0 ends the set, and data
            // that stops before that byte is refused.
            const std::size_t first = static_cast<unsigned char>(data[at]);
            if (first == 0) {
                break;
            }
            if (at + 1 + first >= data.size()) {
                return std::nullopt;
            }
            const std::size_t second = static_cast<unsigned char>(data[at + 1 + first]);
            // Ending exactly at the end of data passes here, but the next turn of the loop then
            // finds no end byte.
            if (at + 2 + first + second > data.size()) {
                return std::nullopt;
            }
            sets[s].emplace_back(data.substr(at + 1, first), data.substr(at + 2 + first, second));
            at += 2 + first + second;
        }
    }
    return sets;
}

// The same pairs as in a key macro set, but there is no header, and the end of the file ends the
// list as well as a zero byte does. Bytes behind the zero byte are not read.
std::optional<std::vector<Macro>> decode_string_macros(const std::string& file) {
    std::vector<Macro> macros;
    std::size_t at = 0;
    while (at < file.size() && file[at] != 0) {
        const std::size_t first = static_cast<unsigned char>(file[at]);
        if (at + 1 + first >= file.size()) {
            return std::nullopt;
        }
        const std::size_t second = static_cast<unsigned char>(file[at + 1 + first]);
        // 159 bytes is the largest record, length bytes included: strings of 100 and 57 characters
        // just fit.
        if (at + 2 + first + second > file.size() || first + second + 2 > 159) {
            return std::nullopt;
        }
        macros.emplace_back(file.substr(at + 1, first), file.substr(at + 2 + first, second));
        at += 2 + first + second;
    }
    return macros;
}

std::optional<Item_file> decode_items(const std::string& file) {
    if (file.size() < 2) {
        return std::nullopt;
    }
    Item_file decoded;
    decoded.version = i16_at(file, 0);
    std::size_t at = 2;
    while (at + 2 <= file.size()) {
        const int number = i16_at(file, at);
        // A negative number ends the list, and end_mark records whether it was -1. The loop can
        // also stop at the end of the file without meeting one.
        if (number < 0) {
            decoded.end_mark = number == -1;
            break;
        }
        if (at + 4 > file.size()) {
            return std::nullopt;
        }
        // An item is its number, the length of its text and the text, so the next one starts 4 +
        // length bytes further on.
        const int length = i16_at(file, at + 2);
        if (length < 0 || at + 4 + static_cast<std::size_t>(length) > file.size()) {
            return std::nullopt;
        }
        decoded.items.push_back(std::to_string(number) + " " +
                                file.substr(at + 4, static_cast<std::size_t>(length)));
        at += 4 + static_cast<std::size_t>(length);
    }
    return decoded;
}

std::optional<std::vector<std::string>> decode_gcp(const std::string& file) {
    if (file.size() < 2) {
        return std::nullopt;
    }
    const int count = i16_at(file, 0);
    // The size must match exactly: 8 bytes of text and a 2-byte number for each entry. Three
    // entries need 2 + 30 = 32 bytes.
    if (count < 0 || file.size() != 2 + 10 * static_cast<std::size_t>(count)) {
        return std::nullopt;
    }
    std::vector<std::string> words;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        // The texts come first and the numbers after them. With 3 entries the texts are at 2, 10
        // and 18 and their numbers at 26, 28 and 30. The texts keep their padding.
        words.push_back(
            std::to_string(i16_at(file, 2 + 8 * static_cast<std::size_t>(count) + 2 * i)) + " " +
            file.substr(2 + 8 * i, 8));
    }
    return words;
}

namespace {

// The block at a data-area offset: an i32 length and the bytes, inside the used area.
std::optional<std::string> menu_block(const std::string& file, std::int64_t data_area,
                                      std::int64_t used, std::int32_t offset) {
    // The block is checked against both the used size and the file, because the used size is just
    // a number from the header and may be larger than the file.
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
    // Accepts a table that lies behind the 252-byte header and within the file. A negative size is
    // refused, which also catches a negative max_image or max_menu.
    auto inside = [&](std::int64_t start, std::int64_t bytes) {
        return start >= 252 && bytes >= 0 && start + bytes <= size;
    };
    // The limit of 50 active groups fits the header: 50 numbers from offset 16 end at 116, before
    // the data area offset at 118.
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
    // Reads the group, four words and a block offset from a record of 16 bytes; the last two bytes
    // are not looked at. Block -1 means no data and leaves bytes empty, while a bad offset makes
    // the whole file invalid.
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
        // Unused group records are skipped, so groups is a map by number. Boxes are all kept up to
        // box_count, and box b is at index b - 1.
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
        // The limit on the number of nodes ends a list that runs in a circle. A node is a 32-bit
        // size and the offset of the next node.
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

// Lists the contents without block offsets, used size and free list, so two files with the same
// menus but a different layout give the same lines.
std::vector<std::string> menu_contents(const Menu_file& menu) {
    std::vector<std::string> lines;
    auto words = [](const auto& values) {
        std::string text;
        for (const int value : values) {
            text += with_number(" ", value);
        }
        return text;
    };
    std::string active = "active";
    for (const int group : menu.active) {
        active += with_number(" ", group);
    }
    lines.push_back(active);
    for (std::size_t n = 0; n < menu.alpha.size(); ++n) {
        lines.push_back(with_number("alpha ", n + 1) + words(menu.alpha[n]));
    }
    for (std::size_t n = 0; n < menu.graphics.size(); ++n) {
        lines.push_back(with_number("graphics ", n + 1) + words(menu.graphics[n]));
    }
    auto record_line = [&](const std::string& kind, const Menu_record& record) {
        // The quotes keep an empty block, shown as '', apart from a record without a block, shown
        // as none.
        return kind + with_number(" ", record.group) + words(record.words) + " : " +
               (record.bytes.has_value() ? "'" + *record.bytes + "'" : "none");
    };
    for (const auto& [number, record] : menu.groups) {
        lines.push_back(record_line(with_number("group ", number), record));
    }
    for (std::size_t b = 0; b < menu.boxes.size(); ++b) {
        lines.push_back(record_line(with_number("box ", b + 1), menu.boxes[b]));
    }
    return lines;
}

} // namespace zebu_test

/*
 * Reads a modifier file in steps: the header gives the format and the highest index number, an
 * index entry gives the place and count of its words, and read_names or read_block fetches them.
 * The reads pass through read_at, which checks position and size. The entry used in the last step
 * must come from a successful read_entry, because its count sizes reads into fixed buffers.
 */
#include "vocabulary/modifier_file.hpp"

#include <cstdint>

namespace zebu::modifier_file {

using namespace modifier_layout;

namespace {

Read_status read_at(File_record& record, std::int64_t position, Byte_buffer into) {
    // A text area of size 0 arrives here as an empty buffer and succeeds without touching the
    // file.
    if (into.empty()) {
        return Read_status::ok;
    }
    if (position < 0 || position > INT32_MAX || into.size() > INT16_MAX) {
        return Read_status::failed;
    }
    return read_record(record, position, into) == File_status::ok ? Read_status::ok
                                                                  : Read_status::failed;
}

} // namespace

Read_status read_header(File_record& record, Header& header) {
    std::array<std::uint8_t, header_size> bytes{};
    Read_status status = read_at(record, 0, Byte_buffer(bytes).first(older_header_size));
    if (status != Read_status::ok) {
        return status;
    }
    const std::int16_t first = get_i16(bytes, 0);
    // A first number below format_mark is itself the highest index number of an older file;
    // otherwise it is the mark, and the highest number follows at byte 2.
    if (first < format_mark) {
        header = {Format::older, first};
        return Read_status::ok;
    }
    status = read_at(record, 0, bytes);
    if (status == Read_status::ok) {
        header = {Format::current, get_i16(bytes, 2)};
    }
    return status;
}

Read_status read_entry(File_record& record, const Header& header, int index, Index_entry& entry) {
    std::array<std::uint8_t, entry_size> bytes{};
    const Read_status status = read_at(record, entry_position(header, index), bytes);
    if (status != Read_status::ok) {
        return status;
    }
    entry = decode_entry(bytes);
    if (entry.count < no_words || entry.count > max_words) {
        return Read_status::damaged;
    }
    return Read_status::ok;
}

Read_status read_names(File_record& record, const Index_entry& entry, Names& names) {
    names.count = 0;
    if (!entry.has_words() || entry.count == 0) {
        return Read_status::ok;
    }
    std::array<std::uint8_t, name_size * max_words> bytes{};
    const int count = entry.count;
    // The names stand side by side at the start of the block, so no header is needed: for 3 words
    // 36 bytes are read, and the last name starts at byte 24.
    const Read_status status =
        read_at(record, entry.offset, Byte_buffer(bytes).first(name_size * count));
    if (status != Read_status::ok) {
        return status;
    }
    for (int k = 0; k < count; ++k) {
        std::copy_n(bytes.begin() + name_size * k, name_size,
                    names.names[static_cast<std::size_t>(k)].begin());
    }
    names.count = count;
    return Read_status::ok;
}

Read_status read_block(File_record& record, const Header& header, const Index_entry& entry,
                       Block& block) {
    block.count = 0;
    block.text_area.clear();
    if (!entry.has_words() || entry.count == 0) {
        return Read_status::ok;
    }
    const int count = entry.count;
    const int per_word = header.format == Format::current ? word_bytes : older_word_bytes;
    std::array<std::uint8_t, word_bytes * max_words + text_size_bytes> bytes{};
    const int fixed = per_word * count;
    // In the current format the size of the text area follows the last word, so one read takes in
    // both, and the texts start at entry.offset + wanted.
    const int wanted = header.format == Format::current ? fixed + text_size_bytes : fixed;
    Read_status status = read_at(record, entry.offset, Byte_buffer(bytes).first(wanted));
    if (status != Read_status::ok) {
        return status;
    }
    decode_words(bytes, count, header.format, block);
    if (header.format == Format::older) {
        return Read_status::ok;
    }
    const int text_area = get_i16(bytes, static_cast<std::size_t>(fixed));
    if (text_area < 0) {
        return Read_status::damaged;
    }
    block.text_area.resize(static_cast<std::size_t>(text_area));
    status = read_at(record, static_cast<std::int64_t>(entry.offset) + wanted, block.text_area);
    if (status != Read_status::ok) {
        // Text words would refer to a text area that was not read, so the block is left without
        // words.
        block.count = 0;
    }
    return status;
}

} // namespace zebu::modifier_file

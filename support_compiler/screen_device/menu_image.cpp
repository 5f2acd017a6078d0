/*
 * Moves runs of bytes between file records for the import and export of menu images, and builds
 * the names of exported files. Reads and writes are checked for range before the transfer, and the
 * piecewise copy is built on them, so it stops at the first piece that fails.
 */
#include "screen_device/menu_image.hpp"

#include "text/conversions.hpp"

#include <algorithm>
#include <climits>
#include <vector>

namespace zebu::menu_image {

bool read_bytes(File_record& file, std::int64_t position, Byte_buffer into) {
    return transfer_in_range(file, position, into.size(), false) &&
           read_record(file, position, into) == File_status::ok;
}

bool write_bytes(File_record& file, std::int64_t position, Bytes from) {
    return transfer_in_range(file, position, from.size(), true) &&
           write_record(file, position, from) == File_status::ok;
}

Copy_result copy_bytes_between(File_record& from, std::int64_t from_position, File_record& to,
                               std::int64_t to_position, std::int64_t count, int piece) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(piece));
    for (std::int64_t done = 0; done < count;) {
        // The last piece is what remains: 13000 bytes in pieces of 6000 go as 6000, 6000 and 1000.
        const auto size = static_cast<std::size_t>(std::min<std::int64_t>(count - done, piece));
        const Byte_buffer part = Byte_buffer(buffer).first(size);
        if (!read_bytes(from, from_position + done, part)) {
            return Copy_result::read_failed;
        }
        if (!write_bytes(to, to_position + done, part)) {
            return Copy_result::write_failed;
        }
        done += static_cast<std::int64_t>(size);
    }
    return Copy_result::done;
}

std::string export_name(Bytes prefix, std::int32_t group) {
    std::array<std::uint8_t, 16> digits{};
    int length = 0;
    // A group such as 7 is padded to three places, so the blanks are removed before the digits
    // join the name.
    format_number(group, 3, digits, length);
    remove_char(digits, ' ', length);
    std::string name(chars_of(prefix.first(std::min<std::size_t>(prefix.size(), prefix_capacity))));
    name.append(chars_of(first_bytes(digits, length)));
    name.append(".ICN");
    return name;
}

} // namespace zebu::menu_image

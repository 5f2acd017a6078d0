/*
 * Chooses the drawing function by the file's bytes and passes its result back. The two helpers
 * turn a stored offset into text to show: read_data_block finds and checks the bytes, then
 * shown_text spells out their codes.
 */
#include "view/support_view.hpp"

#include "text/conversions.hpp"

#include <vector>

namespace zebu {

Support_view view_support_file(Bytes file, Svg_output& output) {
    if (is_screen_menu_file(file)) {
        return draw_screen_menu(file, output);
    }
    if (is_text_font_file(file)) {
        return draw_text_font(file, output);
    }
    if (is_tablet_file(file)) {
        return draw_tablet(file, output);
    }
    // The default status is nothing_to_draw, and output was not touched.
    return {};
}

bool read_data_block(Bytes file, Data_area_variant variant, std::int64_t area_offset,
                     std::int32_t used_size, std::int32_t offset, Bytes& text) {
    text = {};
    if (offset == -1) {
        return true;
    }
    const int prefix = length_prefix_size(variant);
    // The prefix must fit before the length is read from it. The sums are made in 64 bits, so a
    // huge offset cannot wrap.
    if (offset < 0 || std::int64_t{offset} + prefix > used_size ||
        area_offset + used_size > static_cast<std::int64_t>(file.size())) {
        return false;
    }
    const auto at = static_cast<std::size_t>(area_offset + offset);
    const std::int32_t length =
        variant == Data_area_variant::wide ? get_i32(file, at) : get_i16(file, at);
    if (length < 0 || std::int64_t{offset} + prefix + length > used_size) {
        return false;
    }
    // Refers to the bytes in the file without copying them.
    text = file.subspan(at + static_cast<std::size_t>(prefix), static_cast<std::size_t>(length));
    return true;
}

std::string shown_text(Bytes text) {
    // A code takes at most five characters ("#255#").
    std::vector<std::uint8_t> encoded(5 * text.size() + 1);
    int length = 0;
    encode_char_codes(text, encoded, static_cast<int>(encoded.size()), length);
    return std::string(chars_of(first_bytes(encoded, length)));
}

} // namespace zebu

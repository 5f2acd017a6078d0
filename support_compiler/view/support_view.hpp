// zebu-view: a support file drawn as SVG. The kind of file is told by its bytes (the screen
// menu file's version word, the font file's mark, the tablet file's consistent header); every
// field is decoded through the section's own layout header.
#pragma once

#include "formats/data_area_layout.hpp"
#include "platform/bytes.hpp"

#include <cstdint>
#include <string>

namespace zebu {

enum class View_status {
    drawn,
    nothing_to_draw, // a file of no kind that zebu-view draws
    damaged          // a file of a known kind whose fields point outside it
};

struct Support_view {
    View_status status = View_status::nothing_to_draw;
    std::string kind;    // "screen menu file", "tablet file", "text font file"
    std::string svg;     // the drawing when drawn
    std::string problem; // what is wrong when damaged
};

Support_view view_support_file(Bytes file);

Support_view draw_screen_menu(Bytes file);
Support_view draw_tablet(Bytes file);
Support_view draw_text_font(Bytes file);

bool is_screen_menu_file(Bytes file);
bool is_text_font_file(Bytes file);
bool is_tablet_file(Bytes file);

// The text of a data-area block (a length prefix of the variant's width and the bytes), for a
// data area at area_offset holding used_size bytes. Offset -1 is the empty text. False when
// the block does not lie inside the used data area.
bool read_data_block(Bytes file, Data_area_variant variant, std::int64_t area_offset,
                     std::int32_t used_size, std::int32_t offset, Bytes& text);

// A command text with its character codes written as the dump writes them ("#13#").
std::string shown_text(Bytes text);

} // namespace zebu

// zebu-view: a support file drawn as SVG. The kind of file is told by its bytes (the screen
// menu file's version word, the font file's mark, the tablet file's consistent header); every
// field is decoded through the section's own layout header.
#pragma once

#include "formats/data_area_layout.hpp"
#include "platform/bytes.hpp"
#include "view/svg_output.hpp"

#include <cstdint>
#include <string>

namespace zebu {

enum class View_status {
    drawn,
    nothing_to_draw, // a file of no kind that zebu-view draws
    damaged,         // a file of a known kind whose fields point outside it
    not_written      // drawn, but the output took not all of the drawing
};

// A drawing holds at most this many keys, so that it stays of a size that a viewer opens: of
// a tablet with more keys the first rows are drawn, with a note of what was left out. (A
// screen menu file holds at most 32767 boxes and a text font file 224 characters: they are
// always drawn whole.)
constexpr std::int64_t max_drawn_keys = 100'000;

struct Support_view {
    View_status status = View_status::nothing_to_draw;
    std::string kind;     // "screen menu file", "tablet file", "text font file"
    std::string problem;  // what is wrong when damaged
    std::string left_out; // when not all was drawn, what was ("drew N of M keys; ...")
};

// Draws the file into output as it goes. Nothing is handed to output unless the file is
// drawn (status drawn or not_written): a damaged file is found out before.
Support_view view_support_file(Bytes file, Svg_output& output);

Support_view draw_screen_menu(Bytes file, Svg_output& output);
Support_view draw_tablet(Bytes file, Svg_output& output);
Support_view draw_text_font(Bytes file, Svg_output& output);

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

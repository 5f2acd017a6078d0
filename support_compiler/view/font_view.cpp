// The text font file drawn as a glyph sheet: one cell per defined character (a character with
// vector words before its end word, or an end word other than the default), its moves dashed,
// its draws solid, its width line, and its code as the dump shows it.
#include "formats/font_layout.hpp"
#include "view/support_view.hpp"
#include "view/svg_document.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace zebu {
namespace {

using namespace font_layout;

// Cells in part units; glyph coordinates lie within +-1.575 part units.
constexpr int columns = 8;
constexpr double cell_width = 2.4;
constexpr double cell_height = 2.8;
constexpr double origin_x = 0.4; // the glyph's origin within its cell
constexpr double origin_y = 1.9; // from the cell's top, y of the glyph up
constexpr double margin = 0.3;
// Turns part units into the pixel size of the sheet; the drawing itself stays in part units.
constexpr double pixels_per_unit = 80; // labels of 0.22 part units: 17.6 pixels

// The glyph group's scale also shrinks its strokes: a draw of width 2 is 2/40 of a part unit, 4
// pixels at 80 pixels a unit. The cell border lies outside that group, so its 0.01 is in part
// units.
constexpr std::string_view rules =
    "text { font-family: monospace; fill: #202020; }\n"
    ".cell { fill: #ffffff; stroke: #b0b0b0; stroke-width: 0.01; }\n"
    // Within a glyph the units are those of the vector words, 1/40 of a part unit.
    ".baseline { stroke: #e0e0e0; stroke-width: 0.4; }\n"
    ".width { stroke: #d04040; stroke-width: 0.6; stroke-dasharray: 2 2; }\n"
    ".draw { stroke: #202020; stroke-width: 2; stroke-linecap: round; }\n"
    ".move { stroke: #4070c0; stroke-width: 0.6; stroke-dasharray: 2.4 1.6; }\n";

// The end word is kept apart from the moves and draws because it is not drawn, yet its bytes help
// decide whether the character counts as defined.
struct Glyph {
    int code = 0;
    int width = 0;
    std::vector<Vector_word> words; // before the end word
    Vector_word end;
};

Support_view damaged(std::string problem) {
    Support_view view;
    view.status = View_status::damaged;
    view.kind = "text font file";
    view.problem = std::move(problem);
    return view;
}

} // namespace

// Must have returned true before draw_text_font is called, which reads the header without checking
// the size or the sign of total again. Tables that run past the end do not matter here: such a
// file is still recognized, and then reported as damaged.
bool is_text_font_file(Bytes file) {
    if (file.size() < static_cast<std::size_t>(header_size) || get_i16(file, 0) != format_mark) {
        return false;
    }
    const int total = get_i16(file, 2);
    return total >= 0 && total % word_size == 0;
}

Support_view draw_text_font(Bytes file, Svg_output& output) {
    const int total = get_i16(file, 2);
    if (header_size + std::int64_t{total} + 2 * table_size >
        static_cast<std::int64_t>(file.size())) {
        return damaged("the start and width tables run past the end of the file");
    }
    // The vector data is followed by the start table and then the width table, each with a
    // two-byte entry per code.
    const Bytes tables =
        file.subspan(static_cast<std::size_t>(header_size + total), 2 * table_size);
    std::vector<Glyph> glyphs;
    for (int code = first_code; code <= last_code; ++code) {
        const auto slot = static_cast<std::size_t>(code - first_code);
        Glyph glyph{code, get_i16(tables, table_size + 2 * slot), {}, {}};
        // Start values count bytes from 1 within the vector data, so 1 is the first byte after the
        // header.
        for (int at = get_i16(tables, 2 * slot);; at += word_size) {
            // Tested before each word is read. It refuses starts of zero or below and also stops a
            // character whose end word is missing. One bad code rejects the whole file, before any
            // drawing has begun.
            if (at < 1 || at + word_size - 1 > total) {
                return damaged("the vector words of code " + std::to_string(code) +
                               " run outside the vector data");
            }
            const auto position = static_cast<std::size_t>(header_size + at - 1);
            const Vector_word word{file[position], file[position + 1]};
            // The flag in y marks the end word; the same flag in x, tested when drawing, tells a
            // draw from a move.
            if ((word.y & flag_bit) != 0) {
                glyph.end = word;
                break;
            }
            glyph.words.push_back(word);
        }
        if (!glyph.words.empty() || glyph.end.x != default_end_x || glyph.end.y != default_end_y) {
            glyphs.push_back(std::move(glyph));
        }
    }

    // Fewer than eight glyphs narrow the sheet, and a font without any still gets one empty cell's
    // space. Nine glyphs take 8 columns and 2 rows: 19.8 by 6.6 part units with the margins and
    // the title strip.
    const int used_columns = std::clamp(static_cast<int>(glyphs.size()), 1, columns);
    const int rows = std::max<int>(1, (static_cast<int>(glyphs.size()) + columns - 1) / columns);
    const double width = used_columns * cell_width + 2 * margin;
    const double height = rows * cell_height + 2 * margin + 0.4;
    // The visible area starts above and left of zero, so that the first cell can sit at 0, 0 with
    // the title at a negative y.
    Svg_document svg(output, width * pixels_per_unit, height * pixels_per_unit, "", -margin,
                     -margin - 0.4, width, height);
    svg.style(rules);
    svg.text(0, -0.15, 0.25,
             "text font: " + std::to_string(glyphs.size()) + " characters, " +
                 std::to_string(total / word_size) + " vector words",
             "");
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& glyph = glyphs[i];
        const double cx = static_cast<double>(i % columns) * cell_width;
        const double cy = static_cast<double>(i / columns) * cell_height;
        svg.rect(cx, cy, cell_width, cell_height, "class=\"cell\"");
        std::array<std::uint8_t, 1> character{static_cast<std::uint8_t>(glyph.code)};
        svg.text(cx + 0.1, cy + cell_height - 0.12, 0.22,
                 std::to_string(glyph.code) + " " + shown_text(character) + "  width " +
                     std::to_string(glyph.width),
                 "");
        // The scale applies before the translation, and its negative y turns the glyph's upward
        // axis into the sheet's downward one. A point 40 units up lands one part unit above the
        // origin, at cy + 0.9.
        svg.open_group("class=\"glyph\" data-code=\"" + std::to_string(glyph.code) +
                       "\" transform=\"translate(" + svg_number(cx + origin_x) + " " +
                       svg_number(cy + origin_y) + ") scale(" +
                       svg_number(1.0 / units_per_part_unit) + " " +
                       svg_number(-1.0 / units_per_part_unit) + ")\"");
        constexpr double unit = units_per_part_unit;
        // Part units measured from the cell's edge are shifted to the glyph's origin and then
        // scaled, which leaves 0.05 free on either side of the cell.
        svg.line((0.05 - origin_x) * unit, 0, (cell_width - origin_x - 0.05) * unit, 0,
                 "class=\"baseline\"");
        svg.line(glyph.width, -0.5 * unit, glyph.width, 1.6 * unit, "class=\"width\"");
        // Coordinates in 1/40 units: whole numbers.
        const auto in_units = [](std::uint8_t byte) {
            // Rounding removes what the floating-point conversion leaves behind.
            return std::round(static_cast<double>(coordinate(byte)) * unit);
        };
        // The pen starts at the glyph's origin, so the first word's line begins there. Words hold
        // absolute positions: each replaces the pen's place and is not added to it.
        double pen_x = 0;
        double pen_y = 0;
        for (const Vector_word& word : glyph.words) {
            const double x = in_units(word.x);
            const double y = in_units(word.y);
            const bool draw = (word.x & flag_bit) != 0;
            svg.line(pen_x, pen_y, x, y, draw ? "class=\"draw\"" : "class=\"move\"");
            pen_x = x;
            pen_y = y;
        }
        svg.close_group();
    }
    Support_view view;
    // The font was accepted by this point, so a false result from finish is reported as a failure
    // to write, not as damage.
    view.status = svg.finish() ? View_status::drawn : View_status::not_written;
    view.kind = "text font file";
    return view;
}

} // namespace zebu

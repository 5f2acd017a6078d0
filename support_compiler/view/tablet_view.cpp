// The tablet file drawn at its real size in tablet units: the tablet area, the key grid with
// each key's command text (keys that share one text block marked alike), the screen area.
// Row 1 runs along the top edge; y is measured downward from the tablet area's y1.
#include "formats/tablet_layout.hpp"
#include "view/support_view.hpp"
#include "view/svg_document.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace zebu {
namespace {

using namespace tablet_layout;

// Handed out in rotation to text blocks that several keys share, so a seventh shared block gets
// the first colour again.
constexpr std::array<std::string_view, 6> shared_fills{"#ffd8a8", "#c8e6c9", "#bbdefb",
                                                       "#f8bbd0", "#fff59d", "#d1c4e9"};

// All widths and dash lengths are multiples of one line width, because the drawing units are
// inches and fixed pixel-like widths would swamp the keys.
std::string rules(double line) {
    const std::string width = svg_number(line);
    return "text { font-family: monospace; fill: #202020; }\n"
           ".tablet { fill: #ffffff; stroke: #202020; stroke-width: " +
           svg_number(2 * line) +
           "; }\n"
           ".key { fill: none; stroke: #606060; stroke-width: " +
           width +
           "; }\n"
           ".screen-area { fill: none; stroke: #3050a0; stroke-width: " +
           svg_number(2 * line) + "; stroke-dasharray: " + svg_number(8 * line) + " " +
           svg_number(5 * line) + "; }\n";
}

// Turns away NaN, infinity and magnitudes from a million up, so that arbitrary bytes read as
// floats are unlikely to pass for a tablet header.
bool plausible(float value) {
    return std::isfinite(value) && std::fabs(value) < 1e6F;
}

} // namespace

// The format is recognised by its header agreeing with itself. The data area must start exactly
// where the key table ends, so 20 columns by 10 rows demand key_table_start plus 200 entries. As
// that offset must also lie within the file, the whole key table does too, and draw_tablet reads
// it without further checks. A data area that runs past the end is still accepted here, and
// draw_tablet reports it as damaged.
bool is_tablet_file(Bytes file) {
    if (file.size() < static_cast<std::size_t>(header_size)) {
        return false;
    }
    const Header header = decode_header(file.first(header_size));
    const std::int64_t keys = std::int64_t{header.columns} * header.rows;
    return header.key_table_offset == key_table_start && header.columns > 0 && header.rows > 0 &&
           header.area.area_offset == key_table_start + entry_size * keys &&
           header.area.area_offset <= static_cast<std::int64_t>(file.size()) &&
           header.area.used_size >= 0 && header.key_width > 0 && header.key_height > 0 &&
           plausible(header.key_width) && plausible(header.key_height) &&
           std::all_of(header.tablet_area.begin(), header.tablet_area.end(), plausible) &&
           std::all_of(header.screen_area.begin(), header.screen_area.end(), plausible);
}

Support_view draw_tablet(Bytes file, Svg_output& output) {
    const Header header = decode_header(file.first(header_size));
    Support_view view;
    view.kind = "tablet file";
    if (std::int64_t{header.area.area_offset} + header.area.used_size >
        static_cast<std::int64_t>(file.size())) {
        view.status = View_status::damaged;
        view.problem = "the data area runs past the end of the file";
        return view;
    }

    // Every key's text block is checked before anything is drawn, the keys left out of the
    // drawing too: a file is drawn whole or found damaged.
    const auto entry = [&](int column, int row) {
        return get_i32(
            file, static_cast<std::size_t>(entry_position(header, key_index(header, column, row))));
    };
    const auto text_of = [&](std::int32_t offset, Bytes& text) {
        return read_data_block(file, Data_area_variant::narrow, header.area.area_offset,
                               header.area.used_size, offset, text);
    };
    const std::int64_t keys = std::int64_t{header.columns} * header.rows;
    const std::int64_t drawn_keys = std::min(keys, max_drawn_keys);
    std::map<std::int32_t, int> sharing; // block offset: keys that hold it
    std::size_t longest = 1;             // the longest shown text of a drawn key
    std::int64_t key = 0;
    for (int row = 1; row <= header.rows; ++row) {
        for (int column = 1; column <= header.columns; ++column, ++key) {
            const std::int32_t offset = entry(column, row);
            Bytes text;
            if (!text_of(offset, text)) {
                view.status = View_status::damaged;
                view.problem = "the text block of key " + std::to_string(column) + " " +
                               std::to_string(row) + " lies outside the data area";
                return view;
            }
            if (offset != no_text) {
                ++sharing[offset];
            }
            if (key < drawn_keys && !text.empty()) {
                longest = std::max(longest, shown_text(text).size());
            }
        }
    }
    std::map<std::int32_t, std::size_t> shared_colour;
    for (const auto& [offset, count] : sharing) {
        if (count > 1) {
            shared_colour.emplace(offset, shared_colour.size() % shared_fills.size());
        }
    }
    if (drawn_keys < keys) {
        view.left_out = "drew " + std::to_string(drawn_keys) + " of " + std::to_string(keys) +
                        " keys; the rest left out";
    }

    const auto& area = header.tablet_area;
    const auto& screen = header.screen_area;
    const float kw = header.key_width;
    const float kh = header.key_height;
    const double left = std::min({area[0], area[2], screen[0], screen[2], area[0]});
    const double top = std::min({area[1], area[3], screen[1], screen[3]});
    double right = std::max({area[0], area[2], screen[0], screen[2],
                             area[0] + kw * static_cast<float>(header.columns)});
    const double bottom = std::max(
        {area[1], area[3], screen[1], screen[3], area[1] + kh * static_cast<float>(header.rows)});
    const double margin = std::max(right - left, bottom - top) * 0.04;
    const double title = std::min<double>(kh * 0.35F, margin * 0.8);
    const double line = std::min<double>(kw, kh) * 0.01;
    // The title, then in its line a legend of the screen area's outline (clear of the keys): a
    // dashed swatch and its name, the drawing widened to hold them. A monospace character is
    // about 0.6 of its size wide.
    constexpr double advance = 0.6;
    const std::string title_text = "tablet " + std::to_string(header.columns) + " x " +
                                   std::to_string(header.rows) + " keys of " + svg_number(kw) +
                                   " x " + svg_number(kh);
    const std::string_view screen_label = "screen area";
    const double swatch_x = left + (static_cast<double>(title_text.size()) + 2) * advance * title;
    const double label_x = swatch_x + 3.5 * title;
    right = std::max(right, label_x + static_cast<double>(screen_label.size()) * advance * title -
                                margin * 0.5);
    const double width = right - left + 2 * margin;
    const double height = bottom - top + 2 * margin + title;
    // Every key's command text in one size, that of the longest text filling 0.9 of a key's
    // width, at most 0.2 of its height. They are set in pixels (1/96 inch, each text scaled
    // back), in a whole number of them when that leaves at least two: a renderer fits a text
    // of a fraction of a unit to its pixels unevenly.
    constexpr double pixels = 96;
    const double fitting =
        pixels * std::min<double>(kh * 0.2F, 0.9 * kw / (advance * static_cast<double>(longest)));
    const double command_size = fitting >= 2 ? std::floor(fitting) : fitting;
    const std::string in_pixels = "transform=\"scale(" + svg_number(1 / pixels) + ")\" ";

    Svg_document svg(output, width, height, "in", left - margin, top - margin - title, width,
                     height);
    svg.style(rules(line));
    svg.text(left, top - margin / 2, title, title_text, "");
    svg.line(swatch_x, top - margin / 2 - title / 3, swatch_x + 3 * title,
             top - margin / 2 - title / 3, "class=\"screen-area\" data-legend=\"screen area\"");
    svg.text(label_x, top - margin / 2, title, screen_label,
             "class=\"screen-area-label\" fill=\"#3050a0\"");
    svg.rect(std::min(area[0], area[2]), std::min(area[1], area[3]), std::fabs(area[2] - area[0]),
             std::fabs(area[3] - area[1]), "class=\"tablet\"");
    std::int64_t drawn = 0;
    for (int row = 1; row <= header.rows && drawn < drawn_keys; ++row) {
        for (int column = 1; column <= header.columns && drawn < drawn_keys; ++column, ++drawn) {
            const std::int32_t offset = entry(column, row);
            Bytes text;
            text_of(offset, text); // checked above
            const double x = area[0] + kw * static_cast<float>(column - 1);
            const double y = area[1] + kh * static_cast<float>(row - 1);
            std::string attributes = "class=\"key";
            const auto shared = shared_colour.find(offset);
            if (shared != shared_colour.end()) {
                attributes += " shared\" style=\"fill: ";
                attributes += shared_fills[shared->second];
                attributes += "\" data-block=\"" + std::to_string(offset);
            }
            attributes += "\" data-column=\"" + std::to_string(column) + "\" data-row=\"" +
                          std::to_string(row) + "\"";
            svg.rect(x, y, kw, kh, attributes);
            if (!text.empty()) {
                svg.text(pixels * (x + kw * 0.05F), pixels * (y + kh * 0.55F), command_size,
                         shown_text(text),
                         in_pixels + "class=\"command\" data-column=\"" + std::to_string(column) +
                             "\" data-row=\"" + std::to_string(row) + "\"");
            }
        }
    }
    svg.rect(std::min(screen[0], screen[2]), std::min(screen[1], screen[3]),
             std::fabs(screen[2] - screen[0]), std::fabs(screen[3] - screen[1]),
             "class=\"screen-area\"");
    if (!view.left_out.empty()) {
        // In the bottom margin in red (a style, which the text rule does not outweigh), as
        // large as the margin and the drawing's width allow (a monospace character is about
        // 0.6 of its size wide).
        const double size =
            std::min(margin * 0.4, width / (0.65 * static_cast<double>(view.left_out.size())));
        svg.text(left, bottom + margin / 2 + size / 3, size, view.left_out,
                 "class=\"left-out\" style=\"fill: #c00000\"");
    }
    view.status = svg.finish() ? View_status::drawn : View_status::not_written;
    return view;
}

} // namespace zebu

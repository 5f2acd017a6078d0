// The screen menu file drawn: the alpha and graphics windows on a screen outline, then one
// panel per menu image group with its boxes at their coordinates and their command texts.
#include "formats/screen_layout.hpp"
#include "view/support_view.hpp"
#include "view/svg_document.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <string_view>
#include <vector>

namespace zebu {
namespace {

using namespace screen_layout;

// The screen outline in pixels, widened to hold every graphics window; alpha windows are
// given in character cells, 80 columns and 25 rows across it.
constexpr double screen_width = 640;
constexpr double screen_height = 480;
constexpr double text_columns = 80;
constexpr double text_rows = 25;
// Free space around the drawing. The view box starts at -margin in both directions, so the screen
// outline keeps its top left corner at 0, 0.
constexpr double margin = 20;
// A panel is drawn this wide (its boxes scaled to fit), at least.
constexpr double panel_width = 300;
constexpr double panel_gap = 24;
// Font size of titles and labels, and also a measure for the layout: twice this height is kept
// free above each row of panels for the group titles.
constexpr double title_size = 13;

// The box rules set no stroke-width, because each box in a panel gets its own as an attribute and
// a style rule would override that. The legend classes share their rules with the looks they
// explain, so a change of colour reaches both.
constexpr std::string_view rules =
    "text { font-family: monospace; fill: #202020; }\n"
    ".screen { fill: #f8f8f8; stroke: #404040; stroke-width: 2; }\n"
    ".alpha { fill: #dde8ff; stroke: #3050a0; stroke-width: 1; }\n"
    ".graphics { fill: #e8f5e0; stroke: #307030; stroke-width: 1; }\n"
    ".panel, .legend-panel { fill: #ffffff; stroke: #808080; stroke-width: 1; }\n"
    ".panel.active, .legend-panel-active { fill: #fff8e0; stroke: #c07000; stroke-width: 3; }\n"
    ".box, .legend-box { fill: #f0f0f0; stroke: #202020; }\n"
    ".box.empty, .legend-box.legend-empty { fill: none; stroke-dasharray: 4 3; }\n";

// The legend below the panels: a swatch of each look (its classes) and what it means.
struct Legend_entry {
    std::string_view classes;
    std::string_view meaning;
};
constexpr std::array<Legend_entry, 4> legend_entries{{
    {"legend-panel", "group panel"},
    {"legend-panel-active", "active group panel"},
    {"legend-box", "box with a command"},
    {"legend-box legend-empty", "box without a command"},
}};
constexpr double legend_swatch = 24;
// Distance from the top of one legend row to the next. It must stay above legend_swatch: 32
// against 24 leaves 8 between swatches.
constexpr double legend_row = 32;

// A used slot of the box table. The number is its place in the table, counted from 1, and the text
// has already been through shown_text; an empty text means a box without a command.
struct Box {
    int number = 0;
    Table_record record;
    std::string text;
};

// What the file tells of one menu image group, gathered from the group table, the list of active
// groups and the boxes that name it. Any of the three is enough to give a group a panel. The image
// words count only when has_image is set.
struct Group {
    int number = 0;
    bool has_image = false;
    std::array<std::int16_t, 4> image_words{};
    bool active = false;
    std::vector<Box> boxes;
};

// Whether size bytes from position lie in the file. Negative values fail, and the sum is made in
// 64 bits so that large 32-bit fields cannot wrap. In a file of 100 bytes, position 90 passes with
// size 10 and fails with size 11.
bool inside(Bytes file, std::int64_t position, std::int64_t size) {
    return position >= 0 && size >= 0 && position + size <= static_cast<std::int64_t>(file.size());
}

// Does no check of its own: the table that holds the position must have passed inside before.
Table_record record_at(Bytes file, std::int64_t position) {
    return decode_record(file.subspan(static_cast<std::size_t>(position), record_size));
}

Support_view damaged(std::string problem) {
    Support_view view;
    view.status = View_status::damaged;
    view.kind = "screen menu file";
    view.problem = std::move(problem);
    return view;
}

std::string number_text(int value) {
    return std::to_string(value);
}

} // namespace

// The size is tested first, so that the version word can be read, and draw_screen_menu relies on
// the same test when it takes the whole header.
bool is_screen_menu_file(Bytes file) {
    return file.size() >= static_cast<std::size_t>(header_end) && get_i16(file, 0) == version;
}

// Works in three steps: decode and check the whole file, place the panels, then write the SVG. The
// order matters, since the document's head needs the final size and a damaged file must be found
// before anything goes to the output.
Support_view draw_screen_menu(Bytes file, Svg_output& output) {
    const Header header = decode_header(file.first(header_end));
    // The tables are checked whole, once, and the reads further down rely on it. A negative count
    // gives a negative size, which inside refuses. The active count is held to the capacity
    // because it bounds the index into header.active.
    if (!inside(file, header.alpha_table, std::int64_t{alpha_windows} * alpha_record_size) ||
        !inside(file, header.graphics_table,
                std::int64_t{graphics_windows} * graphics_record_size) ||
        !inside(file, header.group_table, std::int64_t{header.max_image} * record_size) ||
        !inside(file, header.box_table, std::int64_t{header.box_count} * record_size) ||
        !inside(file, header.data_area, header.used_size) || header.active_count < 0 ||
        header.active_count > active_capacity) {
        return damaged("a table or the data area lies outside the file");
    }

    // Kept in order of group number, which becomes the order of the panels. The index operator
    // makes a group on first mention, so each of the loops below sets the number itself.
    std::map<int, Group> groups;
    for (int g = 1; g <= header.max_image; ++g) {
        const Table_record record = record_at(file, group_position(header, g));
        // A block of -1 marks a slot without an image. Such a group still appears if it is active
        // or has boxes.
        if (record.block != -1) {
            Group& group = groups[g];
            group.number = g;
            group.has_image = true;
            group.image_words = record.words;
        }
    }
    for (int i = 0; i < header.active_count; ++i) {
        const int g = header.active[static_cast<std::size_t>(i)];
        groups[g].number = g;
        groups[g].active = true;
    }
    for (int b = 1; b <= header.box_count; ++b) {
        Box box{b, record_at(file, box_position(header, b)), {}};
        if (box.record.group <= 0) {
            continue; // a free slot
        }
        Bytes text;
        // An offset of -1 succeeds with an empty text, so a box without a command is kept and not
        // taken for damage.
        if (!read_data_block(file, Data_area_variant::wide, header.data_area, header.used_size,
                             box.record.block, text)) {
            return damaged("the text block of menu box " + number_text(b) +
                           " lies outside the data area");
        }
        box.text = shown_text(text);
        Group& group = groups[box.record.group];
        group.number = box.record.group;
        group.boxes.push_back(std::move(box));
    }

    std::array<Alpha_window, alpha_windows> alpha{};
    std::array<Graphics_window, graphics_windows> graphics{};
    double width = screen_width;
    double height = screen_height;
    for (int n = 1; n <= alpha_windows; ++n) {
        alpha[static_cast<std::size_t>(n - 1)] = decode_alpha(
            file.subspan(static_cast<std::size_t>(alpha_position(header, n)), alpha_record_size));
    }
    for (int n = 1; n <= graphics_windows; ++n) {
        const Graphics_window& window = graphics[static_cast<std::size_t>(n - 1)] =
            decode_graphics(file.subspan(static_cast<std::size_t>(graphics_position(header, n)),
                                         graphics_record_size));
        if (window.defined == 1) {
            // Corners may come in either order and are inclusive pixels, hence the larger one plus
            // 1: a window from 0 to 799 widens the outline to 800.
            width = std::max<double>(width, std::max(window.corners[0], window.corners[2]) + 1);
            height = std::max<double>(height, std::max(window.corners[1], window.corners[3]) + 1);
        }
    }

    // Panels in rows as wide as the screen outline (at least one a row).
    struct Placed {
        const Group* group;
        double x, y, scale, width, height;
    };
    std::vector<Placed> placed;
    const double row_width = std::max(width, panel_width);
    double x = 0;
    // The first row of panels starts below the outline with room for its titles: 480 + 26 + 24 =
    // 530 for a screen that was not enlarged.
    double y = height + 2 * title_size + panel_gap;
    double row_height = 0;
    for (const auto& [number, group] : groups) {
        // The farthest coordinates from the origin, by absolute value. Starting at 1 keeps the
        // division for the scale valid for a group without boxes or with all coordinates 0.
        double extent_x = 1;
        double extent_y = 1;
        for (const Box& box : group.boxes) {
            for (std::size_t i = 0; i < 4; i += 2) {
                extent_x = std::max<double>(extent_x, std::abs(box.record.words[i]));
                extent_y = std::max<double>(extent_y, std::abs(box.record.words[i + 1]));
            }
        }
        // One scale serves both directions, so boxes keep their proportions. Extents of 600 by 200
        // give a scale of 0.5 and a panel of 300 by 100.
        const double scale = panel_width / extent_x;
        const double panel_height = std::max(extent_y * scale, 2 * title_size);
        // With a row width of 640, panels start at 0 and 324; a third would start at 648 and end
        // at 948, so it goes to the next row. The test of x keeps a row from being left empty.
        if (x > 0 && x + panel_width > row_width) {
            x = 0;
            y += row_height + 2 * title_size + panel_gap;
            row_height = 0;
        }
        // Holds a pointer into the map, so groups must not change from here on.
        placed.push_back({&group, x, y, scale, panel_width, panel_height});
        x += panel_width + panel_gap;
        row_height = std::max(row_height, panel_height);
    }
    const double legend_top = y + row_height + panel_gap;
    const double total_height =
        legend_top + static_cast<double>(legend_entries.size()) * legend_row + margin;

    // Size and view box are equal, so one unit is one pixel. The box begins at -margin, which is
    // why margin is added once more to the height: it then ends at total_height.
    Svg_document svg(output, row_width + 2 * margin, total_height + margin, "", -margin, -margin,
                     row_width + 2 * margin, total_height + margin);
    svg.style(rules);
    svg.text(0, -margin / 3, title_size,
             "screen " + number_text(static_cast<int>(width)) + " x " +
                 number_text(static_cast<int>(height)),
             "");
    svg.rect(0, 0, width, height, "class=\"screen\"");
    // The cells follow the widened outline: 8 by 19.2 pixels at 640 by 480, and 10 pixels wide at
    // 800.
    const double cell_width = width / text_columns;
    const double cell_height = height / text_rows;
    // The defined windows with their number, in pixels.
    struct Area {
        int number;
        double left, top, width, height;
    };
    std::vector<Area> graphics_areas;
    std::vector<Area> alpha_areas;
    for (int n = 1; n <= graphics_windows; ++n) {
        const Graphics_window& window = graphics[static_cast<std::size_t>(n - 1)];
        const auto& c = window.corners;
        if (window.defined == 1) {
            // Both corner pixels belong to the window, so corners at 10 and 20 give a width of 11.
            graphics_areas.push_back({n, std::min<double>(c[0], c[2]), std::min<double>(c[1], c[3]),
                                      std::abs(c[2] - c[0]) + 1.0, std::abs(c[3] - c[1]) + 1.0});
        }
    }
    for (int n = 1; n <= alpha_windows; ++n) {
        const Alpha_window& window = alpha[static_cast<std::size_t>(n - 1)];
        const auto& v = window.values;
        if (window.defined == 1) {
            // The same inclusive count in cells: columns 0 to 79 make 80 cells, the full width of
            // the outline.
            alpha_areas.push_back({n, std::min(v[0], v[2]) * cell_width,
                                   std::min(v[1], v[3]) * cell_height,
                                   (std::abs(v[2] - v[0]) + 1) * cell_width,
                                   (std::abs(v[3] - v[1]) + 1) * cell_height});
        }
    }
    // Later elements cover earlier ones in SVG, so the graphics windows must be written before the
    // alpha windows.
    for (const Area& a : graphics_areas) {
        svg.rect(a.left, a.top, a.width, a.height,
                 "class=\"graphics\" data-window=\"" + number_text(a.number) + "\"");
    }
    for (const Area& a : alpha_areas) {
        svg.rect(a.left, a.top, a.width, a.height,
                 "class=\"alpha\" data-window=\"" + number_text(a.number) + "\"");
        svg.text(a.left + 4, a.top + std::min(a.height, title_size + 2) - 2,
                 std::min(a.height * 0.8, title_size), "alpha " + number_text(a.number), "");
    }
    // Each graphics window's name, below the alpha windows that cover its top left corner
    // (drawn over it), when it then still lies inside the window.
    for (const Area& g : graphics_areas) {
        const std::string label = "graphics " + number_text(g.number);
        const double label_left = g.left + 4;
        // The width is an estimate of 0.6 of the font size for a monospace character: "graphics 1"
        // has 10 characters and counts as 78 pixels.
        const double label_right =
            label_left + 0.6 * title_size * static_cast<double>(label.size());
        double label_top = g.top + 2;
        // A move can bring the label under a window that was already passed in the list, so the
        // list is gone through again until nothing moves. The label only goes down, below the
        // window it met, so no window can move it twice and the loop ends.
        for (bool moved = true; moved;) {
            moved = false;
            for (const Area& a : alpha_areas) {
                if (label_left < a.left + a.width && a.left < label_right &&
                    label_top < a.top + a.height && a.top < label_top + title_size + 2) {
                    label_top = a.top + a.height + 2;
                    moved = true;
                }
            }
        }
        if (label_top + title_size + 2 <= g.top + g.height) {
            svg.text(label_left, label_top + title_size, title_size, label,
                     "class=\"window-label\" data-window=\"" + number_text(g.number) + "\"");
        }
    }

    for (const Placed& p : placed) {
        const Group& group = *p.group;
        std::string title = "group " + number_text(group.number);
        if (group.active) {
            title += " (active)";
        }
        if (group.has_image) {
            title += "  image";
            for (const std::int16_t word : group.image_words) {
                title += " " + number_text(word);
            }
        }
        svg.text(p.x, p.y - title_size / 2, title_size, title, "");
        svg.rect(p.x, p.y, p.width, p.height,
                 group.active ? "class=\"panel active\"" : "class=\"panel\"");
        // Inside this group coordinates are those of the file. The panel's own frame is drawn
        // before it, outside the scaling, so that its line width stays as the style gives it.
        svg.open_group("class=\"group\" data-group=\"" + number_text(group.number) +
                       "\" transform=\"translate(" + svg_number(p.x) + " " + svg_number(p.y) +
                       ") scale(" + svg_number(p.scale) + ")\"");
        // Undoes the scale, so that lines come out 1 pixel wide: at a scale of 0.5 the stroke is 2
        // units.
        const double stroke = 1 / p.scale;
        for (const Box& box : group.boxes) {
            const auto& w = box.record.words;
            const double left = std::min(w[0], w[2]);
            const double top = std::min(w[1], w[3]);
            const double bw = std::abs(w[2] - w[0]);
            const double bh = std::abs(w[3] - w[1]);
            svg.rect(left, top, bw, bh,
                     std::string(box.text.empty() ? "class=\"box empty\"" : "class=\"box\"") +
                         " data-box=\"" + number_text(box.number) + "\" stroke-width=\"" +
                         svg_number(stroke) + "\"");
            if (!box.text.empty()) {
                // At most 11 pixels once scaled, and less when the text is long for its box. A box
                // 60 wide with 10 characters allows 9 units; at 0.6 of that each, the text takes
                // 54. The text is not empty here, so the division holds.
                const double size =
                    std::min(11 / p.scale, 1.5 * bw / static_cast<double>(box.text.size()));
                svg.text(left + 3 * stroke, top + bh / 2 + size / 3, size, box.text,
                         "class=\"command\" data-box=\"" + number_text(box.number) + "\"");
            }
        }
        svg.close_group();
    }
    svg.open_group("class=\"legend\"");
    for (std::size_t i = 0; i < legend_entries.size(); ++i) {
        const double row_top = legend_top + static_cast<double>(i) * legend_row;
        svg.rect(0, row_top, 2 * legend_swatch, legend_swatch,
                 "class=\"" + std::string(legend_entries[i].classes) + "\"");
        svg.text(2 * legend_swatch + 12, row_top + legend_swatch / 2 + title_size / 3, title_size,
                 legend_entries[i].meaning, "class=\"legend-text\"");
    }
    svg.close_group();
    Support_view view;
    // The result of finish covers the earlier writes too, so this one test is enough.
    view.status = svg.finish() ? View_status::drawn : View_status::not_written;
    view.kind = "screen menu file";
    return view;
}

} // namespace zebu

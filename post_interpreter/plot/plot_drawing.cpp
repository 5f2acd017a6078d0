/*
 * Turns a plot_job into the text of one SVG document. A first pass over the operations collects
 * the bounds of what will be drawn in the chosen plane, and from their larger side comes a unit
 * that sizes margins, strokes and lettering alike. Legend texts are wrapped before any output,
 * because the viewBox at the head of the document needs the final height. The tool path is then
 * written in a group flipped so that the second axis points up, while title, legend and scale bar
 * stand outside it and negate that axis themselves.
 */
#include "plot/plot_drawing.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

namespace kelv {
namespace {

// A point in the drawing plane, u across and v up, in job units. Z is not kept, so code that needs
// the height passes it separately.
struct point2 {
    double u = 0.0;
    double v = 0.0;
};

struct bounds {
    // Starting from reversed infinities, the first point added sets both ends. A min_u that is
    // still infinite tells draw_plot that nothing was added.
    double min_u = INFINITY, max_u = -INFINITY, min_v = INFINITY, max_v = -INFINITY;
    double min_z = INFINITY, max_z = -INFINITY;
    // Z comes apart from p because the XY projection loses it and the colours need its range in
    // every plane. A NaN compares false and leaves the old bound, which is the first argument, in
    // place.
    void add(point2 p, double z) {
        min_u = std::min(min_u, p.u);
        max_u = std::max(max_u, p.u);
        min_v = std::min(min_v, p.v);
        max_v = std::max(max_v, p.v);
        min_z = std::min(min_z, z);
        max_z = std::max(max_z, z);
    }
};

// Shortest decimal text that reads back as the same double, with a point whatever the locale. The
// longest such text is 24 characters, so the buffer suffices.
std::string number(double value) {
    // The words for infinity and NaN are not numbers in SVG and would spoil the attribute they
    // stand in.
    if (!std::isfinite(value)) {
        return "0";
    }
    // Minus zero equals zero, so this drops its sign. It arises where a zero coordinate is
    // negated, as in -box.max_v, and would print as -0.
    if (value == 0) {
        value = 0;
    }
    std::array<char, 32> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    // to_chars writes no terminating null, so the length has to come from its end pointer.
    return {digits.data(), static_cast<std::size_t>(end - digits.data())};
}

// Makes job text fit for element content and for double-quoted attributes. Control characters and
// bytes from 127 up are dropped: the document declares itself UTF-8, and a byte from another code
// page would make it ill-formed.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            if (static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 127) {
                out.push_back(c);
            }
        }
    }
    return out;
}

// Both side views put Z on the second axis, so height points up in them.
point2 project(const point3& p, plot_plane plane) {
    switch (plane) {
    case plot_plane::xz:
        return {p.x, p.z};
    case plot_plane::yz:
        return {p.y, p.z};
    case plot_plane::xy:
        break;
    }
    return {p.x, p.y};
}

// The points of an arc in the XY plane from its start to its end around its centre, for the
// side views and the bounds (a full turn when start and end coincide).
std::vector<point3> arc_points(const plot_move& m, int steps) {
    // The radius comes from the start point alone. An end point at another distance from the
    // centre is still met, because the last point is replaced below.
    const double radius = std::hypot(m.from.x - m.centre.x, m.from.y - m.centre.y);
    const double start = std::atan2(m.from.y - m.centre.y, m.from.x - m.centre.x);
    double sweep = std::atan2(m.to.y - m.centre.y, m.to.x - m.centre.x) - start;
    constexpr double turn = 2 * std::numbers::pi;
    if (m.counter_clockwise) {
        // The difference of two atan2 results lies between minus and plus one turn, and here it is
        // brought to the side the direction asks for. From 90 to 0 degrees it is -90, which stays
        // for clockwise and becomes 270 for counter-clockwise. The small tolerance makes
        // coinciding ends a full turn. A loop is needed because a difference of a whole negative
        // turn first becomes 0 and needs a second step.
        while (sweep <= 1e-12) {
            sweep += turn;
        }
    } else {
        while (sweep >= -1e-12) {
            sweep -= turn;
        }
    }
    std::vector<point3> points;
    // Starts at 1, so the arc's own start is not in the result and callers supply it themselves.
    // steps has to be at least 1, or back() below would be called on an empty vector.
    for (int i = 1; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double angle = start + sweep * t;
        points.push_back({m.centre.x + radius * std::cos(angle),
                          m.centre.y + radius * std::sin(angle),
                          m.from.z + (m.to.z - m.from.z) * t});
    }
    // Puts the exact end in place of the computed one, so that rounding leaves no gap before the
    // next move.
    points.back() = m.to;
    return points;
}

// The colour of a height: blue at the lowest Z, through green, to red at the highest.
std::string z_colour(double z, double min_z, double max_z) {
    // With a single height there is no range to divide by, and t = 1 gives red throughout.
    const double t = max_z > min_z ? (z - min_z) / (max_z - min_z) : 1.0;
    const auto channel = [](double value) {
        return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
    };
    // Red rises over the upper half, blue falls over the lower half and green peaks in the middle.
    // For t = 0.25 the channels are 0, 0.5 and 0.5, which gives #008080.
    const int r = channel(2 * t - 1);
    const int g = channel(1 - std::fabs(2 * t - 1));
    const int b = channel(1 - 2 * t);
    // Seven characters and the null fill the buffer exactly. The clamp in channel holds each value
    // to two hex digits.
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "#%02x%02x%02x", r, g, b);
    return text.data();
}

// A round length for the scale bar: 1, 2 or 5 times a power of ten, near a fifth of `span`.
double bar_length(double span) {
    // The floor keeps the logarithm finite for a span of zero.
    const double target = std::max(span, 1e-9) / 5;
    const double power = std::pow(10.0, std::floor(std::log10(target)));
    // The factor 1.5 accepts a bar up to a third shorter than the target. For a span of 100 the
    // target is 20 and the power 10: step 1 reaches 15 and fails, step 2 reaches 30 and gives a
    // bar of 20.
    for (const double step : {1.0, 2.0, 5.0}) {
        if (step * power * 1.5 >= target) {
            return step * power;
        }
    }
    // Reached when the target is above 7.5 times the power: a span of 400 has the target 80, where
    // step 5 reaches just 75, so the bar is 100.
    return 10 * power;
}

// The description set in monospace (each character 0.6 of the size wide) within a line of
// max_chars characters: broken at spaces, a word longer than a line broken inside.
std::vector<std::string> wrapped(std::string_view text, std::size_t max_chars) {
    // With a width of zero the loop that breaks long words would remove nothing and not end.
    max_chars = std::max<std::size_t>(max_chars, 1);
    std::vector<std::string> lines;
    std::string current;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        std::string_view word =
            text.substr(at, space == std::string_view::npos ? text.npos : space - at);
        at = space == std::string_view::npos ? text.size() : space + 1;
        // Leading, trailing and repeated spaces give empty words. Skipping them reduces a run of
        // spaces to one.
        if (word.empty()) {
            continue;
        }
        // The 1 is the joining space. With a limit of 5, "ab cd efghijk" becomes "ab cd", "efghi"
        // and "jk".
        if (!current.empty() && current.size() + 1 + word.size() <= max_chars) {
            current += ' ';
            current += word;
            continue;
        }
        if (!current.empty()) {
            lines.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is emptied explicitly.
            current.clear();
        }
        // The strict comparison leaves a remainder of at least one character, which starts the
        // next line and can still be joined by the words after it.
        while (word.size() > max_chars) {
            lines.emplace_back(word.substr(0, max_chars));
            word.remove_prefix(max_chars);
        }
        current = word;
    }
    // An empty text yields no lines at all, which the height sum in draw_plot has to allow for.
    if (!current.empty()) {
        lines.push_back(std::move(current));
    }
    return lines;
}

} // namespace

std::string draw_plot(const plot_job& job, plot_plane plane) {
    // Used both for the bounds and for drawing, so a side view's polyline runs through exactly the
    // points that were measured. A full turn is cut into 15-degree pieces.
    constexpr int side_view_steps = 24;
    bounds box;
    for (const plot_operation& op : job.operations) {
        for (const plot_move& m : op.moves) {
            box.add(project(m.from, plane), m.from.z);
            box.add(project(m.to, plane), m.to.z);
            // The ends alone would miss how far an arc bulges. In the XY view the true curve can
            // pass the sampled points by less than 1% of the radius, which the margin takes up.
            if (m.kind == move_kind::arc) {
                for (const point3& p : arc_points(m, side_view_steps)) {
                    box.add(project(p, plane), p.z);
                }
            }
        }
        for (const point3& p : op.holes) {
            box.add(project(p, plane), p.z);
        }
        for (const point3& p : op.tool_changes) {
            box.add(project(p, plane), p.z);
        }
    }
    // A job with nothing to draw gets a unit square, so the sizes below stay finite.
    if (!std::isfinite(box.min_u)) {
        box = {0, 1, 0, 1, 0, 0};
    }
    // The larger side sets the scale. Its floor keeps unit above zero for a job of one point,
    // since scale divides by it.
    const double span = std::max({box.max_u - box.min_u, box.max_v - box.min_v, 1e-6});
    const double margin = span * 0.08;
    const double unit = span / 400; // a pixel of the 400-pixel drawing, in job units
    const double legend = 130 * unit;
    const double left = box.min_u - margin;
    // SVG's y axis points down, so the highest v becomes the smallest y. The 30 pixels above the
    // margin hold the plane's title.
    const double top = -box.max_v - margin - 30 * unit;
    // A path whose width is its larger side comes to 400 pixels, two margins of 32 and a legend of
    // 130, together 594.
    const double width = box.max_u - box.min_u + 2 * margin + legend;
    // The legend's texts: an operation's file name, then its description over as many lines
    // as it takes within the legend's width (less a gap at the drawing's edge).
    const double text = 11 * unit;
    const double description_size = 0.85 * text;
    constexpr double monospace_advance = 0.6;
    // The unit cancels out, so the result does not depend on the job: 124 / (0.6 * 0.85 * 11) is
    // 22.1, cut to 22 characters.
    const auto description_chars =
        static_cast<std::size_t>((legend - 6 * unit) / (monospace_advance * description_size));
    std::vector<std::vector<std::string>> descriptions;
    double legend_height = 0;
    for (const plot_operation& op : job.operations) {
        descriptions.push_back(wrapped(op.description, description_chars));
        // Adds up the same steps by which ly advances in the legend loop below, so a change to one
        // has to be made in the other. Counting at least one line keeps the unsigned subtraction
        // from wrapping for an empty description.
        legend_height +=
            1.3 * text +
            1.1 * description_size *
                static_cast<double>(std::max<std::size_t>(descriptions.back().size(), 1) - 1) +
            1.8 * text;
    }
    // Has to be at least 2, since the colour scale divides by colour_steps - 1.
    constexpr int colour_steps = 10;
    legend_height += text + (0.5 + 1.2 * colour_steps) * text + margin;
    // The taller of two columns: the path with its margins, title and scale bar, or the legend,
    // which starts level with the highest v.
    const double height =
        std::max(box.max_v - box.min_v + 2 * margin + 70 * unit, -box.max_v + legend_height - top);
    const double scale = 1 / unit;

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    // Width and height are in pixels while the viewBox is in job units, so what follows can use
    // job coordinates directly.
    svg += number(std::round(width * scale)) + "\" height=\"" + number(std::round(height * scale)) +
           "\" viewBox=\"" + number(left) + " " + number(top) + " " + number(width) + " " +
           number(height) + "\">\n";
    const std::string line = number(1.5 * unit);
    svg += "<style>\n"
           "text { font-family: sans-serif; fill: #202020; }\n"
           ".description { font-family: monospace; }\n"
           ".rapid { fill: none; stroke-width: " +
           line + "; stroke-dasharray: " + number(6 * unit) + " " + number(4 * unit) +
           "; }\n"
           ".feed, .arc { fill: none; stroke-width: " +
           number(2 * unit) +
           "; }\n"
           ".hole { fill: none; stroke: #000000; stroke-width: " +
           line +
           "; }\n"
           ".tool-change { fill: #ffffff; stroke: #800080; stroke-width: " +
           line + "; }\n</style>\n";
    // SVG paints in document order, so the white background has to come before the rest.
    svg += "<rect x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" + number(width) +
           "\" height=\"" + number(height) + "\" fill=\"#ffffff\"/>\n";
    // Indexed by the value of plot_plane, so the names have to keep the order of that enumeration.
    const std::array<const char*, 3> plane_names{"XY", "XZ", "YZ"};
    svg += "<text x=\"" + number(left + 10 * unit) + "\" y=\"" + number(top + 20 * unit) +
           "\" font-size=\"" + number(14 * unit) + "\">" + plane_names[static_cast<int>(plane)] +
           " plane</text>\n";

    // The drawing in job coordinates with the second axis up.
    svg += "<g class=\"tool-path\" transform=\"scale(1 -1)\">\n";
    // Builds the path data of one move: a straight line for a rapid or feed, an SVG arc in the XY
    // plane, and a polyline in a side view, where the arc no longer looks circular.
    const auto move_path = [&](const plot_move& m) {
        const point2 from = project(m.from, plane);
        const point2 to = project(m.to, plane);
        std::string d = "M " + number(from.u) + " " + number(from.v);
        if (m.kind != move_kind::arc) {
            return d + " L " + number(to.u) + " " + number(to.v);
        }
        if (plane != plot_plane::xy) {
            for (const point3& p : arc_points(m, side_view_steps)) {
                const point2 q = project(p, plane);
                d += " L " + number(q.u) + " " + number(q.v);
            }
            return d;
        }
        // Drawn as two arcs through the middle point, each at most half a turn (so the
        // large-arc flag is 0); the sweep flag is the turn (the second axis points up).
        const double radius = std::hypot(m.from.x - m.centre.x, m.from.y - m.centre.y);
        // Of two steps, the first point is the one halfway round. Splitting there is also what
        // makes a full circle visible, since SVG leaves out an arc whose two ends coincide.
        const point3 middle = arc_points(m, 2)[0];
        const std::string arc = " A " + number(radius) + " " + number(radius) + " 0 0" +
                                (m.counter_clockwise ? " 1 " : " 0 ");
        d += arc + number(middle.x) + " " + number(middle.y);
        d += arc + number(to.u) + " " + number(to.v);
        return d;
    };
    for (std::size_t n = 0; n < job.operations.size(); ++n) {
        const plot_operation& op = job.operations[n];
        svg += " <g class=\"operation\" data-file=\"" + escaped(op.file) + "\">\n";
        svg += "  <title>" + escaped(op.file + "  " + op.description) + "</title>\n";
        for (const plot_move& m : op.moves) {
            const char* kind = m.kind == move_kind::rapid  ? "rapid"
                               : m.kind == move_kind::feed ? "feed"
                                                           : "arc";
            // A move has one colour, that of its mean height: from Z 5 down to Z -1 it is the
            // colour of Z 2. The style sheet sets no stroke for these classes, as it would
            // override this attribute. data-end keeps all three coordinates whatever the plane.
            svg += "  <path class=\"" + std::string(kind) + "\" d=\"" + move_path(m) +
                   "\" stroke=\"" + z_colour((m.from.z + m.to.z) / 2, box.min_z, box.max_z) +
                   "\" data-end=\"" + number(m.to.x) + " " + number(m.to.y) + " " + number(m.to.z) +
                   "\"/>\n";
        }
        for (const point3& p : op.holes) {
            const point2 q = project(p, plane);
            svg += "  <circle class=\"hole\" cx=\"" + number(q.u) + "\" cy=\"" + number(q.v) +
                   "\" r=\"" + number(5 * unit) + "\" data-point=\"" + number(p.x) + " " +
                   number(p.y) + " " + number(p.z) + "\"/>\n";
            // The cross reaches 7 pixels from the centre, beyond the 5-pixel circle, so its height
            // colour shows outside the black ring.
            svg += "  <path class=\"hole-cross\" d=\"M " + number(q.u - 7 * unit) + " " +
                   number(q.v) + " h " + number(14 * unit) + " M " + number(q.u) + " " +
                   number(q.v - 7 * unit) + " v " + number(14 * unit) + "\" stroke=\"" +
                   z_colour(p.z, box.min_z, box.max_z) + "\" stroke-width=\"" + line + "\"/>\n";
        }
        for (const point3& p : op.tool_changes) {
            const point2 q = project(p, plane);
            svg += "  <rect class=\"tool-change\" x=\"" + number(q.u - 4 * unit) + "\" y=\"" +
                   number(q.v - 4 * unit) + "\" width=\"" + number(8 * unit) + "\" height=\"" +
                   number(8 * unit) + "\" data-point=\"" + number(p.x) + " " + number(p.y) + " " +
                   number(p.z) + "\"/>\n";
        }
        svg += " </g>\n";
    }
    svg += "</g>\n";

    // Legend: the operations, the Z colour scale and the scale bar.
    const double lx = box.max_u + margin;
    // The legend is outside the flipped group, where its letters would be upside down, so heights
    // are negated by hand from here on.
    double ly = -box.max_v;
    for (std::size_t n = 0; n < job.operations.size(); ++n) {
        svg += "<text class=\"layer-name\" x=\"" + number(lx) + "\" y=\"" + number(ly) +
               "\" font-size=\"" + number(text) + "\">" + escaped(job.operations[n].file) +
               "</text>\n";
        ly += 1.3 * text;
        for (std::size_t i = 0; i < descriptions[n].size(); ++i) {
            // The step to the first line was made after the file name, so just the later lines
            // advance ly.
            if (i > 0) {
                ly += 1.1 * description_size;
            }
            svg += "<text class=\"description\" data-operation=\"" + std::to_string(n + 1) +
                   "\" x=\"" + number(lx) + "\" y=\"" + number(ly) + "\" font-size=\"" +
                   number(description_size) + "\">" + escaped(descriptions[n][i]) + "</text>\n";
        }
        ly += 1.8 * text;
    }
    ly += text;
    svg += "<text x=\"" + number(lx) + "\" y=\"" + number(ly) + "\" font-size=\"" + number(text) +
           "\">Z</text>\n";
    for (int i = 0; i < colour_steps; ++i) {
        // Runs from the highest Z at the top to the lowest at the bottom: a range of 0 to 9 gives
        // 9, 8 and so on to 0. The first and last patches get a label.
        const double z = box.max_z - (box.max_z - box.min_z) * i / (colour_steps - 1);
        const double y = ly + 0.5 * text + i * 1.2 * text;
        svg += "<rect x=\"" + number(lx) + "\" y=\"" + number(y) + "\" width=\"" +
               number(1.5 * text) + "\" height=\"" + number(1.2 * text) + "\" fill=\"" +
               z_colour(z, box.min_z, box.max_z) + "\"/>\n";
        if (i == 0 || i == colour_steps - 1) {
            svg += "<text x=\"" + number(lx + 2 * text) + "\" y=\"" + number(y + text) +
                   "\" font-size=\"" + number(text) + "\">" + number(z) + "</text>\n";
        }
    }
    const double bar = bar_length(span);
    // Lies 20 pixels below the lower margin and 20 above the end of the space that height reserves
    // for the path column.
    const double by = -box.min_v + margin + 20 * unit;
    svg += "<path class=\"scale-bar\" d=\"M " + number(box.min_u) + " " + number(by) + " h " +
           number(bar) + " M " + number(box.min_u) + " " + number(by - 4 * unit) + " v " +
           number(8 * unit) + " M " + number(box.min_u + bar) + " " + number(by - 4 * unit) +
           " v " + number(8 * unit) + "\" stroke=\"#000000\" stroke-width=\"" + line + "\"/>\n";
    svg += "<text x=\"" + number(box.min_u + bar + 6 * unit) + "\" y=\"" + number(by + 4 * unit) +
           "\" font-size=\"" + number(text) + "\">" + number(bar) + " job units</text>\n";
    svg += "</svg>\n";
    return svg;
}

} // namespace kelv

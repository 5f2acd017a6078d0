/*
 * Builds the SVG as text in a buffer and hands it to the output in pieces, so a large drawing is
 * never held whole. The constructor writes the head, the element methods append lines indented by
 * the current group depth, and pass_on empties the buffer when it is full enough. A failed write
 * is remembered in written_ and reported by finish, which must come last because it writes what is
 * still in the buffer.
 */
#include "view/svg_document.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace zebu {
namespace {

// The text is handed on in pieces of about this size.
constexpr std::size_t piece_size = 64 * 1024;

} // namespace

// Gives the shortest digits that read back as the same value, with a point as the decimal sign in
// any locale. Infinity and NaN have no form in SVG and become 0. The longest double takes 24
// characters, so 32 are enough.
std::string svg_number(double value) {
    if (!std::isfinite(value)) {
        return "0";
    }
    if (value == 0) {
        value = 0; // no "-0"
    }
    std::array<char, 32> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    return {digits.data(), static_cast<std::size_t>(end - digits.data())};
}

// Has its own overload because widening would add digits: 0.1f gives "0.1" here, but
// 0.10000000149011612 as a double.
std::string svg_number(float value) {
    if (!std::isfinite(value)) {
        return "0";
    }
    if (value == 0) {
        value = 0;
    }
    std::array<char, 32> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    return {digits.data(), static_cast<std::size_t>(end - digits.data())};
}

// Takes each byte as one character. Bytes from 127 up become numeric references to the code of the
// same value, so 0xE9 is written as "&#233;" and the output stays plain ASCII. Quotes are escaped
// too, so the result also fits in an attribute value.
std::string svg_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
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
        case '\'':
            out += "&apos;";
            break;
        default:
            if (byte < 32 || byte >= 127) {
                // Control codes are not allowed in XML 1.0: shown as a replacement character.
                out += "&#";
                out += std::to_string(byte < 32 ? 0xFFFD : byte);
                out += ';';
            } else {
                out.push_back(c);
            }
        }
    }
    return out;
}

Svg_document::Svg_document(Svg_output& output, double width, double height, std::string_view unit,
                           double view_x, double view_y, double view_width, double view_height)
    : output_(output) {
    // The extra room lets the element that crosses piece_size be appended without growing the
    // buffer, unless it is very long.
    text_.reserve(piece_size + 4096);
    text_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    text_ += svg_number(width);
    text_ += unit;
    text_ += "\" height=\"";
    text_ += svg_number(height);
    text_ += unit;
    text_ += "\" viewBox=\"";
    text_ += svg_number(view_x) + " " + svg_number(view_y) + " " + svg_number(view_width) + " " +
             svg_number(view_height);
    text_ += "\">\n";
}

void Svg_document::style(std::string_view rules) {
    text_ += "<style>\n";
    text_ += rules;
    text_ += "</style>\n";
    pass_on();
}

// The attributes go in as they are, here and in the other methods, so the caller must escape any
// free text in them.
void Svg_document::open_group(std::string_view attributes) {
    text_.append(static_cast<std::size_t>(depth_), ' ');
    text_ += "<g ";
    text_ += attributes;
    text_ += ">\n";
    ++depth_;
    pass_on();
}

void Svg_document::close_group() {
    // Reduced before indenting, so that the end tag lines up with its start tag. Needs an open
    // group.
    --depth_;
    text_.append(static_cast<std::size_t>(depth_), ' ');
    text_ += "</g>\n";
    pass_on();
}

void Svg_document::element_end(std::string_view attributes) {
    if (!attributes.empty()) {
        text_ += ' ';
        text_ += attributes;
    }
    text_ += "/>\n";
    pass_on();
}

void Svg_document::rect(double x, double y, double width, double height,
                        std::string_view attributes) {
    text_.append(static_cast<std::size_t>(depth_), ' ');
    text_ += "<rect x=\"" + svg_number(x) + "\" y=\"" + svg_number(y) + "\" width=\"" +
             svg_number(width) + "\" height=\"" + svg_number(height) + "\"";
    element_end(attributes);
}

void Svg_document::line(double x1, double y1, double x2, double y2, std::string_view attributes) {
    text_.append(static_cast<std::size_t>(depth_), ' ');
    text_ += "<line x1=\"" + svg_number(x1) + "\" y1=\"" + svg_number(y1) + "\" x2=\"" +
             svg_number(x2) + "\" y2=\"" + svg_number(y2) + "\"";
    element_end(attributes);
}

void Svg_document::circle(double x, double y, double radius, std::string_view attributes) {
    text_.append(static_cast<std::size_t>(depth_), ' ');
    text_ += "<circle cx=\"" + svg_number(x) + "\" cy=\"" + svg_number(y) + "\" r=\"" +
             svg_number(radius) + "\"";
    element_end(attributes);
}

void Svg_document::path(std::string_view data, std::string_view attributes) {
    text_.append(static_cast<std::size_t>(depth_), ' ');
    text_ += "<path d=\"";
    text_ += data;
    text_ += "\"";
    element_end(attributes);
}

void Svg_document::text(double x, double y, double size, std::string_view content,
                        std::string_view attributes) {
    text_.append(static_cast<std::size_t>(depth_), ' ');
    text_ += "<text x=\"" + svg_number(x) + "\" y=\"" + svg_number(y) + "\" font-size=\"" +
             svg_number(size) + "\"";
    if (!attributes.empty()) {
        text_ += ' ';
        text_ += attributes;
    }
    text_ += '>';
    // Only the content is escaped; markup in it is shown as text.
    text_ += svg_escaped(content);
    text_ += "</text>\n";
    pass_on();
}

void Svg_document::pass_on() {
    if (text_.size() >= piece_size) {
        // After a failed write the rest is dropped: the drawing is lost anyway.
        written_ = written_ && output_.write(text_);
        text_.clear();
    }
}

bool Svg_document::finish() {
    // Closes groups left open, down to the level inside the svg element itself.
    while (depth_ > 1) {
        close_group();
    }
    text_ += "</svg>\n";
    // Writes the rest whatever its size, since pass_on holds back anything shorter than a piece.
    written_ = written_ && output_.write(text_);
    text_.clear();
    return written_;
}

} // namespace zebu

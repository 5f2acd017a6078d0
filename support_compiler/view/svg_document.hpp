// An SVG document built as text: shapes, texts and groups, with the XML escaping of texts.
#pragma once

#include <string>
#include <string_view>

namespace zebu {

// A number as SVG takes it: the shortest decimal form that reads back as the same double.
std::string svg_number(double value);
// The shortest decimal form of a single real (coordinates that the files hold as floats).
std::string svg_number(float value);
// The text with &, <, > and quotes escaped, and bytes outside printable ASCII as character
// references of their code (Latin-1).
std::string svg_escaped(std::string_view text);

class Svg_document {
  public:
    // The root element: width and height with their unit ("" for plain user units, "in" for
    // inches) and the view box in drawing units.
    Svg_document(double width, double height, std::string_view unit, double view_x, double view_y,
                 double view_width, double view_height);

    // <style> with the class rules of the drawing.
    void style(std::string_view rules);
    // Opens a group; attributes is the raw attribute text (class, transform, data-...).
    void open_group(std::string_view attributes);
    void close_group();
    void rect(double x, double y, double width, double height, std::string_view attributes);
    void line(double x1, double y1, double x2, double y2, std::string_view attributes);
    void circle(double x, double y, double radius, std::string_view attributes);
    void path(std::string_view data, std::string_view attributes);
    void text(double x, double y, double size, std::string_view content,
              std::string_view attributes);
    // The closed document.
    std::string finish();

  private:
    void element_end(std::string_view attributes);

    std::string text_;
    int depth_ = 1;
};

} // namespace zebu

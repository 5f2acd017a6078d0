// An SVG document written as it is built: shapes, texts and groups, with the XML escaping of
// texts. The text goes to its output in pieces of a few tens of kilobytes, so that a drawing of
// any size takes no more memory than that.
#pragma once

#include "view/svg_output.hpp"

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
    // The root element, into output: width and height with their unit ("" for plain user
    // units, "in" for inches) and the view box in drawing units.
    Svg_document(Svg_output& output, double width, double height, std::string_view unit,
                 double view_x, double view_y, double view_width, double view_height);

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
    // Closes the document and hands on the rest of its text; false when any of the text could
    // not be written.
    bool finish();

  private:
    void element_end(std::string_view attributes);
    // Hands the text so far on once it has grown past a piece.
    void pass_on();

    Svg_output& output_;
    std::string text_; // not yet handed on
    bool written_ = true;
    int depth_ = 1;
};

} // namespace zebu

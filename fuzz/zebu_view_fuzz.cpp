// Fuzz target: zebu-view's drawing of a support file (view_support_file) over any bytes.
//
// Seeded with the screen menu, tablet and text font files that ZEBU compiles from the example
// definition files. Checked, besides the sanitizers: nothing is handed to the output unless the
// file is drawn (a damaged file is found out before); a drawn file gives one whole SVG document
// (its start and its end tag); a damaged file tells what is wrong; and an output that refuses
// its first piece makes a drawable file not_written, with the same kind.
#include "view/support_view.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "zebu_view fuzz: %s\n", what);
    std::abort();
}

// Keeps the first and the last bytes of the drawing and counts the rest.
class Kept_output final : public zebu::Svg_output {
  public:
    bool write(std::string_view text) override {
        ++pieces;
        bytes += text.size();
        if (head.size() < 256) {
            head.append(text.substr(0, 256 - head.size()));
        }
        tail.append(text);
        if (tail.size() > 512) {
            tail.erase(0, tail.size() - 256);
        }
        return true;
    }
    std::size_t pieces = 0;
    std::size_t bytes = 0;
    std::string head;
    std::string tail;
};

class Refusing_output final : public zebu::Svg_output {
  public:
    bool write(std::string_view) override { return false; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const zebu::Bytes file(data, size);
    Kept_output output;
    const zebu::Support_view view = zebu::view_support_file(file, output);
    switch (view.status) {
    case zebu::View_status::drawn:
        if (output.head.find("<svg") == std::string::npos ||
            output.tail.find("</svg>") == std::string::npos) {
            fail("a drawn file did not give a whole SVG document");
        }
        break;
    case zebu::View_status::nothing_to_draw:
    case zebu::View_status::damaged:
        if (output.pieces != 0) {
            fail("a file that was not drawn handed text to the output");
        }
        if (view.status == zebu::View_status::damaged && view.problem.empty()) {
            fail("a damaged file without a problem");
        }
        break;
    case zebu::View_status::not_written:
        fail("an output that takes every piece gave not_written");
    }
    if (view.status == zebu::View_status::drawn) {
        Refusing_output refusing;
        const zebu::Support_view again = zebu::view_support_file(file, refusing);
        if (again.status != zebu::View_status::not_written || again.kind != view.kind) {
            fail("a drawable file into an output that refuses it was not not_written");
        }
    }
    return 0;
}

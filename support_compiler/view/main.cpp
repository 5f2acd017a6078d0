// zebu-view: draws a screen menu file, a tablet file or a text font file as SVG.
#include "view/support_view.hpp"
#include "view/svg_output.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include "platform/win32_platform.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>
#endif

#ifndef ZEBU_VERSION
// Has to be a string literal, because the version output joins it to the neighbouring literals at
// compile time.
#define ZEBU_VERSION "0"
#endif

namespace {

constexpr std::string_view help =
    "Usage: zebu-view FILE [-o OUT.svg]\n"
    "Draws a support file as SVG: a screen menu file (its windows on a screen outline and\n"
    "a panel for each menu image group with its boxes and command texts), a tablet file (the\n"
    "overlay at its size in tablet units with the key grid and the key texts) or a text font\n"
    "file (a sheet of its glyphs). Of a tablet of more than 100000 keys the first 100000\n"
    "are drawn, with a note of the rest.\n"
    "\n"
    "  -o OUT.svg  write the drawing to OUT.svg (standard output without -o)\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "\n"
    "Exit status: 0 when the file was drawn, 1 when it is of another kind, damaged or cannot\n"
    "be read or written, 2 after a usage error.\n";

constexpr int status_drawn = 0;
constexpr int status_failed = 1;
constexpr int status_usage = 2;

// Writes to standard error, so a drawing sent to standard output is never mixed with messages, and
// returns the status for main to pass on.
int usage_error(std::string_view problem) {
    std::cerr << "zebu-view: " << problem << "\n"
              << "Usage: zebu-view FILE [-o OUT.svg] (zebu-view --help tells more)\n";
    return status_usage;
}

#ifdef _WIN32
// The arguments after the program name in UTF-8, from the real command line (argv holds them
// in the ANSI code page, which not every name fits).
std::vector<std::string> program_arguments(int, char**) {
    int count = 0;
    // Gives null on failure; the loop is then skipped, the list stays empty and main reports that
    // no file was named. The array and its strings are one block, freed by the single LocalFree.
    wchar_t** const wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide != nullptr && i < count; ++i) {
        // A name that cannot be converted becomes an empty string, so the arguments after it keep
        // their positions.
        arguments.push_back(zebu::utf8_name(wide[i]).value_or(std::string()));
    }
    ::LocalFree(wide);
    return arguments;
}
#else
std::vector<std::string> program_arguments(int argc, char** argv) {
    return {argv + 1, argv + argc};
}
#endif

// A file named in UTF-8.
std::filesystem::path file_path(const std::string& name) {
    // The char8_t string makes the path constructor read the name as UTF-8; from a plain string,
    // Windows would take it in the ANSI code page.
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// Tells how the drawing went; unwritten names the output that did not take all of the
// drawing, if any.
int report(const zebu::Support_view& view, const std::string& input, std::string_view unwritten) {
    switch (view.status) {
    case zebu::View_status::nothing_to_draw:
        std::cerr << "zebu-view: " << input
                  << " is not a screen menu, tablet or text font file: nothing to draw\n";
        return status_failed;
    case zebu::View_status::damaged:
        std::cerr << "zebu-view: " << input << ": damaged " << view.kind << ": " << view.problem
                  << "\n";
        return status_failed;
    case zebu::View_status::drawn:
    case zebu::View_status::not_written:
        break;
    }
    if (!unwritten.empty()) {
        std::cerr << "zebu-view: cannot write " << unwritten << "\n";
        return status_failed;
    }
    if (!view.left_out.empty()) {
        std::cerr << "zebu-view: " << input << ": " << view.left_out << "\n";
    }
    return status_drawn;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = program_arguments(argc, argv);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::cout << help;
        return status_drawn;
    }
    if (arguments.size() == 1 && arguments[0] == "--version") {
        std::cout << "zebu-view " ZEBU_VERSION "\n";
        return status_drawn;
    }
    std::string input;
    std::string output;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "-o") {
            if (i + 1 == arguments.size()) {
                return usage_error("-o needs a file name");
            }
            output = arguments[++i];
        } else if (input.empty() && !arguments[i].starts_with("-")) {
            input = arguments[i];
        } else {
            return usage_error(std::string("unexpected argument ").append(arguments[i]));
        }
    }
    if (input.empty()) {
        return usage_error("no support file named");
    }

    std::ifstream in(file_path(input), std::ios::binary);
    if (!in) {
        std::cerr << "zebu-view: cannot open " << input << "\n";
        return status_failed;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    if (in.bad()) {
        std::cerr << "zebu-view: cannot read " << input << "\n";
        return status_failed;
    }
    if (output.empty()) {
#ifdef _WIN32
        // The drawing is a file: the same bytes as with -o, not LF turned into CR LF.
        std::cout.flush();
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        zebu::Stream_output out(std::cout);
        const zebu::Support_view view = zebu::view_support_file(bytes, out);
        const bool written = out.close() && view.status != zebu::View_status::not_written;
        return report(view, input, written ? "" : "the standard output");
    }
    // The file is opened when the drawing starts, so that a file that is not drawn leaves
    // what is at the output name as it was; a drawing that could not be written whole is
    // removed (a device or other file that is not a plain file is left alone).
    zebu::File_output out(file_path(output));
    const zebu::Support_view view = zebu::view_support_file(bytes, out);
    const bool written = !out.opened() || out.close();
    if (!written || view.status == zebu::View_status::not_written) {
        std::error_code ignored;
        if (std::filesystem::is_regular_file(file_path(output), ignored)) {
            std::filesystem::remove(file_path(output), ignored);
        }
        return report(view, input, output);
    }
    return report(view, input, "");
}

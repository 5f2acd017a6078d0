// Fuzz target: kelv-plot's model and drawing of a job's tool path over fuzzed files.
//
// The input is a tool-path file, a zero byte and a header file (without a zero byte: the
// tool-path file with the fixed header of kelv_fixed_job.hpp). On the in-memory platform a job
// of two entries names them (PART1 and, for a second operation, PART2 over the fixed tool
// path), read_plot_job reads it with kelv's readers and draw_plot draws it in the XY, XZ and YZ
// planes. Checked, besides the sanitizers: the job is read (every file is there), with one
// operation per entry and finite coordinates in every move, hole and tool change (the readers
// keep their numbers finite), and every drawing is one SVG document.
#include "kelv_fixed_job.hpp"
#include "memory_platform.hpp"
#include "plot/plot_drawing.hpp"
#include "plot/tool_path_model.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "kelv_plot fuzz: %s\n", what);
    std::abort();
}

bool finite(const kelv::point3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');

    kelv_test::memory_platform os;
    os.console_limit = 0;
    os.read_piece = 4096;
    os.files["FUZZ.job"] =
        "1\nFUZZ MILL METRIC ABS 0\n0 0 0\nNONE NONE\nPART1.nc2 fuzzed part\nPART2.nc2 fixed\n";
    os.files["PART1.nc2"] = input.substr(0, zero);
    os.files["PART1.txt"] =
        zero == std::string_view::npos ? kelv_fuzz::fixed_header : input.substr(zero + 1);
    os.files["PART2.nc2"] = kelv_fuzz::fixed_tool_path;
    os.files["PART2.txt"] = kelv_fuzz::fixed_header;

    kelv::plot_job job;
    if (!kelv::read_plot_job(os, "FUZZ", job)) {
        fail("a job whose files are all there was not read");
    }
    if (job.operations.size() != 2) {
        fail("not one operation per job entry");
    }
    for (const kelv::plot_operation& operation : job.operations) {
        for (const kelv::plot_move& move : operation.moves) {
            if (!finite(move.from) || !finite(move.to) || !finite(move.centre)) {
                fail("a move with a coordinate that is not finite");
            }
        }
        for (const kelv::point3& point : operation.holes) {
            if (!finite(point)) {
                fail("a hole with a coordinate that is not finite");
            }
        }
        for (const kelv::point3& point : operation.tool_changes) {
            if (!finite(point)) {
                fail("a tool change with a coordinate that is not finite");
            }
        }
    }
    for (const kelv::plot_plane plane :
         {kelv::plot_plane::xy, kelv::plot_plane::xz, kelv::plot_plane::yz}) {
        const std::string svg = kelv::draw_plot(job, plane);
        if (!svg.starts_with("<?xml") || svg.find("\n<svg ") == std::string::npos ||
            !svg.ends_with("</svg>\n")) {
            fail("a drawing that is not one SVG document");
        }
    }
    return 0;
}

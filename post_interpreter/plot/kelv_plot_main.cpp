// kelv-plot: draws a job's tool path as SVG.
#include "platform/standard_options.hpp"
#include "platform/system_platform.hpp"
#include "plot/plot_drawing.hpp"
#include "plot/tool_path_model.hpp"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// The exit statuses promised at the end are the values returned by usage() and main, so the text
// and those returns have to change together.
constexpr std::string_view help =
    "Usage: kelv-plot JOB [-o OUT.svg] [--plane XZ|YZ]\n"
    "Draws the tool path of the job JOB.job as SVG, read from its tool-path and header files\n"
    "as kelv reads them: one layer per operation, rapid moves dashed, feed moves solid, arcs\n"
    "as arcs, drill holes marked, the tool-change points, a Z colour scale and a scale bar\n"
    "in job units.\n"
    "\n"
    "  -o OUT.svg     write the drawing to OUT.svg (standard output without -o)\n"
    "  --plane XZ|YZ  a side view instead of the XY plane\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "\n"
    "Exit status: 0 when the tool path was drawn, 1 when a file cannot be read or written,\n"
    "2 after a usage error.\n";

// kelv's readers write to the console (the "Processing" lines of the headers, "Cannot open"):
// here that goes to standard error, so that standard output carries the drawing only.
class quiet_platform final : public kelv::platform {
  public:
    // Keeps a reference to the wrapped platform and does not own it, so that platform has to
    // outlive this object. In main, os is declared before quiet and so is destroyed after it.
    explicit quiet_platform(kelv::platform& system) : system(system) {}
    std::unique_ptr<kelv::byte_source> open_input(const std::string& name, int& error) override {
        return system.open_input(name, error);
    }
    std::unique_ptr<kelv::byte_sink> create_output(const std::string& name, int& error) override {
        return system.create_output(name, error);
    }
    std::unique_ptr<kelv::replacement_sink> create_replacement(const std::string& name,
                                                               int& error) override {
        return system.create_replacement(name, error);
    }
    // The one override that does not forward to the wrapped platform. Passing the text on to
    // system.console_write would mix the readers' messages into the SVG, which main sends through
    // that same call when there is no -o.
    void console_write(std::string_view text) override { kelv::write_console_text(stderr, text); }
    void report_error(std::string_view word, int error) override {
        system.report_error(word, error);
    }
    void diagnostic_write(std::string_view line) override { system.diagnostic_write(line); }
    kelv::byte_source& console_input() override { return system.console_input(); }

  private:
    kelv::platform& system;
};

// Returns the usage exit status, so that a caller can print the problem and leave main in one
// statement.
int usage(std::string_view problem) {
    std::string text = "kelv-plot: ";
    text += problem;
    text += "\nUsage: kelv-plot JOB [-o OUT.svg] [--plane XZ|YZ] (kelv-plot --help tells more)\n";
    kelv::write_console_text(stderr, text);
    return 2;
}

} // namespace

int main(int raw_argc, char** raw_argv) {
    kelv::system_platform os;
    kelv::program_arguments command_line(raw_argc, raw_argv);
    const int argc = command_line.count();
    char** const argv = command_line.values();
    // Has to come before the argument loop, which knows neither --help nor --version and would
    // refuse them as unexpected. An empty result means that neither ended the run and the
    // arguments are still to be read.
    if (const std::optional<int> status =
            kelv::answer_standard_options(os, argc, argv, "kelv-plot", help)) {
        return *status;
    }
    std::string job_name;
    std::string output;
    kelv::plot_plane plane = kelv::plot_plane::xy;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // An option that is the last argument has no value, fails the i + 1 test and falls through
        // to the unexpected-argument error. Otherwise the next argument is taken as the value even
        // if it starts with a dash, and a repeated option replaces the earlier value.
        if (argument == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (argument == "--plane" && i + 1 < argc) {
            const std::string_view name = argv[++i];
            if (name == "XZ" || name == "xz") {
                plane = kelv::plot_plane::xz;
            } else if (name == "YZ" || name == "yz") {
                // Names the default, so a later --plane XY undoes an earlier side view.
                plane = kelv::plot_plane::yz;
            } else if (name == "XY" || name == "xy") {
                plane = kelv::plot_plane::xy;
            } else {
                return usage("--plane takes XZ or YZ");
            }
        } else if (job_name.empty() && !argument.starts_with("-")) {
            // The first argument without a leading dash is the job. A second one finds job_name
            // filled and is refused below.
            job_name = argument;
        } else {
            return usage(std::string("unexpected argument ").append(argument));
        }
    }
    if (job_name.empty()) {
        return usage("no job named");
    }
    quiet_platform quiet(os);
    kelv::plot_job job;
    // The job is read in full before the output is created, so a job that cannot be read leaves an
    // existing OUT.svg untouched. The reader has already written its message to standard error
    // through quiet.
    if (!kelv::read_plot_job(quiet, job_name, job)) {
        return 1;
    }
    const std::string svg = kelv::draw_plot(job, plane);
    if (output.empty()) {
        // Goes to os and not to quiet, whose console_write would send the drawing to standard
        // error.
        os.console_write(svg);
        return 0;
    }
    // Through the platform, so that the name is taken as UTF-8 everywhere; a drawing that cannot
    // be written whole leaves no file of it (and an older one as it was).
    int error = 0;
    // The tests below depend on their order: write needs a sink that was created, and commit is
    // reached only after the whole text was accepted.
    const std::unique_ptr<kelv::replacement_sink> out = os.create_replacement(output, error);
    if (out == nullptr ||
        !out->write(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size()) ||
        !out->commit()) {
        kelv::write_console_text(stderr, "kelv-plot: cannot write " + output + "\n");
        return 1;
    }
    return 0;
}

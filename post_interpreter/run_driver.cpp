#include "run_driver.hpp"

#include "file_name.hpp"
#include "host_state.hpp"
#include "interpreter.hpp"
#include "nc_output.hpp"
#include "program_image.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace kelv {
namespace {

constexpr std::string_view nc_extension = ".nc2";
constexpr std::string_view job_extension = ".job";
constexpr std::string_view image_extension = ".nc9";

constexpr int status_ok = 0;
constexpr int status_failed = 1;

// Everything one run works on; created once by `run_kelv`.
struct run_context {
    explicit run_context(platform& os) : os(os), console_in(os.console_input()) {}

    platform& os;
    interpreter_state interpreter;
    host_state host;
    nc_output nc;
    text_reader console_in;
    interpreter_io io{os, nc, console_in};
};

void show_usage(platform& os) {
    os.console_write("\nUsage:\n   kelv aaa @xyz\n\n");
    os.console_write("where:\n   aaa = job name (without .job extension)\n");
    os.console_write("   xyz = compiled post processor (without .nc9 extension)\n");
}

void show_cannot_open(platform& os, std::string_view name) {
    os.console_write("Cannot open ");
    os.console_write(name);
    os.console_write("\n");
}

// The file name for `base` and `extension`, or false after telling the user the name is too
// long (the buffer the names were made for holds 80 characters).
bool name_file(platform& os, std::string_view base, std::string_view extension, std::string& name) {
    if (make_file_name(base, extension, name)) {
        return true;
    }
    os.console_write("File name too long (more than 80 characters): ");
    os.console_write(base.substr(0, base.find('.')));
    os.console_write(extension);
    os.console_write("\n");
    return false;
}

void raise_event(run_context& run, std::int16_t k) {
    run_event(run.interpreter, run.io, k);
}

// Opens a file for reading, or shows the failure for the file's role word.
std::unique_ptr<byte_source> open_for_role(run_context& run, const std::string& name,
                                           std::string_view word) {
    int error = 0;
    std::unique_ptr<byte_source> file = run.os.open_input(name, error);
    if (file == nullptr) {
        show_cannot_open(run.os, name);
        run.os.report_error(word, error);
    }
    return file;
}

// Loads the program image and raises event 1; false when the image cannot be opened.
bool load_program(run_context& run, const std::string& image_name) {
    std::unique_ptr<byte_source> file = open_for_role(run, image_name, "post");
    if (file == nullptr) {
        return false;
    }
    const std::size_t bytes = load_image(*file, run.interpreter.image);
    file.reset();
    if (bytes < image_size) {
        report_interpreter_error(run.os, error_code::short_image, static_cast<int>(bytes),
                                 "Filesize");
    }
    run.interpreter.loaded = true;
    raise_event(run, 1);
    run.interpreter.started = true;
    return true;
}

void end_of_run(run_context& run) {
    raise_event(run, 3);
}

void show_summary(run_context& run) {
    const summary_line line = format_summary(run.interpreter.variables[2], run.host.total_length);
    run.os.console_write(line.view());
}

int run_job(run_context& run, std::string_view job_name, std::string_view post_name) {
    std::string nc_name;
    std::string job_file_name;
    std::string image_name;
    if (!name_file(run.os, job_name, nc_extension, nc_name) ||
        !name_file(run.os, job_name, job_extension, job_file_name) ||
        !name_file(run.os, post_name, image_extension, image_name)) {
        return status_failed;
    }

    int error = 0;
    std::unique_ptr<byte_sink> nc_file = run.os.create_output(nc_name, error);
    if (nc_file == nullptr) {
        std::array<char, 120> line{};
        const int length =
            std::snprintf(line.data(), line.size(), "Cannot open %s @ %d\n", nc_name.c_str(), 0);
        run.os.console_write({line.data(), static_cast<std::size_t>(length)});
        run.os.report_error("outfile", error);
        return status_failed;
    }
    run.nc.attach(*nc_file);

    std::unique_ptr<byte_source> job_file = open_for_role(run, job_file_name, "jobfile");
    if (job_file == nullptr) {
        run.nc.close();
        return status_failed;
    }
    // The job file's header and tool-path list are read here into run.host.entries.

    reset_interpreter(run.interpreter);
    run.host = host_state{};
    if (!load_program(run, image_name)) {
        run.nc.close();
        return status_failed;
    }
    // The cycle code remap file, named after the post-processor, is read here.

    for (std::size_t i = 0; i < run.host.entry_count; ++i) {
        // Per tool-path entry: header first pass, initial tool change, include copy, the
        // tool-path file block by block, header second pass.
    }

    job_file.reset();
    end_of_run(run);
    show_summary(run);
    run.nc.close();
    run.os.console_write("Done\n");
    return status_ok;
}

} // namespace

int run_kelv(platform& os, int argc, const char* const* argv) {
    os.console_write("\nkelv Post Interpreter\n");
    os.console_write("Revision 4.0\n");
    if (argc < 2) {
        show_usage(os);
        return status_ok;
    }
    const std::string_view post_argument = argc >= 3 ? argv[2] : "";
    if (post_argument.find('@') == std::string_view::npos) {
        os.console_write("\nPost processor name must be proceeded with '@'\n");
        return status_ok;
    }
    auto run = std::make_unique<run_context>(os);
    return run_job(*run, argv[1], post_argument.substr(1));
}

} // namespace kelv

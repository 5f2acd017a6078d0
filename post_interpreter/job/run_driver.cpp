#include "job/run_driver.hpp"

#include "job/cycle_remap.hpp"
#include "job/file_name.hpp"
#include "job/header_reader.hpp"
#include "job/host_context.hpp"
#include "job/include_copy.hpp"
#include "job/job_reader.hpp"
#include "job/machine_operations.hpp"
#include "job/toolpath_reader.hpp"
#include "platform/text_reader.hpp"
#include "vm/interpreter.hpp"
#include "vm/nc_output.hpp"
#include "vm/program_image.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace kelv {
namespace {

constexpr std::string_view nc_extension = ".nc2";
constexpr std::string_view job_extension = ".job";
constexpr std::string_view image_extension = ".nc9";
constexpr std::string_view header_extension = ".txt";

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
    host_context host_side{os, interpreter, io, host};
    std::string nc_name;
    run_trace* trace = nullptr;
};

void trace_place(run_context& run, std::string_view file, long block) {
    if (run.trace != nullptr) {
        run.trace->place(file, block);
    }
}

void show_usage(platform& os) {
    os.console_write("\nUsage:\n   kelv aaa @xyz\n\n");
    os.console_write("where:\n   aaa = job name (without .job extension)\n");
    os.console_write("   xyz = compiled post processor (without .nc9 extension)\n");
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

// Loads the program image and raises event 1; false when the image cannot be opened.
bool load_program(run_context& run, const std::string& image_name) {
    std::unique_ptr<byte_source> file = open_or_report(run.os, image_name, "post");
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

void show_summary(run_context& run) {
    const summary_line line =
        format_summary(run.interpreter.variables[variable::cycle_time], run.host.total_length);
    run.os.console_write(line.view());
}

// Closes the NC output file; false, after telling the user, when any write to it failed (the
// file is then incomplete).
bool close_nc_output(run_context& run) {
    if (run.nc.close()) {
        return true;
    }
    run.os.console_write("Error writing ");
    run.os.console_write(run.nc_name);
    run.os.console_write(": the NC output file is incomplete\n");
    return false;
}

int fail_run(run_context& run) {
    close_nc_output(run);
    return status_failed;
}

// Executes the tool-path file block by block, after the pending include copy. False when the
// tool-path file or the include file cannot be opened.
bool process_tool_path_file(run_context& run, const std::string& name) {
    host_context& ctx = run.host_side;
    std::unique_ptr<byte_source> file;
    if (same_ignoring_case(name, run.nc_name)) {
        // The NC output file itself, emptied at the start of the run. Reading what the run
        // writes into it would never end, so it is taken as the empty file it was.
        run.os.console_write("Tool-path file ");
        run.os.console_write(name);
        run.os.console_write(" is this job's NC output file: no blocks read\n");
    } else if ((file = open_or_report(run.os, name, "infile")) == nullptr) {
        return false;
    }
    if (run.host.include_pending && same_ignoring_case(run.host.include_name, run.nc_name)) {
        // Copying the NC output into itself would never end either: nothing is copied.
        run.os.console_write("Include file ");
        run.os.console_write(run.host.include_name);
        run.os.console_write(" is this job's NC output file: nothing copied\n");
    } else if (run.host.include_pending && !copy_include_file(ctx)) {
        return false;
    }
    start_tool_path_file(ctx);
    if (file == nullptr) {
        return true;
    }
    auto reader = std::make_unique<toolpath_reader>(*file);
    const block_settings settings{run.os, run.interpreter.toler_min, feed_rate(run.interpreter),
                                  run.host.move_split_mode};
    for (long block = 1;; ++block) {
        trace_place(run, name, block);
        if (!reader->read_block(run.host.block, settings)) {
            break;
        }
        run.host.end_of_file = reader->at_end();
        execute_block(ctx);
    }
    trace_place(run, name, 0);
    run.host.end_of_file = false;
    return true;
}

// One entry of the job: header first pass, initial tool change, the tool-path file, header
// second pass. False when a file cannot be opened.
bool process_entry(run_context& run, const tool_path_entry& entry) {
    std::string path_name;
    std::string header_name;
    // The job reader only takes names whose file names fit.
    make_file_name(entry.name, nc_extension, path_name);
    make_file_name(path_name, header_extension, header_name);
    trace_place(run, path_name, 0);
    if (!header_first_pass(run.host_side, header_name, entry)) {
        return false;
    }
    if (run.host.tool_record_seen) {
        initial_tool_change(run.host_side);
    }
    if (!process_tool_path_file(run, path_name)) {
        return false;
    }
    header_second_pass(run.host_side, entry);
    return true;
}

int run_job(run_context& run, std::string_view job_name, std::string_view post_name) {
    std::string& nc_name = run.nc_name;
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

    std::unique_ptr<byte_source> job_file = open_or_report(run.os, job_file_name, "jobfile");
    if (job_file == nullptr) {
        return fail_run(run);
    }
    {
        text_reader job(*job_file);
        read_job_file(job, run.host, run.os);
    }

    reset_interpreter(run.interpreter);
    if (!load_program(run, image_name)) {
        return fail_run(run);
    }
    read_remap_file(run.os, remap_file_name(post_name), run.host.remap);

    for (const tool_path_entry& entry : run.host.entries) {
        if (!process_entry(run, entry)) {
            return fail_run(run);
        }
    }

    job_file.reset();
    trace_place(run, "", 0);
    end_of_run(run.host_side);
    show_summary(run);
    const bool written = close_nc_output(run);
    run.os.console_write("Done\n");
    return written ? status_ok : status_failed;
}

} // namespace

int run_kelv(platform& os, int argc, const char* const* argv, run_trace* trace) {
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
    run->trace = trace;
    run->io.trace = trace;
    return run_job(*run, argv[1], post_argument.substr(1));
}

} // namespace kelv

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
#include <optional>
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
    std::uint32_t instruction_budget = event_instruction_budget; // of every event
    interpreter_state interpreter;
    host_state host;
    nc_output nc;
    text_reader console_in;
    interpreter_io io{os, nc, console_in};
    host_context host_side{os, interpreter, io, host};
    std::string nc_name;
    std::unique_ptr<replacement_sink> nc_file; // the NC output while it is written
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
    os.console_write(base.substr(0, extension_start(base)));
    os.console_write(extension);
    os.console_write("\n");
    return false;
}

void raise_event(run_context& run, std::int16_t k) {
    run_event(run.interpreter, run.io, k);
}

// Loads the program image and raises event 1; false when the image cannot be opened or read.
bool load_program(run_context& run, const std::string& image_name) {
    std::unique_ptr<byte_source> file = open_or_report(run.os, image_name, "post");
    if (file == nullptr) {
        return false;
    }
    const std::size_t bytes = load_image(*file, run.interpreter.image);
    if (!check_read(run.os, *file, image_name, "post")) {
        return false;
    }
    file.reset();
    if (bytes != image_size) {
        // Short: the rest stays zero. Long: the bytes beyond the image are not used.
        run.interpreter.place_file = image_name;
        report_interpreter_error(run.interpreter, run.os, error_code::short_image,
                                 static_cast<int>(bytes), "Filesize");
    }
    run.interpreter.place_file = {};
    prepare_image(run.interpreter);
    raise_event(run, 1);
    run.interpreter.started = true;
    return true;
}

void show_summary(run_context& run) {
    const summary_line line =
        format_summary(run.interpreter.variables[variable::cycle_time], run.host.total_length);
    run.os.console_write(line.view());
}

// The last line of a run whose NC output is not kept: the file of the name stays as it was,
// unless the output was written into directly (a FIFO, a device), which got what was written.
void show_not_written(run_context& run, std::string_view cause, bool direct = false) {
    run.os.console_write(cause);
    if (direct) {
        run.os.console_write(": the NC output went directly into ");
        run.os.console_write(run.nc_name);
        run.os.console_write(" (not a regular file), as far as it was written\n");
        return;
    }
    run.os.console_write(": no NC output written, ");
    run.os.console_write(run.nc_name);
    run.os.console_write(" is unchanged\n");
}

// A run that stopped early: what was written so far is thrown away with its temporary file
// (an output written into directly keeps what reached it).
int fail_run(run_context& run) {
    const bool direct = written_directly(*run.nc_file);
    run.nc.discard();
    run.nc_file.reset();
    show_not_written(run, "Run stopped", direct);
    return status_failed;
}

// A run whose NC output could not be written out at its end (the run went on to its end). Not
// inlined: the end of a complete run stays as short as it was.
[[gnu::noinline]] int fail_write(run_context& run) {
    const bool direct = written_directly(*run.nc_file);
    run.nc_file.reset();
    show_not_written(run, "Error writing the NC output", direct);
    return status_failed;
}

// True when `file` is the NC output under any name (a link, another spelling of the path): the
// temporary file being written, or the file it is to replace.
bool is_nc_output(const run_context& run, const byte_source& file) {
    const file_identity id = file.identity();
    return same_file(id, run.nc_file->identity()) ||
           same_file(id, run.nc_file->replaced_identity());
}

// "Tool-path file NAME is this job's NC output file: no blocks read" and its include kin.
void show_nc_output_notice(run_context& run, std::string_view role, const std::string& name,
                           std::string_view outcome) {
    run.os.console_write(role);
    run.os.console_write(name);
    run.os.console_write(" is this job's NC output file: ");
    run.os.console_write(outcome);
    run.os.console_write("\n");
}

// Copies the pending include file, unless it is the NC output: copying the output into itself
// would never end. False when it cannot be opened or read.
bool copy_pending_include(run_context& run) {
    std::string& name = run.host.include_name;
    if (same_ignoring_case(name, run.nc_name)) {
        show_nc_output_notice(run, "Include file ", name, "nothing copied");
        return true;
    }
    const std::unique_ptr<byte_source> file =
        open_job_input(run.os, name, run.host.job_folder, "include",
                       {run.host.include_named_in, run.host.include_line});
    if (file == nullptr) {
        return false;
    }
    if (is_nc_output(run, *file)) {
        show_nc_output_notice(run, "Include file ", name, "nothing copied");
        return true;
    }
    copy_include_file(run.host_side, *file, name);
    return check_read(run.os, *file, name, "include");
}

// Executes the tool-path file of the entry named on job-file line `line` block by block, after
// the pending include copy. False when the tool-path file or the include file cannot be opened
// or read.
bool process_tool_path_file(run_context& run, std::string& name, std::uint32_t line) {
    host_context& ctx = run.host_side;
    // The NC output is taken as an empty file: reading what the run writes would never end, and
    // the file it replaces is the output of an earlier run.
    std::unique_ptr<byte_source> file;
    if (same_ignoring_case(name, run.nc_name)) {
        show_nc_output_notice(run, "Tool-path file ", name, "no blocks read");
    } else if ((file = open_job_input(run.os, name, run.host.job_folder, "infile",
                                      {run.host.job_file, line})) == nullptr) {
        return false;
    } else if (is_nc_output(run, *file)) {
        show_nc_output_notice(run, "Tool-path file ", name, "no blocks read");
        file.reset();
    }
    if (run.host.include_pending && !copy_pending_include(run)) {
        return false;
    }
    start_tool_path_file(ctx);
    if (file == nullptr) {
        return true;
    }
    auto reader = std::make_unique<toolpath_reader>(*file);
    const block_settings settings{run.os, name, run.interpreter.toler_min};
    // The interpreter's error lines name the block being executed.
    run.interpreter.place_file = name;
    run.interpreter.place_line = &reader->block_place();
    for (long block = 1;; ++block) {
        trace_place(run, name, block);
        const std::optional<block_read> read = reader->read_block(run.host.block, settings);
        if (!read) {
            break;
        }
        if (read->feed_rate) {
            feed_rate(run.interpreter) = *read->feed_rate;
        }
        if (read->move_split_mode) {
            run.host.move_split_mode = *read->move_split_mode;
        }
        run.host.end_of_file = reader->at_end();
        execute_block(ctx);
    }
    trace_place(run, name, 0);
    run.interpreter.place_file = {};
    run.interpreter.place_line = nullptr;
    run.host.end_of_file = false;
    return check_read(run.os, *file, name, "infile");
}

// One entry of the job: header first pass, initial tool change, the tool-path file, header
// second pass. False when a file cannot be opened or read.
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
    if (!process_tool_path_file(run, path_name, entry.line)) {
        return false;
    }
    return header_second_pass(run.host_side, header_name, entry);
}

// Reads the job file into the host state; false when it cannot be opened or read.
bool read_job(run_context& run, const std::string& name) {
    if (!read_named_job_file(run.os, name, run.host)) {
        return false;
    }
    if (run.host.entries.empty()) {
        run.os.console_write("Job file ");
        run.os.console_write(name);
        run.os.console_write(" lists no tool-path files (words holding .nc2)\n");
    }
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

    // The NC output goes to a temporary file beside JOB.nc2, which replaces it only when the
    // run ends complete.
    int error = 0;
    run.nc_file = run.os.create_replacement(nc_name, error);
    if (run.nc_file == nullptr) {
        std::array<char, 120> line{};
        const int length =
            std::snprintf(line.data(), line.size(), "Cannot open %s @ %d\n", nc_name.c_str(), 0);
        run.os.console_write({line.data(), static_cast<std::size_t>(length)});
        run.os.report_error("outfile", error);
        show_not_written(run, "Run stopped");
        return status_failed;
    }
    run.nc.attach(*run.nc_file);

    if (!read_job(run, job_file_name)) {
        return fail_run(run);
    }
    reset_interpreter(run.interpreter);
    run.interpreter.instruction_budget = run.instruction_budget;
    if (!load_program(run, image_name) ||
        !read_remap_file(run.os, remap_file_name(post_name), run.host.remap)) {
        return fail_run(run);
    }
    for (const tool_path_entry& entry : run.host.entries) {
        if (!process_entry(run, entry)) {
            return fail_run(run);
        }
    }

    trace_place(run, "", 0);
    end_of_run(run.host_side);
    show_summary(run);
    // Every byte must reach the temporary file before it replaces the old output.
    if (!run.nc.close() || !run.nc_file->commit()) {
        return fail_write(run);
    }
    run.nc_file.reset();
    run.os.console_write("Done\n");
    return status_ok;
}

} // namespace

int run_kelv(platform& os, int argc, const char* const* argv, run_trace* trace,
             std::uint32_t instruction_budget) {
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
    run->instruction_budget = instruction_budget;
    run->trace = trace;
    run->io.trace = trace;
    return run_job(*run, argv[1], post_argument.substr(1));
}

} // namespace kelv

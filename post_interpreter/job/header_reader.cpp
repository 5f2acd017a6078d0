/*
 * Reads one header file as a stream of one-letter records, in two passes that share the open file
 * and its read position through the host state. The first pass opens the file and stops at the "n"
 * record; the run driver then does the tool change, the include copy and the tool-path blocks; the
 * second pass goes on from that point and closes the file. Each record writes its numbers straight
 * into the host state or the interpreter's variables, so a number that is missing leaves the
 * earlier value in place.
 */
#include "job/header_reader.hpp"

#include "job/file_name.hpp"
#include "platform/text_reader.hpp"

#include <array>
#include <string>
#include <string_view>

namespace kelv {
namespace {

// "%lf %lf %lf": reading stops at the first number that does not match.
void scan_point(text_reader& in, point3& point) {
    (void)(in.scan_double(point.x) && in.scan_double(point.y) && in.scan_double(point.z));
}

// "%lf %lf ...": fills `values` in order, stopping at the first number that does not match.
template <std::size_t count> void scan_doubles(text_reader& in, std::array<double, count>& values) {
    // Values after the stop keep what they held, so an include record with fewer numbers leaves
    // the rest as an earlier record set them.
    for (double& value : values) {
        if (!in.scan_double(value)) {
            break;
        }
    }
}

// Reports the numbers of the record just read that did not fit their fields (each field kept
// its value): "Number out of range in NAME, record c: TEXT".
void report_range_errors(platform& os, text_reader& in, const std::string& name,
                         std::string_view where) {
    std::string text;
    std::uint32_t line = 0;
    // Each call hands over one stored error, so the loop empties the reader's list and nothing is
    // carried into the next record's report.
    while (in.take_range_error(text, line)) {
        os.console_write("Number out of range in ");
        os.console_write(name);
        os.console_write(", ");
        os.console_write(where);
        os.console_write(": ");
        os.console_write(text);
        os.console_write(" (ignored)\n");
        report_diagnostic(os, diagnostic_kind::error, {name, line},
                          "number out of range, " + std::string(where) + ": " + text +
                              " (ignored)");
    }
}

void skip_int(text_reader& in) {
    int ignored = 0;
    in.scan_int(ignored);
}

void read_include_record(host_context& ctx, text_reader& in, const std::string& header_name) {
    host_state& host = ctx.host;
    std::string word;
    std::string name;
    // The first word after the "i" is read only to get past it; the second is the file name.
    if (!in.scan_word(word) || !in.scan_word(name)) {
        return;
    }
    // Taken before the numbers are read, so that it is the line of the name even if the search for
    // numbers moves on to later lines.
    const std::uint32_t line = in.line();
    scan_doubles(in, host.include_parameters);
    if (name.size() > max_file_name_length) {
        ctx.os.console_write("Include file name too long (more than 80 characters), ignored: ");
        ctx.os.console_write(name);
        ctx.os.console_write("\n");
        report_diagnostic(ctx.os, diagnostic_kind::error, {header_name, line},
                          "include file name too long (more than 80 characters), ignored: " + name);
        return;
    }
    // There is room for one pending include: a later record in the same pass replaces an earlier
    // one.
    host.include_name = name;
    host.include_named_in = header_name;
    host.include_line = line;
    host.include_pending = true;
    ctx.os.console_write("Including ");
    ctx.os.console_write(name);
    ctx.os.console_write("\n");
}

// Reads the record that `letter` starts (any other character is skipped). True for the
// operation record, which ends the pass.
bool read_record(host_context& ctx, text_reader& in, char letter, const std::string& name,
                 const tool_path_entry& entry) {
    host_state& host = ctx.host;
    switch (letter) {
    case 'a':
    case 'm':
    case 'u':
        skip_int(in);
        break;
    case 'b':
    case 'r': {
        // Starting z at the stored height lets an "r" record without a third number keep the
        // height set earlier in this pass. Its x and y are not kept, and a "b" record is read only
        // to get past it.
        point3 values{0.0, 0.0, host.approach_height};
        scan_point(in, values);
        if (letter == 'r') {
            host.approach_height = values.z;
            host.approach_pending = true;
        }
        break;
    }
    case 'c':
        scan_point(in, host.tool_point);
        in.scan_short(host.current_tool);
        // A "z" record sets the same variable, so whichever of the two comes last in the file
        // decides the clearance height.
        clearance_height(ctx.interpreter) = static_cast<float>(host.tool_point.z);
        host.tool_record_seen = true;
        break;
    case 'd': {
        double ignored = 0.0;
        skip_int(in);
        in.scan_double(ignored);
        break;
    }
    case 'e':
        scan_point(in, host.end_point);
        host.end_point_seen = true;
        break;
    case 'i':
        read_include_record(ctx, in, name);
        // Returns without dropping a character: the search for numbers may have passed the line
        // end already, and the next character could be a record letter. A line end still unread is
        // skipped by the default case.
        return false;
    case 'n': {
        std::string word;
        // The second pass starts right after this word. Another "n" record there ends that pass
        // too, and what follows it is not read.
        in.scan_word(word);
        ctx.os.console_write("Processing ");
        ctx.os.console_write(word);
        ctx.os.console_write(" ");
        // The description brings its own line end from the job file, so none is written here.
        ctx.os.console_write(entry.description);
        return true;
    }
    case 'p':
        in.scan_short(host.move_split_mode);
        break;
    case 's': {
        in.scan_float(spindle_speed(ctx.interpreter));
        float& feed = feed_rate(ctx.interpreter);
        in.scan_float(feed);
        // The feed never stays below toler_min: with a toler_min of 0.1, a feed of 0 becomes 0.1.
        // This also applies to the old value when the record holds no feed.
        if (feed < ctx.interpreter.toler_min) {
            feed = static_cast<float>(ctx.interpreter.toler_min);
        }
        break;
    }
    case 't': {
        double ignored = 0.0;
        // Read although unused: if left in the stream, the exponent letter of a number such as 1e5
        // would be taken for an "e" record.
        in.scan_double(ignored);
        break;
    }
    case 'v':
        if (in.scan_short(host.extra_record)) {
            scan_doubles(in, host.extra_values);
        }
        break;
    case 'x':
        // Numbers missing from the record keep the values of the job file's header or of an
        // earlier "x" record.
        scan_point(in, host.offset);
        host.offset_on = true;
        break;
    case 'z':
        in.scan_float(clearance_height(ctx.interpreter));
        break;
    default:
        return false; // not a record letter: skipped
    }
    char line_end = 0;
    // Only one character is dropped, so any text left on the line is searched for record letters.
    in.read_char(line_end); // the record's line end, dropped
    return false;
}

// Clears what belongs to a single pass, so that an earlier file's tool change or include is not
// repeated. The offset and the end point are left alone: they hold for later entries, and the end
// of the run uses the last end point seen.
void start_pass(host_state& host) {
    host.tool_record_seen = false;
    host.approach_pending = false;
    host.include_pending = false;
    host.approach_height = 0.0;
}

void add(point3& point, const point3& offset) {
    point.x += offset.x;
    point.y += offset.y;
    point.z += offset.z;
}

// Reads records until the operation record or the end of the file (which closes it), then
// applies the offset to the home point and the end point. False, after the report, when a read
// of the file failed.
bool read_records(host_context& ctx, const std::string& name, const tool_path_entry& entry) {
    host_state& host = ctx.host;
    if (host.header.reader != nullptr) {
        bool operation = false;
        char c = 0;
        // Seven characters are given; the eighth is the slot for the record's letter, which makes
        // "record s" for the letter s.
        std::array<char, 8> where{'r', 'e', 'c', 'o', 'r', 'd', ' '};
        while (!operation && host.header.reader->read_char(c)) {
            operation = read_record(ctx, *host.header.reader, c, name, entry);
            where.back() = c;
            report_range_errors(ctx.os, *host.header.reader, name, {where.data(), where.size()});
        }
        // The loop ends in the same way at the end of the file and on a failed read; this check
        // tells them apart.
        if (!check_read(ctx.os, *host.header.file, name, "txtfile")) {
            return false;
        }
        if (!operation) {
            // The reader works on the file, so it goes first. The null pointer tells the second
            // pass that nothing is left.
            host.header.reader.reset();
            host.header.file.reset();
        }
    }
    if (host.offset_on) {
        add(host.home, host.offset);
        add(host.end_point, host.offset);
    }
    return true;
}

} // namespace

bool header_first_pass(host_context& ctx, const std::string& name, const tool_path_entry& entry) {
    host_state& host = ctx.host;
    start_pass(host);
    host.header.reader.reset();
    host.header.name = name;
    // The job-file line goes along so that a failure to open points at the entry that asked for
    // this header.
    host.header.file = open_job_input(ctx.os, host.header.name, host.job_folder, "txtfile",
                                      {host.job_file, entry.line});
    if (host.header.file == nullptr) {
        return false;
    }
    host.header.reader = std::make_unique<text_reader>(*host.header.file);
    scan_point(*host.header.reader, host.home);
    report_range_errors(ctx.os, *host.header.reader, host.header.name, "home point");
    return read_records(ctx, host.header.name, entry);
}

bool header_second_pass(host_context& ctx, const std::string& name, const tool_path_entry& entry) {
    start_pass(ctx.host);
    const std::string& found = ctx.host.header.name.empty() ? name : ctx.host.header.name;
    // The result is held back so that the file is closed after a failed read as well.
    const bool read = read_records(ctx, found, entry);
    ctx.host.header.reader.reset();
    ctx.host.header.file.reset();
    return read;
}

} // namespace kelv

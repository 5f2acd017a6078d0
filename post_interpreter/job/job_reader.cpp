/*
 * Turns a job file into the program offset and the ordered list of tool-path entries in the host
 * state. The header is read field by field, not line by line, and the list starts wherever that
 * reading stopped. From there each round takes one word and the rest of its line, so only the
 * first word of a line can name a tool path.
 */
#include "job/job_reader.hpp"

#include "job/file_name.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace kelv {
namespace {

constexpr std::string_view tool_path_mark = ".nc2";

// The header: one integer, four words, one integer, the three offset values, two words. Like
// one scanf call, reading stops at the first field that does not match.
void read_job_header(text_reader& in, host_state& host) {
    int number = 0;
    std::string word;
    if (!in.scan_int(number)) {
        return;
    }
    for (int i = 0; i < 4; ++i) {
        if (!in.scan_word(word)) {
            return;
        }
    }
    // Values read before a mismatch are kept: if the second one fails, x is new while y and z stay
    // as they were.
    if (!in.scan_int(number) || !in.scan_double(host.offset.x) || !in.scan_double(host.offset.y) ||
        !in.scan_double(host.offset.z)) {
        return;
    }
    if (in.scan_word(word)) {
        in.scan_word(word);
    }
}

} // namespace

void read_job_file(text_reader& in, host_state& host, platform& os, const std::string& name) {
    read_job_header(in, host);
    std::string number;
    std::uint32_t line = 0;
    while (in.take_range_error(number, line)) {
        os.console_write("Number out of range in ");
        os.console_write(name);
        os.console_write(", job header: ");
        os.console_write(number);
        os.console_write(" (ignored)\n");
        report_diagnostic(os, diagnostic_kind::error, {name, line},
                          "number out of range, job header: " + number + " (ignored)");
    }
    std::string word;
    std::string rest;
    std::string file_name;
    for (;;) {
        if (!in.scan_word(word) || in.at_end()) {
            return; // a word that ran into the end of the file is not taken
        }
        // Taken before the rest of the line is read, since reading the line end may move the count
        // on.
        line = in.line();
        in.read_line_start(rest, max_description_length);
        // "PART1.nc2 Rough" at the end of the file becomes an entry only if a line end follows it.
        if (in.at_end() && (rest.empty() || rest.back() != '\n')) {
            return; // the last line, without a line end, is not taken
        }
        // The mark may stand anywhere in the word, but its case counts: "PART1.NC2" is passed
        // over.
        if (word.find(tool_path_mark) == std::string::npos) {
            continue;
        }
        // Only the length check matters here; the built name is not stored. The run driver builds
        // the .nc2 and .txt names again without checking, which works because both extensions have
        // four characters: a base of 76 fits, one of 77 does not.
        if (!make_file_name(word, tool_path_mark, file_name)) {
            os.console_write("Tool-path name too long (more than 80 characters), skipped: ");
            os.console_write(word);
            os.console_write("\n");
            report_diagnostic(os, diagnostic_kind::error, {name, line},
                              "tool-path name too long (more than 80 characters), skipped: " +
                                  word);
            continue;
        }
        // A name listed twice gives two entries, and both are processed.
        host.entries.push_back({word, rest, line});
    }
}

bool read_named_job_file(platform& os, const std::string& name, host_state& host) {
    const std::unique_ptr<byte_source> file = open_or_report(os, name, "jobfile");
    if (file == nullptr) {
        return false;
    }
    text_reader in(*file);
    host.job_file = name;
    host.job_folder = folder_of(name);
    read_job_file(in, host, os, name);
    // A failed read ends the list just as the end of the file does, so only this check reveals it;
    // entries read before it stay in the host state.
    return check_read(os, *file, name, "jobfile");
}

bool read_job_named(platform& os, const std::string& job_name, host_state& host) {
    std::string file_name;
    if (!make_file_name(job_name, ".job", file_name)) {
        os.console_write("Job name too long: " + job_name + "\n");
        return false;
    }
    return read_named_job_file(os, file_name, host);
}

} // namespace kelv

/*
 * Opens inputs by name and turns failures into messages, using only the platform interface for
 * files and output. Both open functions return the source or, through one shared report, null
 * after the user has been told. A read that fails later is kept in the source itself, so
 * check_read belongs after the reading. No state is kept here between calls.
 */
#include "platform/platform.hpp"

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <string>

namespace kelv {

// The null for other numbers tells the caller to take the system's own text instead.
const char* own_error_reason(int error) {
    switch (error) {
    case not_regular_file:
        return "not a regular file";
    case temporary_output:
        return "a temporary file of kelv";
    default:
        return nullptr;
    }
}

void report_diagnostic(platform& os, diagnostic_kind kind, const input_place& place,
                       std::string_view text) {
    std::string line(place.file.empty() ? std::string_view("kelv") : place.file);
    if (!place.file.empty() && place.line != 0) {
        // The largest 32-bit line number has 10 digits, so the conversion always fits and its
        // error code needs no check.
        std::array<char, 16> digits{};
        const auto end =
            std::to_chars(digits.data(), digits.data() + digits.size(), place.line).ptr;
        line.push_back(':');
        line.append(digits.data(), end);
    }
    line.append(kind == diagnostic_kind::error ? ": error: " : ": warning: ");
    for (const char c : text) {
        line.push_back(c == '\n' || c == '\r' ? ' ' : c); // one line, whatever the text holds
    }
    line.push_back('\n');
    os.diagnostic_write(line);
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // std::tolower is undefined for negative values other than EOF, which a plain char above
        // 127 can be, hence the casts.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

namespace {

// "Cannot open NAME", the diagnostic line at the place that names the file (when known) and the
// system's error report for `word`.
void report_cannot_open(platform& os, const std::string& name, std::string_view word, int error,
                        const input_place& named_at) {
    os.console_write("Cannot open ");
    os.console_write(name);
    os.console_write("\n");
    if (!named_at.file.empty()) {
        report_diagnostic(os, diagnostic_kind::error, named_at, "cannot open " + name);
    }
    os.report_error(word, error);
}

} // namespace

std::unique_ptr<byte_source> open_or_report(platform& os, const std::string& name,
                                            std::string_view word, const input_place& named_at) {
    int error = 0;
    std::unique_ptr<byte_source> file = os.open_input(name, error);
    if (file == nullptr) {
        report_cannot_open(os, name, word, error, named_at);
    }
    return file;
}

std::string_view folder_of(std::string_view name) {
    const std::size_t separator = name.find_last_of(folder_separators);
    // "jobs/a.job" gives "jobs/". The result is a view into the caller's text and must not outlive
    // it.
    return separator == std::string_view::npos ? std::string_view() : name.substr(0, separator + 1);
}

namespace {

// A name that does not start at the current folder: "/x" (on Windows also "\\x" and "C:x").
bool is_absolute(std::string_view name) {
    if (!name.empty() && folder_separators.find(name[0]) != std::string_view::npos) {
        return true;
    }
#ifdef _WIN32
    return name.size() >= 2 && name[1] == ':';
#else
    return false;
#endif
}

} // namespace

std::unique_ptr<byte_source> open_job_input(platform& os, std::string& name,
                                            std::string_view folder, std::string_view word,
                                            const input_place& named_at) {
    int error = 0;
    std::unique_ptr<byte_source> file = os.open_input(name, error);
    // Only a missing file leads to the second try; any other failure, such as a denied permission,
    // is reported for the name as given.
    if (file == nullptr && (error == ENOENT || error == ENOTDIR) && !folder.empty() &&
        !is_absolute(name)) {
        std::string in_folder(folder);
        in_folder += name;
        // Kept apart from error, so that the report shows why the first try failed.
        int folder_error = 0;
        file = os.open_input(in_folder, folder_error);
        if (file != nullptr) {
            // Changed only on success, so a failed search still reports the name as given.
            name = std::move(in_folder);
        }
    }
    if (file == nullptr) {
        report_cannot_open(os, name, word, error, named_at);
    }
    return file;
}

bool check_read(platform& os, const byte_source& file, const std::string& name,
                std::string_view word) {
    // A read returns 0 both at the end and on a failure; only this number tells a complete input
    // from one cut short.
    if (file.error() == 0) {
        return true;
    }
    os.console_write("Cannot read ");
    os.console_write(name);
    os.console_write("\n");
    os.report_error(word, file.error());
    return false;
}

} // namespace kelv

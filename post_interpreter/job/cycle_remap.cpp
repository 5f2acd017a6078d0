/*
 * Reads an ordered list of code pairs and uses it to rewrite 16-bit codes. The run driver derives
 * the file name from the post-processor name and reads the file once, before the first tool path,
 * into the host state. File order is kept through to the lookup, because a later pair can change
 * an earlier pair's result again.
 */
#include "job/cycle_remap.hpp"

#include "job/file_name.hpp"
#include "platform/text_reader.hpp"

#include <cerrno>
#include <charconv>

namespace kelv {
namespace {

// The whole word must be one number: "12x" fails because from_chars stops before the end, and
// 40000 fails as out of range.
bool parse_code(const std::string& word, std::int16_t& code) {
    const char* first = word.data();
    const char* last = word.data() + word.size();
    // from_chars accepts a minus sign but no plus sign, so a leading "+" is stepped over; a lone
    // "+" stays and fails.
    first += word.size() > 1 && word[0] == '+' ? 1 : 0;
    const std::from_chars_result result = std::from_chars(first, last, code);
    return result.ec == std::errc{} && result.ptr == last;
}

void show_bad_word(platform& os, const std::string& name, std::uint32_t line,
                   const std::string& word) {
    os.console_write("Remap file ");
    os.console_write(name);
    os.console_write(": '");
    os.console_write(word);
    os.console_write("' is not a code (pairs of integers from -32768 to 32767 expected)\n");
    report_diagnostic(os, diagnostic_kind::error, {name, line},
                      "'" + word +
                          "' is not a code (pairs of integers from -32768 to 32767 expected); "
                          "the rest of the file is not read");
}

} // namespace

std::string remap_file_name(std::string_view post_name) {
    const std::size_t point = extension_start(post_name);
    if (point == post_name.size()) {
        return std::string(post_name);
    }
    // In "MILL.v2" the first point is at 4, so "MILL." is kept and the result is "MILL.ini".
    return std::string(post_name.substr(0, point + 1)) + "ini";
}

bool read_remap_file(platform& os, const std::string& name, std::vector<remap_pair>& remap) {
    int error = 0;
    const std::unique_ptr<byte_source> file = os.open_input(name, error);
    if (file == nullptr) {
        if (error == ENOENT || error == ENOTDIR) {
            return true; // no remap file: no pairs
        }
        // It exists but cannot be read: running on without its pairs would write other codes.
        os.console_write("Cannot open ");
        os.console_write(name);
        os.console_write("\n");
        os.report_error("remap", error);
        return false;
    }
    text_reader in(*file);
    std::string word;
    std::string comment;
    remap_pair pair;
    bool have_from = false;
    std::uint32_t from_line = 0;
    while (in.scan_word(word)) {
        if (word[0] == '*') {
            in.read_line(comment, 0);
            continue;
        }
        std::int16_t code = 0;
        if (!parse_code(word, code)) {
            show_bad_word(os, name, in.line(), word);
            // A first code still waiting for its partner is dropped here without the warning
            // below.
            return check_read(os, *file, name, "remap");
        }
        if (!have_from) {
            pair.from = code;
            have_from = true;
            // Kept so that the warning names the line of the lone code, not the line where the
            // file ended.
            from_line = in.line();
        } else {
            pair.to = code;
            remap.push_back(pair);
            have_from = false;
        }
    }
    if (!check_read(os, *file, name, "remap")) {
        return false;
    }
    if (have_from) {
        os.console_write("Remap file ");
        os.console_write(name);
        os.console_write(": the last code has no partner and is ignored\n");
        report_diagnostic(os, diagnostic_kind::warning, {name, from_line},
                          "the last code has no partner and is ignored");
    }
    return true;
}

std::int16_t remap_code(const std::vector<remap_pair>& remap, std::int16_t code) {
    for (const remap_pair& pair : remap) {
        if (code == pair.from) {
            // With the pairs (81, 83) and (83, 85), 81 ends as 85; with the pairs in the reverse
            // order it would end as 83.
            code = pair.to;
        }
    }
    return code;
}

} // namespace kelv

// Fuzz target: ZEBU's command line over an in-memory folder of definition files.
//
// The folder holds the example definition files (examples/support_compiler/*.def, as NAME.DEF)
// with the menu images and the part file they read. The input is the command tail (switches,
// names with and without extension, wildcards, several names, names that are too long) up to
// its first zero byte or line end; a zero byte and what follows it, if any, becomes one more
// definition file, FUZZ.DEF. ZEBU runs once on the tail.
//
// Checked, besides the sanitizers: the run ends with status 0 or 1, with no handle left open and
// no journal left (Fuzz_folder::run); no definition file the run read has changed (ZEBU
// writes only the files the definitions name, and the examples name no .DEF file); every file
// written has a plain name, in the folder; and a run of status 0 that was not a --help,
// --version, usage or /SO run ends with the summary "no errors detected".
#include "zebu_fuzz_folder.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view target = "zebu_command_line";

bool has_word(std::string_view tail, std::string_view word) {
    std::string upper(tail);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    });
    return upper.find(word) != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    const std::string_view line = input.substr(0, std::min(zero, input.find_first_of("\r\n")));

    zebu_fuzz::Fuzz_folder folder;
    for (const zebu_fuzz::Example_file& file : zebu_fuzz::example_files()) {
        folder.put(file.name, file.bytes);
    }
    if (zero != std::string_view::npos) {
        folder.put("FUZZ.DEF", input.substr(zero + 1));
    }
    std::map<std::string, std::vector<std::uint8_t>> definitions;
    for (const auto& [name, bytes] : folder.files()) {
        if (name.ends_with(".DEF")) {
            definitions.emplace(name, bytes);
        }
    }

    const int status = folder.run(line);

    for (const auto& [name, bytes] : definitions) {
        if (name == "FUZZ.DEF") {
            continue; // the fuzzed definition may name itself as a file to write
        }
        const std::vector<std::uint8_t>* now = folder.find(name);
        if (now == nullptr || *now != bytes) {
            zebu_fuzz::fail(target, "a definition file was changed by the run: " + name);
        }
    }
    for (const std::string& name : folder.written_names()) {
        if (name.find_first_of("\\/:") != std::string::npos) {
            zebu_fuzz::fail(target, "a file was written outside the folder: " + name);
        }
    }
    // "-H" also finds "--HELP": both print the help and no summary line.
    const bool other_run = has_word(line, "-H") || has_word(line, "--VERSION") ||
                           has_word(line, "/?") || has_word(line, "/SO") ||
                           line.find_first_not_of(" \t") == std::string_view::npos;
    if (status == 0 && !other_run &&
        !folder.console_tail().ends_with("ZEBU complete, no errors detected\r\n") &&
        !folder.console_tail().ends_with("ZEBU complete, no errors detected\n")) {
        zebu_fuzz::fail(target, "a run of status 0 did not end with its summary line");
    }
    return 0;
}

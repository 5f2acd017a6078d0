#include "driver/file_loop.hpp"

#include "driver/dispatcher.hpp"
#include "files/file_record.hpp"
#include "skeleton/compiler_state.hpp"
#include "text/console.hpp"
#include "text/conversions.hpp"
#include "text/definition_reader.hpp"
#include "text/messages.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace zebu {

namespace {

constexpr int name_token_capacity = 65;
// Room for a found name of any length the file system allows, its extension and the NUL.
constexpr int name_capacity = 261;

// Search state of one name of the command tail.
enum class Search_state {
    not_started,
    found,       // a file came from the directory search; more may follow
    single_file, // the name is one existing file
    finished
};

void print_line(Compiler_state& state, std::string_view text) {
    print_console(state, text);
    print_newline(state);
}

// The version of the build, from the project's version.
#ifndef ZEBU_VERSION
#define ZEBU_VERSION "0"
#endif
constexpr std::string_view version = ZEBU_VERSION;

void print_banner(Compiler_state& state) {
    print_line(state, "ZEBU - support-file compiler of the Vantor CAD/CAM product");
    print_console(state, "Version ");
    print_console(state, version);
    print_line(state, ": compiles definition files into Vantor support files and");
    print_line(state, "dumps support files back into definition files.");
    print_newline(state);
}

// --help: what the program does and how it is called, on standard output whatever /SO says.
void print_help(Compiler_state& state) {
    static constexpr std::array<std::string_view, 16> lines{
        "Usage: ZEBU FILE... [/E] [/SO]",
        "Compiles definition files (default extension .DEF) into the support files of the",
        "Vantor CAD/CAM product, and dumps support files back into definition files.",
        "",
        "  FILE      a definition file; * and ? may be used in the last part of a name",
        "  /E        echo every definition line as it is read, and the size lines",
        "  /SO       suppress all output but the error messages",
        "  /?        the short usage",
        "  --help    this text",
        "  --version the version",
        "",
        "Sections: CONFIG DDIF GCP HELP KEYMACRO STRINGMACRO TABLET MOD MSG SCREEN TFONT VNP.",
        "Exit status: 0 when every file compiled without an error, 1 otherwise.",
        "",
        "The manual pages ZEBU(1), zebu-definitions(5) and zebu-support-files(5) give",
        "the whole language and the file layouts.",
    };
    for (const std::string_view line : lines) {
        print_direct(state, line);
        print_direct_newline(state);
    }
}

void print_usage(Compiler_state& state) {
    print_line(state, "Usage:");
    print_line(state, "ZEBU <fn1> <fn2> ....... <fnn> [/e] [/so]");
    print_line(state, " /e  - echo input to screen");
    print_line(state, " /so - suppress all output to screen");
    print_newline(state);
    print_console(state, "* and ? can be used in file names, ");
    print_line(state, ".DEF is the default extension for file names");
}

// An error about a name of the command line, where the cursor is (after the progress line's
// CR).
void print_name_message(Compiler_state& state, std::string_view text, Bytes name) {
    Console_message(state, Message_kind::error).text(text).name(name).line_end().end();
}

void print_progress(Compiler_state& state, Bytes name) {
    print_console(state, "                                \rprocessing file ");
    print_console(state, name_text(name));
    print_console(state, "\r");
}

void print_summary(Compiler_state& state, int error_count) {
    print_newline(state);
    print_newline(state);
    print_console(state, "ZEBU complete, ");
    if (error_count == 0) {
        print_console(state, "no");
    } else {
        std::array<std::uint8_t, 16> count{};
        int length = 0;
        format_number(error_count, 3, count, length);
        print_console(state, first_bytes(count, length));
    }
    print_line(state, " errors detected");
}

bool contains_any(Bytes text, std::string_view characters) {
    return std::any_of(text.begin(), text.end(), [&](std::uint8_t c) {
        return characters.find(static_cast<char>(c)) != characters.npos;
    });
}

// What the run found: definition files that stopped with an error, and names that could not
// be compiled at all (not found, not opened, too long).
struct Run_totals {
    int error_count = 0;
    bool name_failed = false;
};

// Compiles one definition file; returns false when a section stopped the program.
// typed_position: where its name is read in the command tail, 0 for a name found by a search
// (the standard-error lines show the name in the letter case it was typed).
bool compile_definition_file(Compiler_state& state, Section_table table, Bytes name,
                             int typed_position, Run_totals& totals) {
    if (!state.echo_flag) {
        print_progress(state, name);
    }
    File_record& definition = state.definition_file;
    definition.mode = Open_mode::read_only;
    open_file(definition, name);
    if (definition.status != File_status::ok) {
        definition.handle = 0;
        print_name_message(state, messages::error_opening_file, name);
        totals.name_failed = true;
        return true;
    }
    definition.position = 0;
    state.line_counter = 0;
    state.continued_from = 0;
    state.continued_to = 0;
    state.source_name = name;
    state.source_typed_position = typed_position;
    bool error_flag = false;
    dispatch_definition_file(state, table, name, error_flag);
    state.source_name = {};
    close_file(definition);
    if (error_flag) {
        ++totals.error_count;
    }
    if (state.stop_requested) {
        totals.name_failed = true;
        if (!state.stop_quietly) {
            print_direct(state, messages::program_terminated);
            print_direct_newline(state);
        }
        return false;
    }
    return true;
}

// Compiles every definition file that one name of the command tail stands for; the name is
// read at typed_position in the tail.
bool compile_name(Compiler_state& state, Section_table table,
                  std::array<std::uint8_t, name_capacity>& name, int length, int typed_position,
                  Run_totals& totals) {
    Directory_search search;
    Search_state search_state = Search_state::not_started;
    bool first_search = true;
    for (;;) {
        const Bytes current = first_bytes(name, length);
        const bool folder_part = contains_any(current, "\\/:");
        const bool wildcard = contains_any(current, "*?");
        if (search_state == Search_state::not_started && (folder_part || !wildcard)) {
            if (file_exists(state.platform, current)) {
                search_state = Search_state::single_file;
            } else {
                print_name_message(state, "can not find file ", current);
                search_state = Search_state::finished;
                totals.name_failed = true;
            }
        } else {
            int found_length = 0;
            const int code = find_file(state.platform, search, name, found_length,
                                       search_state == Search_state::not_started);
            if (code == 0) {
                length = found_length;
                terminate_name(name, length);
                search_state = Search_state::found;
            } else {
                search_state = Search_state::finished;
                if (code == search_file_not_found) {
                    print_name_message(state, "invalid path name ", current);
                } else if (first_search) {
                    print_name_message(state, "can not find file ", current);
                }
                totals.name_failed =
                    totals.name_failed || first_search || code == search_file_not_found;
            }
            first_search = false;
        }
        if (search_state == Search_state::finished) {
            return true;
        }
        if (!compile_definition_file(state, table, first_bytes(name, length),
                                     search_state == Search_state::found ? 0 : typed_position,
                                     totals)) {
            return false;
        }
        if (search_state != Search_state::found) {
            return true;
        }
    }
}

// The switches: words that start with "/" (upper-cased); "/E..." echoes, "/SO..." silences.
struct Switches {
    bool echo = false;
    bool silent = false;
    bool usage = false;   // "/?"
    bool help = false;    // "--help", "-h"
    bool version = false; // "--version"
    std::vector<std::vector<std::uint8_t>> unknown;
};

Switches read_switches(Bytes tail) {
    Switches switches;
    Fixed_text<name_token_capacity> word;
    int position = 1;
    for (;;) {
        next_token(tail, position, word); // a switch is known by its start
        if (word.empty()) {
            break;
        }
        const Bytes text = word.view();
        if (text[0] == '-') {
            if (is_keyword(text, "--HELP") || is_keyword(text, "-H")) {
                switches.help = true;
            } else if (is_keyword(text, "--VERSION")) {
                switches.version = true;
            }
            continue;
        }
        if (text[0] != '/') {
            continue;
        }
        if (is_keyword(text, "/?")) {
            switches.usage = true;
        } else if (find_text(text, text_of("/E"), 1) == 1) {
            switches.echo = true;
        } else if (find_text(text, text_of("/SO"), 1) == 1) {
            switches.silent = true;
        } else {
            switches.unknown.emplace_back(text.begin(), text.end());
        }
    }
    return switches;
}

} // namespace

int run_compiler(Platform& platform) {
    return run_compiler(platform, section_table());
}

int run_compiler(Platform& platform, Section_table table) {
    Compiler_state state(platform);
    std::vector<std::uint8_t> tail;
    get_command_tail(platform, tail);
    upper_case(tail);
    const Switches switches = read_switches(tail);
    if (switches.help) {
        print_help(state);
        platform.console_flush();
        return 0;
    }
    if (switches.version) {
        print_direct(state, "ZEBU ");
        print_direct(state, version);
        print_direct_newline(state);
        platform.console_flush();
        return 0;
    }
    state.echo_flag = switches.echo;
    state.silent_flag = switches.silent;
    print_banner(state);
    if (trimmed_length(tail) == 0 || switches.usage) {
        print_usage(state);
        print_direct(state, " ");
        print_direct_newline(state);
        platform.console_flush();
        return 0;
    }
    for (const std::vector<std::uint8_t>& word : switches.unknown) {
        Console_message(state, Message_kind::warning)
            .text("unknown switch ")
            .text(word)
            .text(" ignored")
            .line_end()
            .end();
    }
    Run_totals totals;
    int position = 1;
    std::array<std::uint8_t, name_capacity> name{};
    Fixed_text<name_token_capacity> token;
    for (;;) {
        const int typed_position = position;
        const Read_result read = next_token(tail, position, token);
        if (token.empty()) {
            break;
        }
        int length = token.length;
        std::copy(token.bytes.begin(), token.bytes.begin() + length, name.begin());
        if (name[0] == '/') {
            continue;
        }
        if (read == Read_result::word_too_long) {
            Console_message(state, Message_kind::error)
                .text("file name too long ")
                .text(first_bytes(name, length))
                .text("...")
                .line_end()
                .end();
            totals.name_failed = true;
            continue;
        }
        if (name[static_cast<std::size_t>(length - 1)] == '.') {
            --length; // a name ending in a point means the name without an extension
            terminate_name(name, length);
        } else {
            add_default_extension(name, length, text_of("DEF"), false);
            terminate_name(name, length);
        }
        if (!compile_name(state, table, name, length, typed_position, totals)) {
            platform.console_flush();
            return 1;
        }
    }
    print_summary(state, totals.error_count);
    platform.console_flush();
    return totals.error_count > 0 || totals.name_failed ? 1 : 0;
}

} // namespace zebu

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

// A word of the command line: a name may be as long as the system allows.
using Tail_word = Fixed_text<File_name::capacity>;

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
// CR), and what follows the name.
void print_name_message(Compiler_state& state, std::string_view text, const File_name& name,
                        std::string_view after = {}) {
    Console_message(state, Message_kind::error)
        .text(text)
        .name(name.view())
        .text(after)
        .line_end()
        .end();
}

void print_progress(Compiler_state& state, const File_name& name) {
    print_console(state, "                                \rprocessing file ");
    print_console(state, name.view());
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
bool compile_definition_file(Compiler_state& state, Section_table table, const File_name& name,
                             int typed_position, Run_totals& totals) {
    if (!state.echo_flag) {
        print_progress(state, name);
    }
    File_record& definition = state.definition_file;
    definition.mode = Open_mode::read_only;
    open_file(definition, name);
    if (definition.status != File_status::ok) {
        definition.handle = 0;
        print_name_message(state, messages::error_opening_file, name,
                           refusal_text(definition.refusal));
        totals.name_failed = true;
        return true;
    }
    definition.position = 0;
    state.line_counter = 0;
    state.continued_from = 0;
    state.continued_to = 0;
    state.quote_warned_to = 0;
    state.source_name = name.view();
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
bool compile_name(Compiler_state& state, Section_table table, File_name& name, int typed_position,
                  Run_totals& totals) {
    Directory_search search;
    Search_state search_state = Search_state::not_started;
    bool first_search = true;
    for (;;) {
        const bool folder_part = contains_any(name.view(), "\\/:");
        const bool wildcard = contains_any(name.view(), "*?");
        if (search_state == Search_state::not_started && (folder_part || !wildcard)) {
            if (file_exists(state.platform, name)) {
                search_state = Search_state::single_file;
            } else {
                print_name_message(state, "can not find file ", name);
                search_state = Search_state::finished;
                totals.name_failed = true;
            }
        } else {
            const int code =
                find_file(state.platform, search, name, search_state == Search_state::not_started);
            if (code == 0) {
                trim_name(name);
                search_state = Search_state::found;
            } else {
                search_state = Search_state::finished;
                if (code == search_file_not_found) {
                    print_name_message(state, "invalid path name ", name);
                } else if (first_search) {
                    print_name_message(state, "can not find file ", name);
                }
                totals.name_failed =
                    totals.name_failed || first_search || code == search_file_not_found;
            }
            first_search = false;
        }
        if (search_state == Search_state::finished) {
            return true;
        }
        if (!compile_definition_file(state, table, name,
                                     search_state == Search_state::found ? 0 : typed_position,
                                     totals)) {
            return false;
        }
        if (search_state != Search_state::found) {
            return true;
        }
    }
}

// A word that starts with "/" is a switch, unless it holds a second "/" or names an existing
// file or folder: then it is a name (an absolute path).
bool is_switch(Platform& platform, Bytes word) {
    if (word.empty() || word[0] != '/') {
        return false;
    }
    if (std::find(word.begin() + 1, word.end(), std::uint8_t{'/'}) != word.end()) {
        return false;
    }
    File_name name;
    return !name.assign(word) || !file_exists(platform, name);
}

// The words of the command tail (upper-cased): the switches, "/E..." echoes, "/SO..."
// silences, and where each name starts.
struct Command_words {
    bool echo = false;
    bool silent = false;
    bool usage = false;   // "/?"
    bool help = false;    // "--help", "-h"
    bool version = false; // "--version"
    std::vector<std::vector<std::uint8_t>> unknown;
    std::vector<int> name_positions; // in the tail, from 1
};

Command_words read_command_words(Platform& platform, Bytes tail, Tail_word& word) {
    Command_words words;
    int position = 1;
    for (;;) {
        const int start = position;
        next_token(tail, position, word); // a switch is known by its start
        if (word.empty()) {
            break;
        }
        const Bytes text = word.view();
        if (text[0] == '-') {
            if (is_keyword(text, "--HELP") || is_keyword(text, "-H")) {
                words.help = true;
            } else if (is_keyword(text, "--VERSION")) {
                words.version = true;
            }
            words.name_positions.push_back(start);
            continue;
        }
        if (!is_switch(platform, text)) {
            words.name_positions.push_back(start);
        } else if (is_keyword(text, "/?")) {
            words.usage = true;
        } else if (find_text(text, text_of("/E"), 1) == 1) {
            words.echo = true;
        } else if (find_text(text, text_of("/SO"), 1) == 1) {
            words.silent = true;
        } else {
            words.unknown.emplace_back(text.begin(), text.end());
        }
    }
    return words;
}

// A name of the command tail as a definition-file name: ".DEF" when it has no extension, none
// when it ends in a point. False when it is too long for a name.
bool definition_file_name(Bytes word, Read_result read, File_name& name) {
    if (read == Read_result::word_too_long || !name.assign(word)) {
        return false;
    }
    if (word.back() == '.') {
        name.cut(name.length() - 1);
        trim_name(name);
        return true;
    }
    return add_default_extension(name, text_of("DEF"), false);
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
    Tail_word word;
    const Command_words words = read_command_words(platform, tail, word);
    if (words.help) {
        print_help(state);
        platform.console_flush();
        return 0;
    }
    if (words.version) {
        print_direct(state, "ZEBU ");
        print_direct(state, version);
        print_direct_newline(state);
        platform.console_flush();
        return 0;
    }
    state.echo_flag = words.echo;
    state.silent_flag = words.silent;
    print_banner(state);
    if (trimmed_length(tail) == 0 || words.usage) {
        print_usage(state);
        print_direct(state, " ");
        print_direct_newline(state);
        platform.console_flush();
        return 0;
    }
    for (const std::vector<std::uint8_t>& unknown : words.unknown) {
        Console_message(state, Message_kind::warning)
            .text("unknown switch ")
            .text(unknown)
            .text(" ignored")
            .line_end()
            .end();
    }
    Run_totals totals;
    File_name name;
    for (int position : words.name_positions) {
        const int typed_position = position;
        const Read_result read = next_token(tail, position, word);
        if (!definition_file_name(word.view(), read, name)) {
            Console_message(state, Message_kind::error)
                .text("file name too long ")
                .text(word.view())
                .text("...")
                .line_end()
                .end();
            totals.name_failed = true;
            continue;
        }
        if (!compile_name(state, table, name, typed_position, totals)) {
            platform.console_flush();
            return 1;
        }
    }
    print_summary(state, totals.error_count);
    platform.console_flush();
    return totals.error_count > 0 || totals.name_failed ? 1 : 0;
}

} // namespace zebu

#include "driver/file_loop.hpp"

#include "driver/dispatcher.hpp"
#include "front_end/compiler_state.hpp"
#include "front_end/console.hpp"
#include "front_end/conversions.hpp"
#include "front_end/definition_reader.hpp"
#include "front_end/file_record.hpp"
#include "front_end/messages.hpp"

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

void print_banner(Compiler_state& state) {
    print_line(state, "ZEBU - support-file compiler of the Vantor CAD/CAM product");
    print_line(state, "Compiles definition files into Vantor support files and dumps");
    print_line(state, "support files back into definition files.");
    print_newline(state);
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

void print_name_message(Compiler_state& state, std::string_view text, Bytes name) {
    print_console(state, text);
    print_console(state, name_text(name));
    print_newline(state);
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

// Compiles one definition file; returns false when a section stopped the program.
bool compile_definition_file(Compiler_state& state, Section_table table, Bytes name,
                             int& error_count) {
    if (!state.echo_flag) {
        print_progress(state, name);
    }
    File_record& definition = state.definition_file;
    definition.mode = Open_mode::read_only;
    open_file(definition, name);
    if (definition.status != File_status::ok) {
        definition.handle = 0;
        print_name_message(state, messages::error_opening_file, name);
        return true;
    }
    definition.position = 0;
    state.line_counter = 0;
    state.overflow = Input_overflow::none;
    bool error_flag = false;
    dispatch_definition_file(state, table, name, error_flag);
    close_file(definition);
    if (error_flag) {
        ++error_count;
    }
    if (state.stop_requested) {
        if (!state.stop_quietly) {
            print_direct(state, messages::program_terminated);
            print_direct_newline(state);
        }
        return false;
    }
    return true;
}

// Compiles every definition file that one name of the command tail stands for.
bool compile_name(Compiler_state& state, Section_table table,
                  std::array<std::uint8_t, name_capacity>& name, int length, int& error_count) {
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
            }
            first_search = false;
        }
        if (search_state == Search_state::finished) {
            return true;
        }
        if (!compile_definition_file(state, table, first_bytes(name, length), error_count)) {
            return false;
        }
        if (search_state != Search_state::found) {
            return true;
        }
    }
}

} // namespace

void run_compiler(Platform& platform) {
    run_compiler(platform, section_table());
}

void run_compiler(Platform& platform, Section_table table) {
    Compiler_state state(platform);
    std::vector<std::uint8_t> tail;
    get_command_tail(platform, tail);
    upper_case(tail);
    state.echo_flag = find_text(tail, text_of("/E"), 1) != 0;
    state.silent_flag = find_text(tail, text_of("/SO"), 1) != 0;
    print_banner(state);
    if (trimmed_length(tail) == 0) {
        print_usage(state);
        print_direct(state, " ");
        print_direct_newline(state);
        platform.console_flush();
        return;
    }
    int error_count = 0;
    int position = 1;
    std::array<std::uint8_t, name_capacity> name{};
    for (;;) {
        int length = 0;
        next_token(state, tail, position, Byte_buffer(name).first(name_token_capacity), length);
        if (length == 0) {
            break;
        }
        const bool overflow = state.overflow != Input_overflow::none;
        state.overflow = Input_overflow::none;
        if (name[0] == '/') {
            continue;
        }
        if (overflow) {
            print_console(state, "file name too long ");
            print_console(state, first_bytes(name, length));
            print_line(state, "...");
            continue;
        }
        add_default_extension(name, length, text_of("DEF"), false);
        terminate_name(name, length);
        if (!compile_name(state, table, name, length, error_count)) {
            platform.console_flush();
            return;
        }
    }
    print_summary(state, error_count);
    platform.console_flush();
}

} // namespace zebu

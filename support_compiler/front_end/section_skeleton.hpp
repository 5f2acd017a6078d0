// The section skeleton: what every BEGIN ... END section of a definition file shares.
//
// How a section plugs in:
//   1. Derive from Section_compiler and override at least type_word(), default_extension(),
//      content_command() (its own commands; return not_a_command for a word it does not know),
//      start_new_file() (write the initial contents of a file just created by FILE NEW) and
//      start_existing_file() (read what it needs of an existing file). Override as needed:
//      has_first_pass()/first_pass_line(), missing_file_rule(), write_final_header(),
//      has_size_lines()/print_size_lines(), write_dump_content(), and, for sections whose FILE,
//      DUMP or END differ, file_command(), dump_command(), end_command(),
//      write_dump_opening()/closing(). A command that writes another text file (a listing)
//      uses open_text_output()/close_text_output(), as DUMP does. The support file is read
//      and written with read_support()/write_support() (read_support_header() for FILE of an
//      existing file); a command that needs it open starts with require_open_file().
//   2. Write an entry function that makes the section object and calls run_section():
//        void compile_message_section(Compiler_state& s, Bytes, int& error_flag) {
//            Message_section section(s); run_section(s, section, error_flag); }
//   3. Put the entry function into the section table in dispatcher.cpp.
// The skeleton runs the optional first pass (rewinding the definition file and the line
// counter), the read loop, END with the word-expected message, FILE with NEW and the default
// extension, ECHO, DUMP with its frame, the unknown-command rule, rejection of over-long input,
// and the finish (final header, close, size lines when the silent flag is 0 and the echo flag
// is 1). The end of the definition file inside a section reads as an empty command word and
// stops the section with the error flag set.
// Failed writes: after every command and after the final header the skeleton checks the
// support file's write_failed flag; a failure is reported ("error writing file " and the name)
// and the section stops with the error flag set. The dump and listing files are checked when
// they are closed. A section command stops writing at its first failed transfer (return
// finish_with_error; the skeleton reports it), and orders its writes so that the file stays
// consistent whichever write fails. To end the whole run, print the message and call
// request_program_stop(state), then return finish: the skeleton closes the support file (final
// header written, no size lines) and the dispatcher and file loop stop.
#pragma once

#include "front_end/bytes.hpp"
#include "front_end/compiler_state.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace zebu {

constexpr int section_line_capacity = 1000;
// A support-file or dump-file name: 64 characters and the NUL.
constexpr int file_name_capacity = 65;

// The current definition line of a section and its last word.
struct Section_line {
    using Word = std::array<std::uint8_t, section_line_capacity>;
    std::array<std::uint8_t, section_line_capacity> text{};
    int length = 0;
    int position = 1;
    Word word{};
    int word_length = 0;

    Bytes line() const { return first_bytes(text, length); }
    Bytes word_text() const { return first_bytes(word, word_length); }
};

// Takes the next word of the line into line.word (upper-cased when asked); false when none.
bool next_word(Compiler_state& state, Section_line& line, bool upper);

enum class Command_result {
    next_line,         // go on with the next line
    finish,            // the section ends
    finish_with_error, // the section ends with the error flag set
    not_a_command      // reported as an unknown command, then finish_with_error
};

// What FILE without NEW does when the file is missing ("Can not find file " and the name are
// printed first in the first two cases).
enum class Missing_file_rule { stop_program, finish_with_error, open_anyway };

class Section_compiler {
  public:
    explicit Section_compiler(Compiler_state& state) : support_file_(state.platform) {}
    virtual ~Section_compiler() = default;
    Section_compiler(const Section_compiler&) = delete;
    Section_compiler& operator=(const Section_compiler&) = delete;

    virtual std::string_view type_word() const = 0;
    virtual std::string_view default_extension() const = 0;

    // Optional first pass: every line up to the first whose first word is END, read with echo
    // off; the first word is in line.word, upper-cased.
    virtual bool has_first_pass() const { return false; }
    virtual Command_result first_pass_line(Compiler_state&, Section_line&) {
        return Command_result::next_line;
    }

    // The section's own commands; the first word is in line.word, upper-cased.
    virtual Command_result content_command(Compiler_state& state, Section_line& line) = 0;

    // FILE: the support file is open (read and write) on support_file() when these are called.
    virtual Missing_file_rule missing_file_rule() const { return Missing_file_rule::stop_program; }
    virtual Command_result start_new_file(Compiler_state& state) = 0;
    virtual Command_result start_existing_file(Compiler_state& state) = 0;
    // Called before the support file is closed (finish, next FILE, program stop).
    virtual void write_final_header(Compiler_state&) {}
    virtual bool has_size_lines() const { return false; }
    virtual void print_size_lines(Compiler_state&) {}

    // DUMP: the lines between the frame's opening and closing lines. Returns false after an
    // error it has reported (the dump is still closed with its frame; the section stops).
    virtual void write_dump_opening(Compiler_state& state, File_record& dump);
    virtual bool write_dump_content(Compiler_state&, File_record&) { return true; }
    virtual void write_dump_closing(Compiler_state& state, File_record& dump);

    // The skeleton's own commands, for sections whose forms differ.
    virtual Command_result file_command(Compiler_state& state, Section_line& line);
    virtual Command_result dump_command(Compiler_state& state, Section_line& line);
    virtual Command_result end_command(Compiler_state& state, Section_line& line);

    File_record& support_file() { return support_file_; }
    bool support_file_open() const { return is_open(support_file_); }
    // The name of the open support file (NUL-terminated, the length counts the NUL).
    Bytes support_file_name() const { return first_bytes(file_name_, file_name_length_); }
    // Writes the final header and closes the support file, when one is open; false when a
    // write of the file failed and was reported now.
    bool close_support_file(Compiler_state& state);
    // Reports a failed write of the support file once ("error writing file " and the name);
    // true when it did.
    bool report_failed_write(Compiler_state& state);

    // A text file named by the next word of the line (as written, no default extension): an
    // existing one is deleted, the new one opened on the dump-file record at position 0.
    // false after a reported failure, also when the name is that of the open support file.
    bool open_text_output(Compiler_state& state, Section_line& line);
    // Closes it; false when a write of it failed ("error writing file " and the name).
    bool close_text_output(Compiler_state& state);

    // Transfers of exactly the bytes given at a byte position of the support file; false when
    // the transfer failed or fell short (a failed write is reported by the skeleton).
    bool read_support(std::int64_t position, Byte_buffer into);
    bool write_support(std::int64_t position, Bytes from);
    // Reads the header at the start of an existing support file; false after reporting a file
    // too short for it ("file too short for its header " and the name) or a failed read.
    bool read_support_header(Compiler_state& state, Byte_buffer into);

    // A content command that needs the support file: true when one is open, otherwise
    // "no support file open for " and the command word, with the line number.
    bool require_open_file(Compiler_state& state, std::string_view command);
    // A message naming the support file: the text and the name, on a line of its own.
    void report_file_problem(Compiler_state& state, std::string_view text);

  protected:
    File_record support_file_;
    std::array<std::uint8_t, file_name_capacity> file_name_{};
    int file_name_length_ = 0;
    bool write_failure_reported_ = false;
    std::array<std::uint8_t, file_name_capacity> text_output_name_{};
    int text_output_name_length_ = 0;
};

// Runs one section from the line after BEGIN to its END, an error or a program stop.
void run_section(Compiler_state& state, Section_compiler& section, int& error_flag);

// Shared with the dispatcher.
// ECHO's word: "ON"/"OFF" set the echo flag; anything else is reported, false returned.
bool apply_echo_word(Compiler_state& state, Byte_buffer word);
// Reports noted over-long input with the line number and clears the note; true if there was.
bool reject_overflow(Compiler_state& state);
// Copies a word into a name buffer and makes it a file name (default extension when given,
// NUL); notes a file-name overflow and returns false when it does not fit.
bool make_file_name(Compiler_state& state, Bytes word, std::string_view extension,
                    std::array<std::uint8_t, file_name_capacity>& name, int& length);

} // namespace zebu

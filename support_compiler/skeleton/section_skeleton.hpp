// The section skeleton: what every BEGIN ... END section of a definition file shares.
//
// A section is one file (more when it has a layout header of its own, or a class large enough
// to be split, as the screen section's) and one line in the driver's section table. In the
// file, a class derived from Section_compiler with a constexpr description and the section's
// commands, and one line that instantiates its entry:
//
//     class Note_section final : public Section_compiler {
//       public:
//         static constexpr Section_description description{
//             .type_word = "NOTE", .default_extension = "NTE", .size_lines = true};
//         using Section_compiler::Section_compiler;
//
//         Command_result content_command(Compiler_state& state, Section_line& line) override {
//             if (!is_keyword(line.word_text(), "NOTE")) {
//                 return Command_result::not_a_command;
//             }
//             ... // require_open_file, collect_text, write_support
//         }
//         Command_result start_new_file(Compiler_state&) override { ... }
//         Command_result start_existing_file(Compiler_state& state) override { ... }
//         void print_size_lines(Compiler_state& state) override { ... }
//     };
//     template void compile_section<Note_section>(Compiler_state&, const File_name&, bool&);
//
// and in driver/section_table.cpp:  {"NOTE", compile_section<class Note_section>},
//
// Overridable as needed: first_pass_line() (with description.first_pass; first_pass_starting()
// and first_pass_finished() around it), write_final_header(),
// print_size_lines() (with description.size_lines), write_dump_content(), and, for sections
// whose FILE, DUMP or END differ, file_command(), dump_command(), end_command(),
// write_dump_opening()/closing(). A command that writes another text file (a listing) uses
// open_text_output()/close_text_output(), as DUMP does. The support file is read and written
// with read_support()/write_support() (read_support_or_report() reports a failed read,
// read_support_header() a file too short for its header, fill_support() writes a table of
// empty records, cut_support() ends the file where the section's contents end); a command that
// needs it open starts with require_open_file(). Messages naming a file: print_file_error()
// (console.hpp), report_file_problem() for the open support file.
//
// The skeleton runs the optional first pass (rewinding the definition file and the line
// counter), the read loop, END with the word-expected message, FILE with NEW and the default
// extension, ECHO, DUMP with its frame, the unknown-command rule, the report of over-long input
// (a line read too long for its buffer, or a command's too-long result: the one place that
// reports these), and the finish (final header, close, size lines when the silent flag is off
// and the echo flag on). The end of the definition file inside a section reads as an empty
// command word and stops the section with the error flag set.
// Failed writes: the support file is changed in place with a rollback journal that undoes the
// changes after a failed write (journaled_file.hpp), so it is as it was before the section.
// After every command and after the close the skeleton checks the support file's write_failed
// flag; a failure is reported ("error writing file " and the name) and the section stops with
// the error flag set. The dump and listing files are checked when they are closed. So a
// command need not check its writes; only a loop that would run on long after a failure
// stops at it. To end the whole run, print the message and call
// request_program_stop(state), then return finish: the skeleton closes the support file (final
// header written, no size lines) and the dispatcher and file loop stop.
#pragma once

#include "files/file_record.hpp"
#include "platform/bytes.hpp"
#include "platform/file_names.hpp"
#include "skeleton/compiler_state.hpp"
#include "skeleton/section_entry.hpp"
#include "text/definition_reader.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace zebu {

constexpr int section_line_capacity = 1000;

// The current definition line of a section and its last word.
struct Section_line {
    using Text = Fixed_text<section_line_capacity>;
    Text text;
    int position = 1;
    Text word;

    Bytes line() const { return text.view(); }
    Bytes word_text() const { return word.view(); }
};

enum class Letter_case { as_written, upper };
// Takes the next word of the line into line.word; false when none.
bool next_word(Compiler_state& state, Section_line& line,
               Letter_case letter_case = Letter_case::as_written);
// The rest of the statement as one text (collect_text over the section's line, continuing over
// lines that end in a backslash, echoed as the echo flag says); a result that is not ok is the
// command's too_long_result.
Read_result collect_text(Compiler_state& state, Section_line& line, Byte_buffer text, int& length);
// A number field of asterisks at the position (what a dump writes for a number too wide for its
// columns) is no number: the text is reported with the line number and true returned.
bool refuse_asterisk_field(Compiler_state& state, const Section_line& line, int position,
                           std::string_view text);
// Reads a number with parse_short / parse_integer / parse_real from the line's position.
std::int16_t next_short(Section_line& line);
std::int32_t next_integer(Section_line& line);
float next_real(Section_line& line);

enum class Command_result {
    next_line,         // go on with the next line
    finish,            // the section ends
    finish_with_error, // the section ends with the error flag set
    not_a_command,     // reported as an unknown command, then finish_with_error
    // Input too long for its buffer, reported by the skeleton with the line number ("line too
    // long", "word too long", "text too long", "file name too long"), then finish_with_error.
    // These four come last, in this order.
    line_too_long,
    word_too_long,
    text_too_long,
    file_name_too_long
};

// The command result of a read that was not ok: its too-long result (next_line for ok and end).
Command_result too_long_result(Read_result read);

// What FILE without NEW does when the file is missing ("Can not find file " and the name are
// printed first in the first two cases).
enum class Missing_file_rule { stop_program, finish_with_error, open_anyway };

// What a section is, as far as the skeleton is concerned.
struct Section_description {
    std::string_view type_word;         // after BEGIN and END, and in the dump's frame
    std::string_view default_extension; // given to FILE names that have none
    bool first_pass = false;            // first_pass_line() sees the lines up to END first
    bool size_lines = false;            // print_size_lines() after the section
    Missing_file_rule missing_file = Missing_file_rule::stop_program;
    bool main_pass_echo = true;   // the main pass echoes its lines as the echo flag says
    bool always_new_file = false; // FILE without NEW also makes a new file
};

// Prints what the open of a support file tells (File_notices): waiting for another run and a
// rollback as progress texts (silenced by /SO), a journal that is not the file's as an error.
class Console_notices final : public File_notices {
  public:
    explicit Console_notices(Compiler_state& state) : state_(state) {}
    void notice(File_notice what, std::string_view name) override;

  private:
    Compiler_state& state_;
};

class Section_compiler {
  public:
    // The definition file's name is the one the dispatcher gave (empty when none was).
    Section_compiler(Compiler_state& state, const Section_description& description,
                     const File_name& definition_name);
    virtual ~Section_compiler() = default;
    Section_compiler(const Section_compiler&) = delete;
    Section_compiler& operator=(const Section_compiler&) = delete;

    const Section_description& description() const { return description_; }
    std::string_view type_word() const { return description_.type_word; }
    std::string_view default_extension() const { return description_.default_extension; }
    const File_name& definition_name() const { return definition_name_; }

    // Optional first pass: every line up to the first whose first word is END, read with echo
    // off; the first word is in line.word, upper-cased.
    virtual Command_result first_pass_line(Compiler_state&, Section_line&) {
        return Command_result::next_line;
    }
    // Before the first line of the first pass.
    virtual void first_pass_starting(Compiler_state&) {}
    // After a first pass that met no error, before the definition file and the line counter
    // are rewound; line holds the line that ended it (END, or what was left at the end of the
    // definition file). Its result is the first pass's result.
    virtual Command_result first_pass_finished(Compiler_state&, Section_line&) {
        return Command_result::next_line;
    }

    // The section's own commands; the first word is in line.word, upper-cased.
    virtual Command_result content_command(Compiler_state& state, Section_line& line) = 0;

    // FILE: the support file is open (read and write) on support_file() when these are called.
    virtual Command_result start_new_file(Compiler_state& state) = 0;
    virtual Command_result start_existing_file(Compiler_state& state) = 0;
    // Called before the support file is closed (finish, next FILE, program stop).
    virtual void write_final_header(Compiler_state&) {}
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
    // read_support for bytes that are not in one cached page.
    bool read_support_uncached(std::int64_t position, Byte_buffer into);
    // The name of the open support file.
    const File_name& support_file_name() const { return file_name_; }
    // Writes the final header and closes the support file, when one is open; false when a
    // write of the file failed and was reported now.
    bool close_support_file(Compiler_state& state);
    // True when the name is that of the open support file or of its journal, in any spelling
    // or through a link.
    bool names_support_file(Compiler_state& state, const File_name& name) const;
    // Reports a failed write of the support file once ("error writing file " and the name);
    // true when it did.
    bool report_failed_write(Compiler_state& state);

    // A text file named by the next word of the line (as written, no default extension),
    // opened as an output (Open_mode::output: an existing regular file replaced, a link, FIFO
    // or device written into) on the dump-file record at position 0
    // (next_line). Otherwise finish_with_error after a reported failure, also when the name is
    // that of the open support file, or file_name_too_long.
    Command_result open_text_output(Compiler_state& state, Section_line& line);
    // Closes it; false when a write of it failed ("error writing file " and the name).
    bool close_text_output(Compiler_state& state);

    // Transfers of exactly the bytes given at a byte position of the support file; false when
    // the transfer failed or fell short (a failed write is reported by the skeleton).
    bool read_support(std::int64_t position, Byte_buffer into) {
        return read_cached(support_file_, position, into) || read_support_uncached(position, into);
    }
    bool write_support(std::int64_t position, Bytes from);
    // Cuts the support file to size bytes; false when that failed (reported by the skeleton as
    // a failed write).
    bool cut_support(std::int64_t size);
    // Writes count copies of a record from position on (a table filled with empty records),
    // a few kilobytes a transfer.
    void fill_support(std::int64_t position, Bytes record, std::int64_t count);
    // read_support, reporting a failure ("error reading file " and the name).
    bool read_support_or_report(Compiler_state& state, std::int64_t position, Byte_buffer into);
    // The size of the open support file in bytes, with what this section wrote.
    std::int64_t support_file_size() const;
    // Reads the header at the start of an existing support file; false after reporting a file
    // too short for it ("file too short for its header " and the name) or a failed read.
    bool read_support_header(Compiler_state& state, Byte_buffer into);

    // A content command that needs the support file: true when one is open, otherwise
    // "no support file open for " and the command word, with the line number.
    bool require_open_file(Compiler_state& state, std::string_view command);
    // A message naming the support file: the text and the name, on a line of its own.
    void report_file_problem(Compiler_state& state, std::string_view text);

  protected:
    const Section_description& description_;
    File_record support_file_;
    Console_notices notices_; // the support file's
    File_name file_name_;
    bool write_failure_reported_ = false;
    File_name text_output_name_;
    const File_name& definition_name_;
};

// Runs one section from the line after BEGIN to its END, an error or a program stop; sets the
// error flag when it stopped with an error.
void run_section(Compiler_state& state, Section_compiler& section, bool& error_flag);

template <typename Section>
void compile_section(Compiler_state& state, const File_name& definition_name, bool& error_flag) {
    Section section(state, Section::description, definition_name);
    run_section(state, section, error_flag);
}

// The lines outside the sections, which the dispatcher reads: the next line of the definition
// file, echoed as the echo flag says. A line too long for its buffer is reported as in a
// section ("line too long" and the line number) and false returned.
constexpr int top_level_line_capacity = 100;
using Top_level_text = Fixed_text<top_level_line_capacity>;
bool read_top_level_line(Compiler_state& state, Top_level_text& line);

// A line that a section passes over without a message on the console: a warning on standard
// error only, the text saying what was ignored; next_line.
Command_result pass_over(Compiler_state& state, std::string_view text);

// Makes a word a file name (trim_name; the default extension added when given, or put in the
// place of the word's own with Extension_rule::replace); false when the word or the name is
// longer than the system takes (the command's result is then file_name_too_long). A name in a
// section line is also bounded by the line (section_line_capacity).
enum class Extension_rule { add_when_missing, replace };
bool make_file_name(Bytes word, std::string_view extension, File_name& name,
                    Extension_rule rule = Extension_rule::add_when_missing);

} // namespace zebu

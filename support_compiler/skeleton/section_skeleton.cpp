/*
 * Runs one section of a definition file. After an optional first pass, run_section reads a line at
 * a time, run_command chooses the handler by the first word, and the Command_result it returns
 * decides whether the loop goes on. Input too long for a buffer travels as a result value until
 * reject_too_long reports it and turns it into finish_with_error. At most one support file is open
 * per section: FILE closes the old one before opening the next, and the end of the section closes
 * the last. Write failures collect in the support file's record and are picked up after each
 * command and at the close.
 */
#include "skeleton/section_skeleton.hpp"

#include "files/file_record.hpp"
#include "files/journal.hpp"
#include "text/console.hpp"
#include "text/conversions.hpp"
#include "text/definition_reader.hpp"
#include "text/dump_writer.hpp"
#include "text/messages.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zebu {

namespace {

// Whether a refused open may be tried again for reading. Only an existing support file uses
// read_only; a rebuilt file or a dump has no use without writing.
enum class Fallback { none, read_only };

// Opens a file in a mode (with the read-only fallback, for reading when writing is refused);
// reports a failure ("error opening file "), except a failed write of the copy an update
// starts with, which the skeleton reports as a failed write.
bool open_or_report(Compiler_state& state, File_record& record, const File_name& name,
                    Open_mode mode, Fallback fallback = Fallback::none) {
    // The mode goes into the record first, since open_file gets it from nowhere else.
    record.mode = mode;
    open_file(record, name);
    // A failed write is kept out of the fallback: a successful read-only open would otherwise hide
    // that the update could not be started.
    if (record.status != File_status::ok && fallback == Fallback::read_only &&
        !record.write_failed) {
        open_support_for_reading(record, name);
    }
    if (record.status == File_status::ok) {
        return true;
    }
    if (!record.write_failed) {
        print_open_error(state, messages::error_opening_file, name, record.refusal);
    }
    // Clears whatever the failed attempt left, so no later step works with its handle.
    record.handle = 0;
    return false;
}

// Two names for one file: the same name (letter case ignored) or the same file on disk.
bool same_file(Compiler_state& state, const File_name& a, const File_name& b) {
    // The names are compared first, which settles the plain case without asking the platform; the
    // platform then finds one file spelled in two ways.
    return same_file_name(a, b) || state.platform.same_file(a.text(), b.text());
}

// An output file must not take the place of the definition file being read; reported.
bool replaces_definition_file(Compiler_state& state, const Section_compiler& section,
                              const File_name& name) {
    // With no definition name there is nothing to protect, and the comparison is skipped.
    if (section.definition_name().empty() || !same_file(state, name, section.definition_name())) {
        return false;
    }
    print_file_error(state, messages::would_replace_definition_file, name);
    return true;
}

// The word after FILE NEW, DUMP or LIST: a missing one is reported with the line number.
bool name_given(Compiler_state& state, const Section_line& line) {
    if (!line.word.empty()) {
        return true;
    }
    print_error_at_line(state, messages::file_name_expected);
    return false;
}

// Expects the first word in line.word already in upper case, as read_section_line leaves it. The
// shared words are tested before the section is asked, so content_command never receives a line
// that starts with END, FILE, ECHO or DUMP.
Command_result run_command(Compiler_state& state, Section_compiler& section, Section_line& line) {
    const Bytes word = line.word_text();
    if (word.empty()) {
        return Command_result::not_a_command; // also the end of the definition file
    }
    if (is_keyword(word, "END")) {
        return section.end_command(state, line);
    }
    if (is_keyword(word, "FILE")) {
        return section.file_command(state, line);
    }
    if (is_keyword(word, "ECHO")) {
        next_word(state, line, Letter_case::upper);
        return apply_echo_word(state, line.word.used()) ? Command_result::next_line
                                                        : Command_result::finish_with_error;
    }
    if (is_keyword(word, "DUMP")) {
        return section.dump_command(state, line);
    }
    return section.content_command(state, line);
}

// Relies on the order of Command_result: the too-long results stand last, beginning with
// line_too_long. A result of another kind added after them would be taken for one.
bool is_too_long(Command_result result) {
    return result >= Command_result::line_too_long;
}

// The one place that reports input too long for its buffer ("line too long" and the others,
// with the line number), for a result that is_too_long.
void report_too_long(Compiler_state& state, Command_result result) {
    // The order must follow the enumerators from line_too_long on, because the index is the
    // distance from it: the result one past line_too_long takes texts[1], the word message. A
    // further too-long result needs its text here, or the index runs past the array.
    static constexpr std::array<std::string_view, 4> texts{
        messages::line_too_long, messages::word_too_long, messages::text_too_long,
        messages::file_name_too_long};
    print_error_at_line(state, texts[static_cast<std::size_t>(result) -
                                     static_cast<std::size_t>(Command_result::line_too_long)]);
}

// A command's result with a too-long one reported and made finish_with_error.
Command_result reject_too_long(Compiler_state& state, Command_result result) {
    if (!is_too_long(result)) {
        return result;
    }
    report_too_long(state, result);
    return Command_result::finish_with_error;
}

// A definition line read into its buffer; false after reporting one too long for it.
bool accept_line(Compiler_state& state, Read_result read) {
    // The end of the file passes as accepted; callers recognize it by the empty word or by the
    // file's status.
    if (read != Read_result::line_too_long) {
        return true;
    }
    report_too_long(state, Command_result::line_too_long);
    return false;
}

// Reads the next line of the section and its first word; false when the line was rejected.
bool read_section_line(Compiler_state& state, Section_line& line, bool echo) {
    const Read_result read = read_definition_line(state, state.definition_file, line.text, echo);
    // The scan restarts for the new line, and the word is cleared before the check so that a
    // rejected line does not leave the previous line's word behind.
    line.position = 1;
    line.word.clear();
    if (!accept_line(state, read)) {
        return false;
    }
    next_word(state, line, Letter_case::upper);
    return true;
}

// The first pass; the definition file and the line counter are restored afterwards.
Command_result run_first_pass(Compiler_state& state, Section_compiler& section,
                              Section_line& line) {
    const std::int32_t saved_position = state.definition_file.position;
    const std::int32_t saved_line_counter = state.line_counter;
    Command_result result = Command_result::next_line;
    section.first_pass_starting(state);
    for (;;) {
        // Nothing is echoed here, because the main pass reads the same lines again and echoes them
        // if the section wants it.
        if (!read_section_line(state, line, false)) {
            result = Command_result::finish_with_error;
            break;
        }
        // Taken before the section sees the line. A last line can hold text although the status is
        // no longer ok; it is still processed, and the loop ends after it instead of reading
        // again.
        const bool at_end = state.definition_file.status != File_status::ok;
        if (line.text.empty() && at_end) {
            break;
        }
        if (is_keyword(line.word_text(), "END")) {
            break;
        }
        result = reject_too_long(state, section.first_pass_line(state, line));
        if (result != Command_result::next_line || at_end || state.stop_requested) {
            break;
        }
    }
    // Also reached when the file ends without END, since that leaves next_line. After an error, a
    // finish or a stop the closing step is skipped, and run_section does not start its main loop
    // for such a result.
    if (result == Command_result::next_line && !state.stop_requested) {
        result = section.first_pass_finished(state, line);
    }
    state.definition_file.position = saved_position;
    state.line_counter = saved_line_counter;
    return result;
}

} // namespace

Section_compiler::Section_compiler(Compiler_state& state, const Section_description& description,
                                   const File_name& definition_name)
    : description_(description), support_file_(state.platform), notices_(state),
      definition_name_(definition_name) {
    // The record points at a member of this same object, so a copied or moved section would have
    // to set the pointer again.
    support_file_.notices = &notices_;
}

// Waiting and a finished rollback are plain messages; the two journal problems are printed as
// errors. Nothing goes back to the file layer, so a notice by itself does not change a command's
// result.
void Console_notices::notice(File_notice what, std::string_view name) {
    switch (what) {
    case File_notice::waiting:
        print_file_message(state_, messages::waiting_for_file, text_of(name));
        break;
    case File_notice::rolled_back:
        print_file_message(state_, messages::rolled_back_file, text_of(name));
        break;
    case File_notice::foreign_journal:
        print_file_error(state_, messages::foreign_journal, text_of(name));
        break;
    case File_notice::damaged_journal:
        print_file_error(state_, "journal damaged, file and journal left alone: ", text_of(name));
        break;
    }
}

// Lets a command return the outcome of a read directly. The end of the file counts as next_line,
// because the next read in the loop meets the end itself.
Command_result too_long_result(Read_result read) {
    switch (read) {
    case Read_result::line_too_long:
        return Command_result::line_too_long;
    case Read_result::word_too_long:
        return Command_result::word_too_long;
    case Read_result::text_too_long:
        return Command_result::text_too_long;
    case Read_result::ok:
    case Read_result::end:
        break;
    }
    return Command_result::next_line;
}

// For lines outside a section: a line too long is reported in the same way, but echo follows the
// flag alone and no first word is taken.
bool read_top_level_line(Compiler_state& state, Top_level_text& line) {
    return accept_line(state,
                       read_definition_line(state, state.definition_file, line, state.echo_flag));
}

// Upper case is applied to the copy in line.word only, so the line keeps its letters for anything
// read from it later. False means no word was left.
bool next_word(Compiler_state&, Section_line& line, Letter_case letter_case) {
    // The word buffer is as long as the line: a word always fits.
    next_token(line.line(), line.position, line.word);
    if (letter_case == Letter_case::upper) {
        upper_case(line.word.used());
    }
    return !line.word.empty();
}

Read_result collect_text(Compiler_state& state, Section_line& line, Byte_buffer text, int& length) {
    return collect_text(state, state.definition_file, line.text, line.position, text, length,
                        state.echo_flag);
}

// True means refused and reported, so the caller must end its command. The position comes by value
// and the line's own scan position stays where it was.
bool refuse_asterisk_field(Compiler_state& state, const Section_line& line, int position,
                           std::string_view text) {
    if (!asterisk_field(line.line(), position)) {
        return false;
    }
    print_error_at_line(state, text);
    return true;
}

// Starts from zero so that the result is defined even if parse_short stores nothing; a caller
// cannot tell that case from a 0 written in the line.
std::int16_t next_short(Section_line& line) {
    std::int16_t value = 0;
    parse_short(line.line(), line.position, value);
    return value;
}

std::int32_t next_integer(Section_line& line) {
    std::int32_t value = 0;
    parse_integer(line.line(), line.position, value);
    return value;
}

float next_real(Section_line& line) {
    float value = 0;
    parse_real(line.line(), line.position, value);
    return value;
}

// Only warns: the section goes on with the next line and the error flag is not touched.
Command_result pass_over(Compiler_state& state, std::string_view text) {
    report_on_standard_error(state, Message_kind::warning, text);
    return Command_result::next_line;
}

// False means the word, alone or with its extension, does not fit a File_name; the commands here
// answer that with file_name_too_long. An empty extension takes the name as given apart from
// trimming, as a dump name is.
bool make_file_name(Bytes word, std::string_view extension, File_name& name, Extension_rule rule) {
    if (!name.assign(word)) {
        return false;
    }
    if (extension.empty()) {
        trim_name(name);
        return true;
    }
    return add_default_extension(name, text_of(extension), rule == Extension_rule::replace);
}

// True when no file is open, so callers need not ask first. The header must be written while the
// file is open, and the failure check comes last so that it covers both the header and what the
// close writes back.
bool Section_compiler::close_support_file(Compiler_state& state) {
    if (!support_file_open()) {
        return true;
    }
    // A file opened for reading only (writing was refused) keeps its header unless a command
    // tried to change it, which has failed and is reported.
    if (support_file_.mode != Open_mode::read_only || support_file_.write_failed) {
        write_final_header(state);
    }
    // The close writes back and replaces the file; a failure there is reported too.
    close_file(support_file_);
    return !report_failed_write(state);
}

// Covers both ways a text output could damage the open support file: by taking its own name or
// that of its journal.
bool Section_compiler::names_support_file(Compiler_state& state, const File_name& name) const {
    if (!support_file_open()) {
        return false;
    }
    if (same_file(state, name, support_file_name())) {
        return true;
    }
    // Nor may it take the place of the support file's journal.
    if (!journaled(support_file_.journal)) {
        return false;
    }
    std::string journal(name.text());
    return state.platform.same_file(journal, support_file_.journal.name);
}

// True only the first time a failure is found for the current file, so the checks after a command
// and at the close can both call it without printing twice. If a command's failure was already
// reported, the close returns true, but run_section has by then made the result an error.
bool Section_compiler::report_failed_write(Compiler_state& state) {
    if (!support_file_.write_failed || write_failure_reported_) {
        return false;
    }
    write_failure_reported_ = true;
    print_file_error(state, messages::error_writing_file, support_file_name());
    return true;
}

Command_result Section_compiler::open_text_output(Compiler_state& state, Section_line& line) {
    next_word(state, line);
    if (!name_given(state, line)) {
        return Command_result::finish_with_error;
    }
    // Kept in a member because close_text_output needs the name for its report.
    if (!make_file_name(line.word_text(), "", text_output_name_)) {
        return Command_result::file_name_too_long;
    }
    const File_name& name = text_output_name_;
    // Both name checks must come before the open, since opening for output is what would replace
    // the file.
    if (names_support_file(state, name)) {
        print_file_error(state, messages::would_replace_support_file, name);
        return Command_result::finish_with_error;
    }
    if (replaces_definition_file(state, *this, name)) {
        return Command_result::finish_with_error;
    }
    if (!open_or_report(state, state.dump_file, name, Open_mode::output)) {
        return Command_result::finish_with_error;
    }
    // The dump record is shared by the whole run; each dump starts at the first byte, not where an
    // earlier one stopped.
    state.dump_file.position = 0;
    return Command_result::next_line;
}

bool Section_compiler::close_text_output(Compiler_state& state) {
    close_file(state.dump_file); // writes back what the cache still holds
    // Read only after the close, because the last cached bytes may fail there.
    const bool failed = state.dump_file.write_failed;
    if (failed) {
        print_file_error(state, messages::error_writing_file, text_output_name_);
    }
    return !failed;
}

// The range is checked first, so read_record is never called for a stretch that was refused. The
// last argument tells reading (false) from writing (true).
bool Section_compiler::read_support_uncached(std::int64_t position, Byte_buffer into) {
    return transfer_in_range(support_file_, position, into.size(), false) &&
           read_record(support_file_, position, into) == File_status::ok;
}

// Writes count copies of the record one after another from position, gathered into pieces to save
// calls. A 100-byte record fits 163 times into a piece, so 400 copies take three writes of 163,
// 163 and 74 records. An empty record, which would divide by zero below, or one larger than a
// piece writes nothing, as does a count of zero or less.
void Section_compiler::fill_support(std::int64_t position, Bytes record, std::int64_t count) {
    constexpr std::size_t piece_size = 16384;
    if (record.empty() || record.size() > piece_size) {
        return;
    }
    const std::size_t per_piece = piece_size / record.size();
    std::vector<std::uint8_t> piece(per_piece * record.size());
    for (std::size_t i = 0; i < per_piece; ++i) {
        std::copy(record.begin(), record.end(), piece.begin() + i * record.size());
    }
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t now = std::min<std::int64_t>(count - done, per_piece);
        // Computed in 64 bits, so an offset beyond the 32-bit range reaches the check in
        // write_support unwrapped.
        const std::int64_t at = position + done * static_cast<std::int64_t>(record.size());
        write_support(at, Bytes(piece).first(static_cast<std::size_t>(now) * record.size()));
        done += now;
    }
}

bool Section_compiler::read_support_or_report(Compiler_state& state, std::int64_t position,
                                              Byte_buffer into) {
    if (read_support(position, into)) {
        return true;
    }
    report_file_problem(state, messages::error_reading_file);
    return false;
}

std::int64_t Section_compiler::support_file_size() const {
    return support_file_.size;
}

bool Section_compiler::write_support(std::int64_t position, Bytes from) {
    return transfer_in_range(support_file_, position, from.size(), true) &&
           write_record(support_file_, position, from) == File_status::ok;
}

bool Section_compiler::cut_support(std::int64_t size) {
    // File sizes are 32-bit, and the test must precede the cast: 2147483648 would turn negative. A
    // refused size is marked as a failed write, so report_failed_write reports it like any other.
    if (size < 0 || size > INT32_MAX) {
        support_file_.status = File_status::access_failed;
        support_file_.write_failed = true;
        return false;
    }
    truncate_file(support_file_, static_cast<std::int32_t>(size));
    return support_file_.status == File_status::ok;
}

bool Section_compiler::read_support_header(Compiler_state& state, Byte_buffer into) {
    if (read_support(0, into)) {
        return true;
    }
    // The status left by the read tells a file that ends inside its header from one that could not
    // be read.
    report_file_problem(state, support_file_.status == File_status::short_transfer
                                   ? messages::file_too_short
                                   : messages::error_reading_file);
    return false;
}

// For commands that need a support file; the caller chooses the result to return after a false.
bool Section_compiler::require_open_file(Compiler_state& state, std::string_view command) {
    if (support_file_open()) {
        return true;
    }
    print_error_at_line(state, std::string(messages::no_support_file_open).append(command));
    return false;
}

void Section_compiler::report_file_problem(Compiler_state& state, std::string_view text) {
    print_file_error(state, text, support_file_name());
}

void Section_compiler::write_dump_opening(Compiler_state&, File_record& dump) {
    write_dump_section_start(dump, type_word(), default_extension());
}

void Section_compiler::write_dump_closing(Compiler_state&, File_record& dump) {
    write_dump_section_end(dump, type_word());
}

Command_result Section_compiler::file_command(Compiler_state& state, Section_line& line) {
    next_word(state, line);
    // Capitals go into a copy, so NEW is recognized in any letter case. name_word may view this
    // copy, which therefore has to last until the name is made.
    Section_line::Text upper = line.word;
    upper_case(upper.used());
    const bool new_word = is_keyword(upper.view(), "NEW");
    const bool new_file = new_word || description_.always_new_file;
    Bytes name_word = upper.view(); // an existing file is named in capitals, as it was read
    // After NEW the name keeps its letters: "FILE new Abc" names Abc, while "FILE abc" names ABC.
    if (new_word) {
        next_word(state, line);
        name_word = line.word_text();
    }
    // The old file is closed before the new name is even checked, so a faulty FILE line leaves
    // none open. It must also precede make_file_name, which overwrites the name that the close's
    // reports use.
    if (!close_support_file(state)) {
        return Command_result::finish_with_error;
    }
    if (name_word.empty()) {
        print_error_at_line(state, messages::file_name_expected);
        return Command_result::finish_with_error;
    }
    if (!make_file_name(name_word, default_extension(), file_name_)) {
        return Command_result::file_name_too_long;
    }
    const File_name& name = support_file_name();
    if (replaces_definition_file(state, *this, name)) {
        return Command_result::finish_with_error;
    }
    if (!new_file && !file_exists(state.platform, name)) {
        // A program stop returns finish, so this result does not set the error flag;
        // stop_requested ends the run. With open_anyway the open below decides and reports.
        switch (description_.missing_file) {
        case Missing_file_rule::stop_program:
            print_file_error(state, messages::can_not_find_file, name);
            request_program_stop(state);
            return Command_result::finish;
        case Missing_file_rule::finish_with_error:
            print_file_error(state, messages::can_not_find_file, name);
            return Command_result::finish_with_error;
        case Missing_file_rule::open_anyway:
            break;
        }
    }
    // The mark belongs to one file. It is cleared after the old file's close and before the open,
    // so that a write failing during the open is reported for the new file.
    write_failure_reported_ = false;
    // The file is changed in place, locked and journaled (a new one cut to empty); an existing
    // one is read only when writing it is refused.
    if (!open_or_report(state, support_file_, name,
                        new_file ? Open_mode::rebuild : Open_mode::update,
                        new_file ? Fallback::none : Fallback::read_only)) {
        return Command_result::finish_with_error;
    }
    return new_file ? start_new_file(state) : start_existing_file(state);
}

Command_result Section_compiler::dump_command(Compiler_state& state, Section_line& line) {
    if (const Command_result opened = open_text_output(state, line);
        opened != Command_result::next_line) {
        return opened;
    }
    File_record& dump = state.dump_file;
    // A content failure does not leave early: the closing lines are still written and the file is
    // closed, and only then does the command fail.
    bool content_ok = true;
    // With no support file open the dump is still made, holding just what write_dump_end writes.
    if (support_file_open()) {
        write_dump_opening(state, dump);
        content_ok = write_dump_content(state, dump);
        write_dump_closing(state, dump);
    }
    write_dump_end(dump);
    const bool written = close_text_output(state);
    return content_ok && written ? Command_result::next_line : Command_result::finish_with_error;
}

// The word after END must be the section's own type word. Closing the support file is left to
// run_section, which does it however the section ends.
Command_result Section_compiler::end_command(Compiler_state& state, Section_line& line) {
    next_word(state, line, Letter_case::upper);
    if (!is_keyword(line.word_text(), type_word())) {
        print_word_expected(state, type_word());
        return Command_result::finish_with_error;
    }
    return Command_result::finish;
}

void run_section(Compiler_state& state, Section_compiler& section, bool& error_flag) {
    Section_line line;
    Command_result result = Command_result::next_line;
    if (section.description().first_pass) {
        result = run_first_pass(state, section, line);
    }
    while (result == Command_result::next_line && !state.stop_requested) {
        const bool echo = state.echo_flag && section.description().main_pass_echo;
        if (!read_section_line(state, line, echo)) {
            result = Command_result::finish_with_error;
            break;
        }
        // The command word, kept for the unknown-command report: only its bytes are copied.
        std::array<std::uint8_t, Section_line::Text::capacity> command;
        // Handlers read further words into line.word, so the first word would be gone by the time
        // it is reported. The array is not initialized; only command_length bytes of it are valid.
        const int command_length = line.word.length;
        std::copy_n(line.word.bytes.begin(), command_length, command.begin());
        result = run_command(state, section, line);
        if (result == Command_result::not_a_command) {
            report_command_error(state, first_bytes(command, command_length));
            result = Command_result::finish_with_error;
        }
        result = reject_too_long(state, result);
        // Checked after every command, whatever it returned: a failed write turns even the finish
        // of an END into an error.
        if (section.report_failed_write(state)) {
            result = Command_result::finish_with_error;
        }
    }
    // Asked before the close, after which the file no longer counts as open; the size lines are
    // printed once the close is done.
    const bool was_open = section.support_file_open();
    if (!section.close_support_file(state)) {
        result = Command_result::finish_with_error;
    }
    // The flag is only set here, never cleared, so an error from an earlier section stays.
    if (result == Command_result::finish_with_error) {
        error_flag = true;
    }
    // The result is not asked, so the sizes also appear after a section that ended with an error,
    // but not after a program stop.
    if (was_open && section.description().size_lines && !state.stop_requested &&
        !state.silent_flag && state.echo_flag) {
        print_newline(state);
        section.print_size_lines(state);
        print_newline(state);
        print_newline(state);
    }
}

} // namespace zebu

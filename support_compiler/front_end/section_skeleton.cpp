/*
 * Runs one section of a definition file and does the file handling that sections share. After an
 * optional first pass, run_section reads a line, takes its first word and lets run_command hand it
 * to the END, FILE, ECHO or DUMP handling or to the section's own content_command. A
 * Command_result other than next_line ends the loop, after which the support file is closed and
 * the error flag set if needed. Input that is too long is only noted in the state where it occurs;
 * reject_overflow later prints the message and turns it into an error.
 */
#include "front_end/section_skeleton.hpp"

#include "front_end/console.hpp"
#include "front_end/definition_reader.hpp"
#include "front_end/dump_writer.hpp"
#include "front_end/file_record.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

namespace zebu {

namespace {

void print_file_message(Compiler_state& state, std::string_view text, Bytes name) {
    start_message_line(state);
    print_console(state, text);
    print_console(state, name_text(name));
    print_newline(state);
}

// "text" and the file name as an error message of its own line (not silenced).
void print_name_error(Compiler_state& state, std::string_view text, Bytes name) {
    std::string message(text);
    message.append(chars_of(name_text(name)));
    print_error_line(state, text_of(message));
}

// File names are case-blind.
bool same_name(Bytes a, Bytes b) {
    // Both names are compared up to their NUL, so a name whose length counts the NUL equals the
    // same name without one.
    const Bytes x = name_text(a);
    const Bytes y = name_text(b);
    auto upper = [](std::uint8_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                      [&](std::uint8_t p, std::uint8_t q) { return upper(p) == upper(q); });
}

// Opens a file for reading and writing; reports a failure ("error opening file ").
bool open_or_report(Compiler_state& state, File_record& record, Bytes name) {
    record.mode = mode_read_write;
    open_file(record, name);
    if (record.status == file_ok) {
        return true;
    }
    print_name_error(state, "error opening file ", name);
    // A zero handle marks the record as closed for later tests.
    record.handle = 0;
    return false;
}

// The four common words are tested before content_command, so a section cannot use END, FILE, ECHO
// or DUMP as the first word of a content line.
Command_result run_command(Compiler_state& state, Section_compiler& section, Section_line& line) {
    const Bytes word = line.word_text();
    if (word.empty()) {
        // run_section reports this as a command error, so a definition file that ends before END
        // stops its section with an error.
        return Command_result::not_a_command; // also the end of the definition file
    }
    if (is_keyword(word, "END")) {
        return section.end_command(state, line);
    }
    if (is_keyword(word, "FILE")) {
        return section.file_command(state, line);
    }
    if (is_keyword(word, "ECHO")) {
        // The word after ECHO replaces the command word in line.word; anything but ON or OFF there
        // ends the section with an error.
        next_word(state, line, true);
        return apply_echo_word(state, Byte_buffer(line.word.data(), line.word_length))
                   ? Command_result::next_line
                   : Command_result::finish_with_error;
    }
    if (is_keyword(word, "DUMP")) {
        return section.dump_command(state, line);
    }
    return section.content_command(state, line);
}

// Reads the next line of the section and its first word; false when the line was rejected.
bool read_section_line(Compiler_state& state, Section_line& line, int echo_flag) {
    // The echo flag is a parameter so that the first pass can read with 0 while the main loop
    // passes the flag of the state.
    read_definition_line(state, state.definition_file, line.text, line.length, echo_flag);
    // Position and word are reset before the overflow test, so a rejected line does not keep the
    // word of the line before.
    line.position = 1;
    line.word_length = 0;
    if (reject_overflow(state)) {
        return false;
    }
    next_word(state, line, true);
    return true;
}

// The first pass; the definition file and the line counter are restored afterwards.
Command_result run_first_pass(Compiler_state& state, Section_compiler& section,
                              Section_line& line) {
    // The main loop reads the same lines again, so both values must come back: the position to
    // find the lines, the counter so that it does not count them twice.
    const std::int32_t saved_position = state.definition_file.position;
    const std::int32_t saved_line_counter = state.line_counter;
    Command_result result = Command_result::next_line;
    for (;;) {
        if (!read_section_line(state, line, 0)) {
            result = Command_result::finish_with_error;
            break;
        }
        // Kept now, because first_pass_line may change the status. A last line that arrives
        // together with the end of the file is still handled, and the loop stops after it.
        const bool at_end = state.definition_file.status != file_ok;
        if (line.length == 0 && at_end) {
            break;
        }
        // END is left to the main loop, which checks the word behind it. The result is still
        // next_line here, so that loop will run.
        if (is_keyword(line.word_text(), "END")) {
            break;
        }
        result = section.first_pass_line(state, line);
        // An overflow outranks whatever the section returned for the line.
        if (reject_overflow(state)) {
            result = Command_result::finish_with_error;
        }
        if (result != Command_result::next_line || at_end || state.stop_requested) {
            break;
        }
    }
    // Reached from each exit of the loop, errors included.
    state.definition_file.position = saved_position;
    state.line_counter = saved_line_counter;
    return result;
}

} // namespace

// Takes the next word from line.position into line.word, replacing the word before it; copy that
// one first if it is still needed. Pass false for upper where the spelling matters, as for file
// names. False means that the line has no further word.
bool next_word(Compiler_state& state, Section_line& line, bool upper) {
    next_token(state, line.line(), line.position, line.word, line.word_length);
    if (upper) {
        upper_case(Byte_buffer(line.word.data(), static_cast<std::size_t>(line.word_length)));
    }
    return line.word_length > 0;
}

bool apply_echo_word(Compiler_state& state, Byte_buffer word) {
    upper_case(word);
    if (is_keyword(word, "OFF")) {
        state.echo_flag = 0;
        return true;
    }
    if (is_keyword(word, "ON")) {
        state.echo_flag = 1;
        return true;
    }
    // The word was put in capitals in place, so the message shows it that way; the echo flag keeps
    // its value.
    report_command_error(state, word);
    return false;
}

bool reject_overflow(Compiler_state& state) {
    // Indexed by Input_overflow.
    static constexpr std::array<std::string_view, 5> messages{
        "", "line too long", "word too long", "text too long", "file name too long"};
    // The note is taken and cleared in one step, so an overflow is reported once and does not fail
    // a later line. A new Input_overflow value needs its message at the same index.
    const Input_overflow kind = state.overflow;
    state.overflow = Input_overflow::none;
    if (kind == Input_overflow::none) {
        return false;
    }
    print_error_at_line(state, messages[static_cast<std::size_t>(kind)]);
    return true;
}

bool make_file_name(Compiler_state& state, Bytes word, std::string_view extension,
                    std::array<std::uint8_t, file_name_capacity>& name, int& length) {
    // A word as long as the array is refused too, since the NUL needs a byte.
    if (word.size() >= name.size()) {
        note_overflow(state, Input_overflow::file_name);
        return false;
    }
    std::copy(word.begin(), word.end(), name.begin());
    length = static_cast<int>(word.size());
    const bool fits = extension.empty()
                          ? terminate_name(name, length)
                          : add_default_extension(name, length, text_of(extension), false);
    if (!fits) {
        note_overflow(state, Input_overflow::file_name);
    }
    return fits;
}

bool Section_compiler::close_support_file(Compiler_state& state) {
    if (!support_file_open()) {
        return true;
    }
    // The header goes out first because it needs the open file, and so that a failure in writing
    // it is caught by the check on the next line.
    write_final_header(state);
    const bool reported = report_failed_write(state);
    close_file(support_file_);
    // False means that this call reported the failure; one reported earlier had already ended the
    // section with an error.
    return !reported;
}

bool Section_compiler::report_failed_write(Compiler_state& state) {
    // write_failed stays set in the record, so without the second flag the same message would come
    // again at the close. file_command clears that flag for the next file.
    if (!support_file_.write_failed || write_failure_reported_) {
        return false;
    }
    write_failure_reported_ = true;
    print_name_error(state, "error writing file ", support_file_name());
    return true;
}

bool Section_compiler::open_text_output(Compiler_state& state, Section_line& line) {
    next_word(state, line, false);
    // No extension is added; the output is named just as the word gives it.
    if (!make_file_name(state, line.word_text(), "", text_output_name_, text_output_name_length_)) {
        return false;
    }
    const Bytes name = first_bytes(text_output_name_, text_output_name_length_);
    // Must come before the deletion below, which would otherwise remove the support file that is
    // in use.
    if (support_file_open() && same_name(name, support_file_name())) {
        print_name_error(state, "output would replace the support file ", name);
        return false;
    }
    int ignored = 0;
    // Opening does not truncate, so the old file is removed first; a shorter dump would otherwise
    // end with the tail of the old one.
    delete_file(state.platform, name, ignored);
    if (!open_or_report(state, state.dump_file, name)) {
        return false;
    }
    state.dump_file.position = 0;
    return true;
}

bool Section_compiler::close_text_output(Compiler_state& state) {
    // The flag gathers failures since the file was opened, so a failed write in the middle of the
    // dump is found even if later writes succeeded.
    const bool failed = state.dump_file.write_failed;
    close_file(state.dump_file);
    if (failed) {
        print_name_error(state, "error writing file ",
                         first_bytes(text_output_name_, text_output_name_length_));
    }
    return !failed;
}

namespace {

// Sets up a transfer of count bytes at position; false (with the write marked as failed for a
// write) when the position lies outside what a file record can address.
bool set_transfer(File_record& record, std::int64_t position, std::size_t count, bool write) {
    // The record's position has 32 bits: 2147483648 is refused here instead of wrapping to a
    // negative number in the cast below. An empty transfer is refused as well.
    if (position < 0 || position > INT32_MAX || count == 0 || count > INT16_MAX) {
        record.status = file_access_failed;
        // A refused write counts as a failed one, so that report_failed_write finds it although
        // nothing reached the file; a refused read leaves the flag alone.
        record.write_failed = record.write_failed || write;
        return false;
    }
    record.position = static_cast<std::int32_t>(position);
    record.transfer_length = static_cast<int>(count);
    return true;
}

} // namespace

bool Section_compiler::read_support(std::int64_t position, Byte_buffer into) {
    if (!set_transfer(support_file_, position, into.size(), false)) {
        return false;
    }
    read_record(support_file_, into);
    // True only when all bytes arrived. The status stays in the record, and read_support_header
    // uses it to tell a short file from a failed read.
    return support_file_.status == file_ok;
}

bool Section_compiler::write_support(std::int64_t position, Bytes from) {
    if (!set_transfer(support_file_, position, from.size(), true)) {
        return false;
    }
    write_record(support_file_, from);
    // A failure is also remembered in the record, so run_section reports it after the command even
    // if the caller ignores this result.
    return support_file_.status == file_ok;
}

bool Section_compiler::read_support_header(Compiler_state& state, Byte_buffer into) {
    if (read_support(0, into)) {
        return true;
    }
    report_file_problem(state, support_file_.status == file_short ? "file too short for its header "
                                                                  : "error reading file ");
    return false;
}

bool Section_compiler::require_open_file(Compiler_state& state, std::string_view command) {
    if (support_file_open()) {
        return true;
    }
    print_error_at_line(state, "no support file open for " + std::string(command));
    return false;
}

void Section_compiler::report_file_problem(Compiler_state& state, std::string_view text) {
    print_name_error(state, text, support_file_name());
}

void Section_compiler::write_dump_opening(Compiler_state&, File_record& dump) {
    write_dump_section_start(dump, type_word(), default_extension());
}

void Section_compiler::write_dump_closing(Compiler_state&, File_record& dump) {
    write_dump_section_end(dump, type_word());
}

Command_result Section_compiler::file_command(Compiler_state& state, Section_line& line) {
    next_word(state, line, false);
    std::array<std::uint8_t, section_line_capacity> upper{};
    std::copy_n(line.word.begin(), line.word_length, upper.begin());
    const Byte_buffer upper_word(upper.data(), static_cast<std::size_t>(line.word_length));
    upper_case(upper_word);
    const bool new_file = is_keyword(upper_word, "NEW");
    // name_word is a view into upper or line.word, so neither may change before make_file_name has
    // copied it.
    Bytes name_word = upper_word; // an existing file is named in capitals, as it was read
    if (new_file) {
        next_word(state, line, false);
        name_word = line.word_text();
    }
    // The previous file is closed while file_name_ still holds its name, since a failed write is
    // reported under that name, and before the shared record is opened again.
    if (!close_support_file(state)) {
        return Command_result::finish_with_error;
    }
    if (!make_file_name(state, name_word, default_extension(), file_name_, file_name_length_)) {
        return Command_result::finish_with_error;
    }
    const Bytes name = support_file_name();
    if (new_file) {
        int ignored = 0;
        // An existing file is removed because opening would keep its old contents.
        if (file_exists(state.platform, name) == 1) {
            delete_file(state.platform, name, ignored);
        }
    } else if (file_exists(state.platform, name) == 0) {
        switch (missing_file_rule()) {
        case Missing_file_rule::stop_program:
            // The stop request ends the program run, so the section finishes without setting its
            // error flag; the next rule ends the section with an error instead.
            print_file_message(state, "Can not find file ", name);
            request_program_stop(state);
            return Command_result::finish;
        case Missing_file_rule::finish_with_error:
            print_file_message(state, "Can not find file ", name);
            return Command_result::finish_with_error;
        // open_file creates the missing file, and start_existing_file then meets an empty one.
        case Missing_file_rule::open_anyway:
            break;
        }
    }
    // Cleared once the old file is closed, so that a failure in the new file gets a message of its
    // own.
    write_failure_reported_ = false;
    if (!open_or_report(state, support_file_, name)) {
        return Command_result::finish_with_error;
    }
    return new_file ? start_new_file(state) : start_existing_file(state);
}

Command_result Section_compiler::dump_command(Compiler_state& state, Section_line& line) {
    if (!open_text_output(state, line)) {
        return Command_result::finish_with_error;
    }
    File_record& dump = state.dump_file;
    bool content_ok = true;
    // Without a support file the dump still gets its end part, and the command succeeds if that is
    // written.
    if (support_file_open()) {
        write_dump_opening(state, dump);
        // A failure here does not skip the closing parts, so the output is still finished and
        // closed before the error is returned.
        content_ok = write_dump_content(state, dump);
        write_dump_closing(state, dump);
    }
    write_dump_end(dump);
    // Closed in a statement of its own: inside the && below, a content failure would skip the
    // close.
    const bool written = close_text_output(state);
    return content_ok && written ? Command_result::next_line : Command_result::finish_with_error;
}

Command_result Section_compiler::end_command(Compiler_state& state, Section_line& line) {
    next_word(state, line, true);
    // END must name the section it closes. The support file stays open here; run_section closes
    // it.
    if (!is_keyword(line.word_text(), type_word())) {
        print_word_expected(state, type_word());
        return Command_result::finish_with_error;
    }
    return Command_result::finish;
}

void run_section(Compiler_state& state, Section_compiler& section, int& error_flag) {
    Section_line line;
    Command_result result = Command_result::next_line;
    if (section.has_first_pass()) {
        result = run_first_pass(state, section, line);
    }
    // An error or a stop in the first pass skips this loop, but not the closing below.
    while (result == Command_result::next_line && !state.stop_requested) {
        if (!read_section_line(state, line, state.echo_flag)) {
            result = Command_result::finish_with_error;
            break;
        }
        // Commands read their further words into line.word, so the first word would be lost by the
        // time of the report.
        const Section_line::Word command = line.word; // kept for the unknown-command report
        const int command_length = line.word_length;
        result = run_command(state, section, line);
        if (result == Command_result::not_a_command) {
            report_command_error(state, first_bytes(command, command_length));
            result = Command_result::finish_with_error;
        }
        // Runs even after an error, which also clears the note so that it cannot fail a line of
        // the next section.
        if (reject_overflow(state)) {
            result = Command_result::finish_with_error;
        }
        // Checked after each command, so a section stops at the command whose write failed instead
        // of going on to the end.
        if (section.report_failed_write(state)) {
            result = Command_result::finish_with_error;
        }
    }
    // Taken before the close, after which the file no longer counts as open.
    const bool was_open = section.support_file_open();
    // Done however the loop ended, so the header is written and the file released after errors and
    // stops as well.
    if (!section.close_support_file(state)) {
        result = Command_result::finish_with_error;
    }
    if (result == Command_result::finish_with_error) {
        // The flag is only ever set here; the caller must clear it before the call.
        error_flag = 1;
    }
    // The sizes appear after a section that ended with an error too, but not after a stop. The
    // support file is closed by now, so print_size_lines must work from values the section has
    // kept.
    if (was_open && section.has_size_lines() && !state.stop_requested && state.silent_flag == 0 &&
        state.echo_flag == 1) {
        print_newline(state);
        section.print_size_lines(state);
        print_newline(state);
        print_newline(state);
    }
}

} // namespace zebu

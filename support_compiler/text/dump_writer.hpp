// Writing DUMP text files: text at the record's position (which moves on by what was written),
// lines ended by CR LF, and quoting of texts so that the reader gives them back unchanged.
#pragma once

#include "files/file_record.hpp"
#include "platform/bytes.hpp"
#include "text/text_state.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace zebu {

// After a failed write nothing more reaches the file (the page cache drops it): the file keeps
// a clean beginning.
void write_dump_text(File_record& record, Bytes text);
inline void write_dump_text(File_record& record, std::string_view text) {
    write_dump_text(record, text_of(text));
}
// The text and CR LF; an empty text writes an empty line.
void write_dump_line(File_record& record, Bytes text);
inline void write_dump_line(File_record& record, std::string_view text) {
    write_dump_line(record, text_of(text));
}

// What write_dump_number does with a number wider than its field.
enum class Too_wide { asterisks, widen };
// A number right-aligned in width columns (the dumps' fixed columns). One too wide for them
// fills the field with asterisks, or with widen is written whole. False when it wrote
// asterisks (no definition line reads them back).
bool write_dump_number(File_record& record, std::int32_t value, int width,
                       Too_wide too_wide = Too_wide::asterisks);

// What write_dump_real puts before a text that fills its columns or is wider.
enum class Full_field { blank_before, as_is };
// A real right-aligned in width columns, as a text that reads back as the same value
// (format_real: decimals digits after the point where that reads back within the columns). One
// that does not fit is written whole; a value that is not finite fills the columns with
// asterisks. With blank_before a text that fills the columns gets a blank before it, so that
// it never runs into the field before. False when it wrote asterisks.
bool write_dump_real(File_record& record, float value, int decimals, int width,
                     Full_field full_field = Full_field::blank_before);

// The prefix and the text as a quoted literal (quote_text) on one line. When that line would
// hold more than line_capacity characters, the text goes on over continuation lines (a
// backslash at the end), each part quoted on its own, so that collect_text reads it back whole.
void write_dump_quoted_line(File_record& record, Bytes prefix, Bytes text, int line_capacity);

// The DUMP frame. A dump is a definition file that rebuilds the support file:
// write_dump_section_start: an empty line, "BEGIN type", an empty line, "FILE NEW NEW.extension",
// an empty line; write_dump_section_end: an empty line, "END type", an empty line;
// write_dump_end (always, also when no support file was open): an empty line, "END".
void write_dump_section_start(File_record& record, std::string_view type_word,
                              std::string_view extension);
void write_dump_section_end(File_record& record, std::string_view type_word);
void write_dump_end(File_record& record);

// A stored word as a token that next_token gives back: as it is, or between double quotes
// (apostrophes when it holds a double quote) when its first significant bytes hold a blank, a
// comma, a tab or a comment mark, or it starts with a quote. Bytes after the significant ones
// are blanks the reading pads with again. False when no token gives the word back: it holds a
// line end, or it needs quotes and holds both kinds.
bool dump_token(Bytes word, std::size_t significant, std::string& token);

// The error of a dump that wrote a stored value no definition line gives back (asterisks, a
// byte that ends or splits its line, a record the section's compiler refuses): "PROBLEM in the
// dump of RECORD" on a line of its own, and its standard-error line. The dump goes on; the
// section counts the error.
void report_dump_error(Text_state& state, std::string_view problem, std::string_view record);

// Turns the first length bytes of text into a double-quoted literal that next_token and
// collect_text read back as the same bytes; each double quote of the text is written as a
// double quote between apostrophes. Returns false, leaving the text unchanged, when the
// literal does not fit the buffer.
bool quote_text(Byte_buffer text, int& length);

} // namespace zebu

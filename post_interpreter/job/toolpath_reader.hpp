// The tool-path file reader: bytes fall into token classes (number, word, line end, other) and
// a block is the tokens up to and including a line end. Letter words set the block's fields.
// The file is read as a stream through a fixed buffer, one block at a time; a field's number is
// converted as its bytes are taken.
#pragma once

#include "job/host_state.hpp"
#include "platform/byte_reader.hpp"
#include "platform/platform.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelv {

// What the reader reads by: errors go to the console, those of a number that does not fit its
// field with the file's name and the block's number, and each also as a diagnostic line with
// the file's name and the block's line; the F field is raised to toler min.
struct block_settings {
    platform& os;
    std::string_view file_name;
    const double& toler_min;
};

// What a block sets besides its fields, for the run to apply: an F word the feed rate (the
// block's F, raised to toler min), a B word that fits the move-splitting mode.
struct block_read {
    std::optional<float> feed_rate;
    std::optional<std::int16_t> move_split_mode;
};

class toolpath_reader {
  public:
    // Token texts are kept up to this length; a longer number cannot be converted.
    static constexpr std::size_t token_capacity = 127;

    explicit toolpath_reader(byte_source& source) : input(source) {}

    // Reads the next block into `fields`; nothing when the file holds no more bytes.
    std::optional<block_read> read_block(block_fields& fields, const block_settings& settings);
    // True when nothing follows the block just read (it is the last of the file).
    bool at_end() { return peek() < 0; }
    // The number and the line of the block just read (a line ends at LF, CR LF or a CR
    // alone). Its address stays valid while the reader lives.
    const block_lines& block_place() const { return lines; }

  private:
    enum class token_kind : std::uint8_t { end, number, word, line_end, other };
    // What the leading "[-]digits[.digits]" of a number token holds, as parse_decimal reads it.
    struct number_scan {
        bool negative = false;
        std::uint64_t mantissa = 0;     // all its digits (exact up to 19 of them)
        std::size_t digits = 0;         // of them
        std::size_t decimals = 0;       // of them after the point
        std::uint64_t integer = 0;      // the integer part
        std::size_t integer_digits = 0; // of it
    };
    // The token after a field's letter. A number that ends within the buffer is converted in
    // the one pass that finds its end, its text seen in place; any other token is copied.
    struct token {
        token_kind kind = token_kind::end;
        std::string_view text; // the first `token_capacity` bytes: in the buffer or in `copy`
        bool cut = false;      // the token is longer than its text
        number_scan number;    // of a number token that is not cut
        std::array<char, token_capacity> copy{};
    };

    // The next byte without taking it, or -1 at the end of the file.
    int peek() { return input.peek(); }
    // Scans the number token at `p` (its first byte is of the number class) up to `end`: its
    // leading "[-]digits[.digits]" into `n`. Returns where the token ends (`end` when it may go
    // on beyond).
    // `end` when `bounded`; without, a byte of another class ends the token before any end.
    template <bool bounded, typename byte>
    static const byte* scan_number(const byte* p, const byte* end, number_scan& n);
    void next_token(token& t);
    // Takes the rest of a token whose first byte was of class `cls`.
    void skip_run(std::uint8_t cls);
    // Takes the rest of the line end whose first byte, `first`, was taken, and any line ends
    // that follow it, counting their lines.
    void take_line_end(int first);
    void take_more_line_ends(int previous);
    void read_field(char letter, block_fields& fields, block_read& read,
                    const block_settings& settings);
    void store_field(char letter, block_fields& fields, block_read& read,
                     const block_settings& settings);
    // Reads the block when the buffer holds its whole line, scanning it in place, and takes the
    // line end: true. False where it stops, with the bytes before it taken: at a token it
    // leaves to the token-by-token loop (a field's value that is no number, or too long), or
    // at once when no LF follows in the buffer.
    bool read_line_in_place(block_fields& fields, block_read& read, const block_settings& settings);
    void report_not_a_number(const token& t, bool real, const block_settings& settings);
    // Counts `more` lines ended within the block being read, or after it: they come before the
    // next block.
    void count_lines_after_block(std::uint32_t more);
    void report_out_of_range(std::string_view text, const block_settings& settings) const;

    buffered_byte_reader<65536> input;
    block_lines lines; // of the block being read, from 1
    token value_token;
};

} // namespace kelv

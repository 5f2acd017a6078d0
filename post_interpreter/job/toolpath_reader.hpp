// The tool-path file reader: bytes fall into token classes (number, word, line end, other) and
// a block is the tokens up to and including a line end. Letter words set the block's fields.
// The file is read as a stream through a fixed buffer, one block at a time.
#pragma once

#include "job/host_state.hpp"
#include "platform/byte_reader.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelv {

// What a block changes besides its fields: the F word also sets the feed rate (raised to toler
// min), the B word the move-splitting mode; errors go to the console, those of a number that
// does not fit its field with the file's name and the block's number.
struct block_settings {
    platform& os;
    std::string_view file_name;
    const double& toler_min;
    float& feed_rate;
    std::int16_t& move_split_mode;
};

class toolpath_reader {
  public:
    // Token texts are kept up to this length; a longer number cannot be converted.
    static constexpr std::size_t token_capacity = 127;

    explicit toolpath_reader(byte_source& source) : bytes(source) {}

    // Reads the next block into `fields`; false when the file holds no more bytes.
    bool read_block(block_fields& fields, const block_settings& settings);
    // True when nothing follows the block just read (it is the last of the file).
    bool at_end() { return bytes.peek() < 0; }

  private:
    enum class token_kind : std::uint8_t { end, number, word, line_end, other };
    struct token {
        token_kind kind = token_kind::end;
        std::size_t length = 0;
        bool cut = false;
        std::array<char, token_capacity + 1> text{};
    };

    void next_token(token& t);
    // Takes the rest of a token whose first byte was of class `cls`.
    void skip_run(std::uint8_t cls);
    void read_field(char letter, block_fields& fields, const block_settings& settings);
    void report_out_of_range(std::string_view text, const block_settings& settings) const;

    byte_reader bytes;
    std::uint32_t block_number = 0; // of the block being read, from 1
    token value_token;
};

} // namespace kelv

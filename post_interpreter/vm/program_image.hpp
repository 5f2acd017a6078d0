// The compiled post-processor program: a 3072-byte image of inline-operand code with the event
// table at its end (one big-endian entry per event, event 1 last).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelv {

class byte_source;

inline constexpr std::size_t image_size = 3072;
using program_image = std::array<std::uint8_t, image_size>;

// The longest text operand an instruction takes; a longer one is reported and skipped.
inline constexpr std::size_t text_capacity = 98;

// Reads the image: up to 3072 bytes; the rest of a short file's image stays zero. Returns the
// size of the file: the bytes beyond the 3072nd are read to count them (up to
// `max_counted_image_size`), never used.
inline constexpr std::size_t max_counted_image_size = 0x7FFF'FFFF;
std::size_t load_image(byte_source& source, program_image& image);

struct event_entry {
    bool accepted = false;
    std::uint16_t address = 0;
};

// Position of event k's entry (its high byte); only meaningful for 1 <= k <= 1536.
constexpr std::size_t event_entry_offset(int k) {
    return image_size - 2 * static_cast<std::size_t>(k);
}

// Start address of event k (k >= 1). An entry whose high byte exceeds 12 is rejected, and so is
// an event number whose entry would lie before the image.
event_entry lookup_event(const program_image& image, int k);

// Little-endian operand decoding at `at`; the caller guarantees the bytes lie in the image.
inline std::uint16_t read_u16_le(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
inline std::int16_t read_i16_le(const std::uint8_t* at) {
    return static_cast<std::int16_t>(read_u16_le(at));
}
float read_f32_le(const std::uint8_t* at);

// Little-endian operand encoding.
inline void write_u16_le(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}
void write_f32_le(std::uint8_t* at, float value);

} // namespace kelv

/*
 * Loads a program image from a byte source and decodes values out of it. load_image fills the
 * image first, zero-padding a short file, then keeps reading into a scratch buffer to learn the
 * full size. lookup_event finds its entry from the end of the image. The float helpers go through
 * integer bits, so the result doesn't depend on the host's byte order.
 */
#include "vm/program_image.hpp"

#include "platform/platform.hpp"

#include <array>
#include <bit>

namespace kelv {

std::size_t load_image(byte_source& source, program_image& image) {
    image.fill(0);
    std::size_t total = 0;
    // One request for the whole image; a source may deliver it in pieces.
    while (total < image.size()) {
        const std::size_t count = source.read(image.data() + total, image.size() - total);
        if (count == 0) {
            break;
        }
        total += count;
    }
    // Bytes beyond the image are counted, not used, so that a long file can be reported.
    std::array<std::uint8_t, 4096> rest{};
    while (total >= image.size()) {
        const std::size_t count = source.read(rest.data(), rest.size());
        // Testing before adding keeps the total within the limit; the piece that would pass it is
        // left out.
        if (count == 0 || total > max_counted_image_size - count) {
            break;
        }
        total += count;
    }
    return total;
}

event_entry lookup_event(const program_image& image, int k) {
    // Event 0 would index one past the image; event 1536 sits at offset 0.
    if (k < 1 || static_cast<std::size_t>(k) > image_size / 2) {
        return {};
    }
    const std::size_t offset = event_entry_offset(k);
    const std::uint8_t high = image[offset];
    if (high > image_size / 256) {
        return {};
    }
    // For k = 1, bytes 1 and 32 at offsets 3070 and 3071 give address 288.
    return {true, static_cast<std::uint16_t>(high * 256 + image[offset + 1])};
}

float read_f32_le(const std::uint8_t* at) {
    const std::uint32_t bits =
        static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
        (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
    return std::bit_cast<float>(bits);
}

void write_f32_le(std::uint8_t* at, float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

} // namespace kelv

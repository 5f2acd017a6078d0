// Byte texts as ZEBU handles them: bytes with a separate length, views made from literals.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zebu {

using Bytes = std::span<const std::uint8_t>;
using Byte_buffer = std::span<std::uint8_t>;

// The bytes of a literal or other character text.
inline Bytes text_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The first length bytes of a buffer as a text.
inline Bytes first_bytes(Bytes buffer, int length) {
    return buffer.first(length <= 0 ? 0 : static_cast<std::size_t>(length));
}

// The bytes of a text as a character string view (for names handed to the platform).
inline std::string_view chars_of(Bytes text) {
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

constexpr std::uint8_t carriage_return = 13;
constexpr std::uint8_t line_feed = 10;

} // namespace zebu

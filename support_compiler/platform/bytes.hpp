// Byte texts as ZEBU handles them: bytes with a separate length, views made from literals.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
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

// A text of at most Capacity bytes held in place: the bytes and how many of them are used.
template <std::size_t Capacity> struct Fixed_text {
    static constexpr int capacity = static_cast<int>(Capacity);

    std::array<std::uint8_t, Capacity> bytes{};
    int length = 0;

    Bytes view() const { return first_bytes(bytes, length); }
    // The used bytes, to change in place.
    Byte_buffer used() { return Byte_buffer(bytes).first(static_cast<std::size_t>(length)); }
    bool empty() const { return length == 0; }
    void clear() { length = 0; }
    // Replaces the text; false, leaving it unchanged, when the new one does not fit.
    bool assign(Bytes text) {
        if (text.size() > Capacity) {
            return false;
        }
        std::copy(text.begin(), text.end(), bytes.begin());
        length = static_cast<int>(text.size());
        return true;
    }
    // Adds to the end; false, leaving the text unchanged, when the result does not fit.
    bool append(Bytes text) {
        if (text.size() > Capacity - static_cast<std::size_t>(length)) {
            return false;
        }
        std::copy(text.begin(), text.end(), bytes.begin() + length);
        length += static_cast<int>(text.size());
        return true;
    }
    bool append(std::string_view text) { return append(text_of(text)); }
};

// Little-endian fields of support files.
inline std::int16_t get_i16(Bytes bytes, std::size_t at) {
    return static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8));
}
inline std::int32_t get_i32(Bytes bytes, std::size_t at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[at]) |
                                     (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
                                     (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
                                     (static_cast<std::uint32_t>(bytes[at + 3]) << 24));
}
inline void put_i16(Byte_buffer bytes, std::size_t at, std::int32_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    bytes[at] = static_cast<std::uint8_t>(bits & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(bits >> 8);
}
inline void put_i32(Byte_buffer bytes, std::size_t at, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>((bits >> (8 * i)) & 0xFF);
    }
}

// Unsigned little-endian fields of 32 and 64 bits (the rollback journal's).
inline std::uint32_t get_u32(Bytes bytes, std::size_t at) {
    return static_cast<std::uint32_t>(get_i32(bytes, at));
}
inline void put_u32(Byte_buffer bytes, std::size_t at, std::uint32_t value) {
    put_i32(bytes, at, static_cast<std::int32_t>(value));
}
inline std::uint64_t get_u64(Bytes bytes, std::size_t at) {
    return get_u32(bytes, at) | (static_cast<std::uint64_t>(get_u32(bytes, at + 4)) << 32);
}
inline void put_u64(Byte_buffer bytes, std::size_t at, std::uint64_t value) {
    put_u32(bytes, at, static_cast<std::uint32_t>(value & 0xFFFFFFFFU));
    put_u32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

// 32-bit IEEE single reals, little-endian.
inline float get_f32(Bytes bytes, std::size_t at) {
    return std::bit_cast<float>(static_cast<std::uint32_t>(get_i32(bytes, at)));
}
inline void put_f32(Byte_buffer bytes, std::size_t at, float value) {
    put_i32(bytes, at, static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(value)));
}

constexpr std::uint8_t carriage_return = 13;
constexpr std::uint8_t line_feed = 10;

// Copies count bytes (at most what either side holds); the two may overlap.
inline void copy_bytes(Bytes source, Byte_buffer destination, int count) {
    const std::size_t n =
        std::min({static_cast<std::size_t>(std::max(count, 0)), source.size(), destination.size()});
    std::memmove(destination.data(), source.data(), n);
}

} // namespace zebu

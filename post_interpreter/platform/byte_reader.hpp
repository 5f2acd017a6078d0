// Buffered byte-at-a-time reading over a byte source, without any translation (underneath the
// text reader, and the tool-path reader, which also scans the buffered bytes in place).
#pragma once

#include "platform/platform.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kelv {

template <std::size_t capacity> class buffered_byte_reader {
  public:
    explicit buffered_byte_reader(byte_source& source) : source(&source) {}
    // The next byte without taking it, or -1 at the end of the input.
    int peek() {
        if (position == filled && !refill()) {
            return -1;
        }
        return buffer[position];
    }
    // The next byte, or -1 at the end of the input.
    int get() {
        const int c = peek();
        position += c >= 0 ? 1 : 0;
        return c;
    }
    // The bytes read and not yet taken (empty until a peek or refill reads more).
    std::span<const std::uint8_t> buffered() const {
        return {buffer.data() + position, filled - position};
    }
    // Takes count of the buffered bytes.
    void skip(std::size_t count) { position += count; }
    // Reads the next piece of the input in place of the buffered bytes; false at the end.
    bool refill() {
        if (ended) {
            return false;
        }
        position = 0;
        filled = source->read(buffer.data(), buffer.size());
        ended = filled == 0;
        return !ended;
    }
    // True once a read has met the end of the input.
    bool at_end() const { return ended; }

  private:
    byte_source* source;
    std::array<std::uint8_t, capacity> buffer{};
    std::size_t position = 0;
    std::size_t filled = 0;
    bool ended = false;
};

using byte_reader = buffered_byte_reader<4096>;

} // namespace kelv

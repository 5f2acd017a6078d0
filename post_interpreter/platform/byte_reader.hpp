// Buffered byte-at-a-time reading over a byte source, without any translation (the binary
// tool-path files, and underneath the text reader).
#pragma once

#include "platform/platform.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelv {

class byte_reader {
  public:
    explicit byte_reader(byte_source& source) : source(&source) {}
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
    // True once a read has met the end of the input.
    bool at_end() const { return ended; }

  private:
    bool refill();

    byte_source* source;
    std::array<std::uint8_t, 4096> buffer{};
    std::size_t position = 0;
    std::size_t filled = 0;
    bool ended = false;
};

} // namespace kelv

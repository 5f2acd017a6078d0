/*
 * Refills the buffer from the source; an empty read ends the input.
 */
#include "platform/byte_reader.hpp"

namespace kelv {

bool byte_reader::refill() {
    if (ended) {
        return false;
    }
    position = 0;
    filled = source->read(buffer.data(), buffer.size());
    ended = filled == 0;
    return !ended;
}

} // namespace kelv

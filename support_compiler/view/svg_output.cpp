/*
 * Passes drawing text on piece by piece; a failed write stays in the stream's state, so later
 * pieces are skipped and reported as failed too.
 */
#include "view/svg_output.hpp"

namespace zebu {

bool Stream_output::write(std::string_view text) {
    if (stream_) {
        stream_.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    return static_cast<bool>(stream_);
}

bool Stream_output::close() {
    stream_.flush();
    return static_cast<bool>(stream_);
}

bool File_output::write(std::string_view text) {
    if (!opened_) {
        file_.open(path_, std::ios::binary | std::ios::trunc);
        // Set even when the open fails, so a later piece neither retries it nor truncates the file
        // again.
        opened_ = true;
    }
    if (file_) {
        file_.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    return static_cast<bool>(file_);
}

bool File_output::close() {
    if (!opened_) {
        write({}); // an empty drawing still makes its file
    }
    if (!file_.is_open()) {
        return false;
    }
    file_.close();
    return static_cast<bool>(file_);
}

} // namespace zebu

// What the platform of the real system does the same on POSIX and on Windows: the console, the
// replacement of an output over the system's move and remove, and the argument vector over the
// system's argument texts.
#include "platform/system_platform.hpp"

#include <cstdio>
#include <utility>

namespace kelv {
namespace {

class console_source final : public byte_source {
  public:
    std::size_t read(std::uint8_t* data, std::size_t size) override {
        std::fflush(stdout);
        std::size_t count = 0;
        while (count < size) {
            const int c = std::getchar();
            if (c == EOF) {
                break;
            }
            data[count++] = static_cast<std::uint8_t>(c);
            if (c == '\n') {
                break;
            }
        }
        return count;
    }
};

} // namespace

std::unique_ptr<byte_source> console_line_source() {
    return std::make_unique<console_source>();
}

void system_platform::console_write(std::string_view text) {
    write_console_text(stdout, text);
    if (text.find('\n') != std::string_view::npos) {
        std::fflush(stdout); // a line at a time, so that a killed run leaves its messages
    }
}

byte_source& system_platform::console_input() {
    return *stdin_source;
}

replacement_file::replacement_file(std::unique_ptr<byte_sink> sink, native_path temporary,
                                   native_path target, const file_identity& id,
                                   const file_identity& replaced)
    : sink(std::move(sink)), temporary(std::move(temporary)), target(std::move(target)), id(id),
      replaced(replaced) {}

replacement_file::~replacement_file() {
    if (!committed) {
        close();
        remove_file(temporary);
    }
}

bool replacement_file::write(const std::uint8_t* data, std::size_t size) {
    return sink->write(data, size);
}

bool replacement_file::close() {
    if (!closed) {
        closed = true;
        closed_well = sink->close();
    }
    return closed_well;
}

bool replacement_file::commit() {
    if (!close() || !move_replacing(temporary, target)) {
        remove_file(temporary);
        return false;
    }
    committed = true;
    return true;
}

program_arguments::program_arguments(int argc, char** argv) : texts(argument_texts(argc, argv)) {
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
}

} // namespace kelv

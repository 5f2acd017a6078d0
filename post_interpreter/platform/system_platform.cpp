// What the platform of the real system does the same on POSIX and on Windows: the console, and
// the argument vector over the system's argument texts.
#include "platform/system_platform.hpp"

#include <cstdio>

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

program_arguments::program_arguments(int argc, char** argv) : texts(argument_texts(argc, argv)) {
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
}

} // namespace kelv

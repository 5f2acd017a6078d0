// What the platform of the real system does the same on POSIX and on Windows: the console, the
// replacement of an output over the system's move and remove, and the argument vector over the
// system's argument texts.
#include "platform/system_platform.hpp"

#include <cstdio>
#include <string>
#include <tuple>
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

void system_platform::diagnostic_write(std::string_view line) {
    std::fflush(stdout); // after the console lines that went before it
    write_console_text(stderr, line);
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
        if (!temporary.empty()) {
            remove_file(temporary);
        }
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
    if (temporary.empty()) {
        committed = close();
        return committed;
    }
    if (!close() || !move_replacing(temporary, target)) {
        remove_file(temporary);
        return false;
    }
    committed = true;
    return true;
}

std::string temporary_tail(std::uint64_t process, const random_key& key) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string tail = std::to_string(process) + "-";
    for (const std::uint8_t byte : key) {
        tail += digits[byte >> 4];
        tail += digits[byte & 0xF];
    }
    return tail;
}

namespace {

// The process id of a tail "PID-RANDOM" as temporary_tail makes it; 0 for any other text.
std::uint64_t tail_process(std::string_view tail) {
    const std::size_t dash = tail.find('-');
    constexpr std::size_t random_digits = 2 * std::tuple_size_v<random_key>;
    if (dash == 0 || dash > 10 || tail.size() != dash + 1 + random_digits) {
        return 0;
    }
    std::uint64_t process = 0;
    for (const char c : tail.substr(0, dash)) {
        if (c < '0' || c > '9') {
            return 0;
        }
        process = process * 10 + static_cast<std::uint64_t>(c - '0');
    }
    for (const char c : tail.substr(dash + 1)) {
        if ((c < '0' || c > '9') && (c < 'a' || c > 'f')) {
            return 0;
        }
    }
    return tail[0] == '0' ? 0 : process; // as std::to_string writes it: no leading zero
}

} // namespace

std::uint64_t temporary_owner(std::string_view target, std::string_view file) {
    if (target.empty() || file.size() <= target.size() + temporary_marker.size() ||
        !file.starts_with(target) ||
        file.substr(target.size(), temporary_marker.size()) != temporary_marker) {
        return 0;
    }
    return tail_process(file.substr(target.size() + temporary_marker.size()));
}

bool is_temporary_name(std::string_view file) {
    const std::size_t marker = file.rfind(temporary_marker);
    return marker != std::string_view::npos && marker > 0 &&
           temporary_owner(file.substr(0, marker), file) != 0;
}

program_arguments::program_arguments(int argc, char** argv) : texts(argument_texts(argc, argv)) {
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
}

} // namespace kelv

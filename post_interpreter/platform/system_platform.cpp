#include "platform/system_platform.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace kelv {
namespace {

int open_file(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}

// Opens `path`, again as long as the call is interrupted; -1 (errno set) on failure.
int open_retrying(const system_calls& calls, const std::string& path, int flags) {
    for (;;) {
        const int file = calls.open(path.c_str(), flags | O_CLOEXEC, 0666);
        if (file >= 0 || errno != EINTR) {
            return file;
        }
    }
}

class file_source final : public byte_source {
  public:
    file_source(const system_calls& calls, int file) : calls(calls), file(file) {}
    ~file_source() override { calls.close(file); }
    std::size_t read(std::uint8_t* data, std::size_t size) override {
        for (;;) {
            const ssize_t count = calls.read(file, data, size);
            if (count >= 0) {
                return static_cast<std::size_t>(count);
            }
            if (errno != EINTR) {
                return 0; // a read error ends the input
            }
        }
    }

  private:
    system_calls calls;
    int file;
};

// Standard input, read a line at a time so that an interactive `get` does not wait for more.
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

class file_sink final : public byte_sink {
  public:
    file_sink(const system_calls& calls, int file) : calls(calls), file(file) {}
    ~file_sink() override {
        if (file >= 0) {
            calls.close(file);
        }
    }
    // Writes everything, in as many calls as the system takes; false on an error such as a full
    // disk (what went before it stays written).
    bool write(const std::uint8_t* data, std::size_t size) override {
        if (file < 0) {
            return false;
        }
        while (size > 0) {
            const ssize_t count = calls.write(file, data, size);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return false;
            }
            data += count;
            size -= static_cast<std::size_t>(count);
        }
        return true;
    }
    bool close() override {
        if (file < 0) {
            return false;
        }
        // An interrupted close has closed the file all the same, and every byte was written.
        const bool closed = calls.close(file) == 0 || errno == EINTR;
        file = -1;
        return closed;
    }

  private:
    system_calls calls;
    int file;
};

// The path of an existing file in the same folder whose name differs from `name` only in
// letter case (the first in name order when there are several), or an empty path.
std::filesystem::path find_case_variant(const std::string& name) {
    const std::filesystem::path wanted(name);
    std::filesystem::path folder = wanted.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    const std::string wanted_file = wanted.filename().string();
    std::filesystem::path found;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::filesystem::path& candidate = it->path();
        std::error_code kind_error;
        if (same_ignoring_case(candidate.filename().string(), wanted_file) &&
            it->is_regular_file(kind_error) && (found.empty() || candidate < found)) {
            found = candidate; // the first in name order, whatever the folder's order
        }
    }
    return found;
}

} // namespace

system_calls posix_calls() {
    return {open_file, ::read, ::write, ::close};
}

system_platform::system_platform(const system_calls& calls)
    : calls(calls), stdin_source(std::make_unique<console_source>()) {}

system_platform::~system_platform() {
    std::fflush(stdout);
}

std::unique_ptr<byte_source> system_platform::open_input(const std::string& name, int& error) {
    int file = open_retrying(calls, name, O_RDONLY);
    if (file < 0) {
        error = errno;
        if (error == ENOENT) {
            const std::filesystem::path variant = find_case_variant(name);
            if (!variant.empty()) {
                file = open_retrying(calls, variant.string(), O_RDONLY);
            }
        }
        if (file < 0) {
            return nullptr;
        }
    }
    error = 0;
    return std::make_unique<file_source>(calls, file);
}

std::unique_ptr<byte_sink> system_platform::create_output(const std::string& name, int& error) {
    const int file = open_retrying(calls, name, O_WRONLY | O_CREAT | O_TRUNC);
    if (file < 0) {
        error = errno;
        return nullptr;
    }
    error = 0;
    return std::make_unique<file_sink>(calls, file);
}

void system_platform::console_write(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void system_platform::report_error(std::string_view word, int error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(word.size()), word.data(),
                 std::strerror(error));
}

byte_source& system_platform::console_input() {
    return *stdin_source;
}

} // namespace kelv

#include "platform/system_platform.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

file_identity identity_of(const struct stat& status) {
    return {true, static_cast<std::uint64_t>(status.st_dev),
            static_cast<std::uint64_t>(status.st_ino)};
}

class file_source final : public byte_source {
  public:
    file_source(const system_calls& calls, int file, const file_identity& id)
        : calls(calls), file(file), id(id) {}
    ~file_source() override { calls.close(file); }
    std::size_t read(std::uint8_t* data, std::size_t size) override {
        if (failure != 0) {
            return 0;
        }
        for (;;) {
            const ssize_t count = calls.read(file, data, size);
            if (count >= 0) {
                return static_cast<std::size_t>(count);
            }
            if (errno != EINTR) {
                failure = errno; // ends the input; the reader's owner reports it
                return 0;
            }
        }
    }
    int error() const override { return failure; }
    file_identity identity() const override { return id; }

  private:
    system_calls calls;
    int file;
    file_identity id;
    int failure = 0;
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

bool move_replacing(const native_path& from, const native_path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

void remove_file(const native_path& path) {
    ::unlink(path.c_str());
}

system_calls posix_calls() {
    return {open_file, ::read, ::write, ::close};
}

system_platform::system_platform(const system_calls& calls)
    : calls(calls), stdin_source(console_line_source()) {}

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
                error = file < 0 ? errno : 0;
            }
        }
        if (file < 0) {
            return nullptr;
        }
    }
    struct stat status {};
    if (::fstat(file, &status) != 0 || S_ISDIR(status.st_mode)) {
        // A folder opens for reading, but reading it fails: it is no file of the job.
        error = S_ISDIR(status.st_mode) ? EISDIR : errno;
        calls.close(file);
        return nullptr;
    }
    error = 0;
    return std::make_unique<file_source>(calls, file, identity_of(status));
}

std::unique_ptr<replacement_sink> system_platform::create_replacement(const std::string& name,
                                                                      int& error) {
    // Refused as creating the file itself would be: a folder, or a file that may not be written.
    struct stat replaced {};
    const bool exists = ::stat(name.c_str(), &replaced) == 0;
    if (exists && S_ISDIR(replaced.st_mode)) {
        error = EISDIR;
        return nullptr;
    }
    if (exists && ::access(name.c_str(), W_OK) != 0) {
        error = errno;
        return nullptr;
    }
    // A fresh name beside it, in the same folder, so that the rename stays on one file system.
    const std::string stem = name + ".kelv-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0;; ++attempt) {
        std::string temporary = stem + std::to_string(attempt);
        const int file = open_retrying(calls, temporary, O_WRONLY | O_CREAT | O_EXCL);
        if (file < 0) {
            if (errno == EEXIST && attempt < 100) {
                continue;
            }
            error = errno;
            return nullptr;
        }
        struct stat status {};
        if (::fstat(file, &status) != 0) {
            error = errno;
            calls.close(file);
            ::unlink(temporary.c_str());
            return nullptr;
        }
        if (exists) {
            ::fchmod(file, replaced.st_mode & 07777); // the new file keeps the old one's mode
        }
        error = 0;
        return std::make_unique<replacement_file>(std::make_unique<file_sink>(calls, file),
                                                  std::move(temporary), name, identity_of(status),
                                                  exists ? identity_of(replaced) : file_identity{});
    }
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

void write_console_text(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

std::string system_error_text(int error) {
    return std::strerror(error);
}

void system_platform::report_error(std::string_view word, int error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(word.size()), word.data(),
                 std::strerror(error));
}

std::vector<std::string> argument_texts(int argc, char** argv) {
    return {argv, argv + argc};
}

} // namespace kelv

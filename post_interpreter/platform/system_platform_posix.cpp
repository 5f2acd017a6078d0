#include "platform/system_platform.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kelv {
namespace {

int open_file(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}

// Opens `path`, again as long as the call is interrupted; -1 (errno set) on failure.
int open_retrying(const system_calls& calls, const std::string& path, int flags,
                  mode_t mode = 0666) {
    for (;;) {
        const int file = calls.open(path.c_str(), flags | O_CLOEXEC, mode);
        if (file >= 0 || errno != EINTR) {
            return file;
        }
    }
}

// The file that `name` stands for: `name` itself, or the end of its chain of symbolic links
// (which need not exist). False, with `error` set to ELOOP, after 40 links.
bool follow_links(const std::string& name, std::string& target, int& error) {
    target = name;
    std::array<char, 4096> text{};
    for (int links = 0; links < 40; ++links) {
        const ssize_t size = ::readlink(target.c_str(), text.data(), text.size());
        if (size < 0 || static_cast<std::size_t>(size) == text.size()) {
            return true; // no link (or a link no path can name): the file itself
        }
        const std::string_view link(text.data(), static_cast<std::size_t>(size));
        const std::size_t slash = target.rfind('/');
        // A relative link is taken in the folder that holds it.
        target = link.starts_with('/') || slash == std::string::npos
                     ? std::string(link)
                     : target.substr(0, slash + 1) + std::string(link);
    }
    error = ELOOP;
    return false;
}

// Eight random bytes from the system; false (errno set) when it has none to give.
bool random_bytes(random_key& key) {
    if (::getentropy(key.data(), key.size()) == 0) {
        return true;
    }
    const int file = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    const ssize_t count = ::read(file, key.data(), key.size());
    ::close(file);
    return count == static_cast<ssize_t>(key.size());
}

// Removes the temporary files of `target` in `folder` (a path ending with a slash, or empty
// for the working folder) that runs which no longer run have left (a killed run): regular files
// named exactly as a temporary file of `target` whose process is gone. A process that runs, or
// that may not be signalled, keeps its file.
void remove_left_temporaries(const std::string& folder, const std::string& target) {
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::uint64_t process = temporary_owner(target, entry->d_name);
        if (process == 0 || process > static_cast<std::uint64_t>(INT32_MAX)) {
            continue;
        }
        const std::string path = folder + entry->d_name;
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH) {
            ::unlink(path.c_str());
        }
    }
    ::closedir(listing);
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
std::string find_case_variant(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    const std::string_view wanted = std::string_view(name).substr(folder.size());
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) {
        return {};
    }
    std::string found;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view file = entry->d_name;
        struct stat status {};
        // The first in name order, whatever the folder's order; a link counts as what it names.
        if (same_ignoring_case(file, wanted) && (found.empty() || file < found) &&
            ::stat((folder + entry->d_name).c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            found = file;
        }
    }
    ::closedir(listing);
    return found.empty() ? found : folder + found;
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
    int file = open_retrying(calls, name, O_RDONLY | O_NONBLOCK);
    if (file < 0) {
        error = errno;
        if (error == ENOENT) {
            const std::string variant = find_case_variant(name);
            if (!variant.empty()) {
                file = open_retrying(calls, variant, O_RDONLY | O_NONBLOCK);
                error = file < 0 ? errno : 0;
            }
        }
        if (file < 0) {
            return nullptr;
        }
    }
    // Opened without waiting (a FIFO would wait for a writer), then refused unless it is a
    // regular file: a folder cannot be read, a FIFO or a device would block or never end.
    struct stat status {};
    const bool known = ::fstat(file, &status) == 0;
    if (!known || !S_ISREG(status.st_mode) ||
        ::fcntl(file, F_SETFL, ::fcntl(file, F_GETFL) & ~O_NONBLOCK) != 0) {
        error = !known || S_ISREG(status.st_mode) ? errno
                : S_ISDIR(status.st_mode)         ? EISDIR
                                                  : not_regular_file;
        calls.close(file);
        return nullptr;
    }
    error = 0;
    return std::make_unique<file_source>(calls, file, identity_of(status));
}

std::unique_ptr<replacement_sink> system_platform::create_replacement(const std::string& name,
                                                                      int& error) {
    // A symbolic link stands for the file it names: that file is replaced, the link stays.
    std::string target;
    if (!follow_links(name, target, error)) {
        return nullptr;
    }
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string file_name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (is_temporary_name(file_name)) {
        error = temporary_output; // replacing it would take the file of another run
        return nullptr;
    }
    // Refused as creating the file itself would be: a folder, or a file that may not be written.
    struct stat replaced {};
    const bool exists = ::stat(target.c_str(), &replaced) == 0;
    if (exists && S_ISDIR(replaced.st_mode)) {
        error = EISDIR;
        return nullptr;
    }
    if (exists && !S_ISREG(replaced.st_mode)) {
        // A FIFO or a device is the output itself: written into, never replaced.
        const int file = open_retrying(calls, target, O_WRONLY);
        struct stat status {};
        if (file < 0 || ::fstat(file, &status) != 0) {
            error = errno;
            if (file >= 0) {
                calls.close(file);
            }
            return nullptr;
        }
        error = 0;
        return std::make_unique<replacement_file>(std::make_unique<file_sink>(calls, file),
                                                  std::string(), target, identity_of(status),
                                                  identity_of(status));
    }
    if (exists && ::access(target.c_str(), W_OK) != 0) {
        error = errno;
        return nullptr;
    }
    remove_left_temporaries(folder, file_name);
    // A fresh name beside it, in the same folder, so that the rename stays on one file system;
    // made anew while the name is taken, never opened through a link.
    const std::uint64_t process = static_cast<std::uint64_t>(::getpid());
    const mode_t mode = exists ? replaced.st_mode & 0777 : 0666;
    for (int attempt = 0;; ++attempt) {
        random_key key{};
        if (!random_bytes(key)) {
            error = errno;
            return nullptr;
        }
        std::string temporary =
            target + std::string(temporary_marker) + temporary_tail(process, key);
        const int file =
            open_retrying(calls, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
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
            // The new file keeps the old one's owner and group where the system allows it (as
            // root, or a group of the user's), and its mode, set after them (a change of owner
            // clears the set-id bits).
            const bool owner_kept = ::fchown(file, replaced.st_uid, replaced.st_gid) == 0 ||
                                    ::fchown(file, static_cast<uid_t>(-1), replaced.st_gid) == 0;
            static_cast<void>(owner_kept); // else the user's own, as for a new file
            ::fchmod(file, replaced.st_mode & 07777);
        }
        error = 0;
        return std::make_unique<replacement_file>(std::make_unique<file_sink>(calls, file),
                                                  std::move(temporary), target, identity_of(status),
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
    const char* own = own_error_reason(error);
    return own != nullptr ? own : std::strerror(error);
}

void system_platform::report_error(std::string_view word, int error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(word.size()), word.data(),
                 system_error_text(error).c_str());
}

std::vector<std::string> argument_texts(int argc, char** argv) {
    return {argv, argv + argc};
}

} // namespace kelv

#include "platform/posix_platform.hpp"

#include "platform/command_tail.hpp"
#include "platform/file_names.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zebu {

// Every name fits a path of the system with its NUL.
static_assert(name_length_limit < PATH_MAX);

namespace {

constexpr std::size_t console_buffer_limit = 8192;

std::string with_slashes(std::string_view name) {
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool path_exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool is_directory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The status of what has the path, a symbolic link itself rather than its file; false when
// nothing has it. With O_PATH through open and fstat, calls the program makes anyway.
bool link_status(const std::string& path, struct stat& info) {
#ifdef O_PATH
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool got = ::fstat(fd, &info) == 0;
    ::close(fd);
    return got;
#else
    return ::lstat(path.c_str(), &info) == 0;
#endif
}

// The names in a folder, in ascending order ("." and ".." left out).
std::vector<std::string> folder_entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), name_before);
    return names;
}

std::string join_path(const std::string& folder, std::string_view component) {
    if (folder.empty()) {
        return std::string(component);
    }
    if (folder.back() == '/') {
        return folder + std::string(component);
    }
    return folder + "/" + std::string(component);
}

// Resolves the folders of a mapped path (all but the last component) case-blind.
// Returns the resolved folder ("" for the current one, may not exist) and the last component.
void resolve_folder(const std::string& path, std::string& folder, std::string& last) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder.clear();
        last = path;
        return;
    }
    last = path.substr(slash + 1);
    std::string resolved = path[0] == '/' ? "/" : "";
    std::size_t start = path[0] == '/' ? 1 : 0;
    while (start <= slash) {
        const std::size_t end = path.find('/', start);
        const std::string component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty()) {
            continue;
        }
        std::string candidate = join_path(resolved, component);
        if (!path_exists(candidate) && component != "." && component != "..") {
            for (const std::string& entry : folder_entries(resolved)) {
                if (equal_case_blind(entry, component)) {
                    candidate = join_path(resolved, entry);
                    break;
                }
            }
        }
        resolved = candidate;
    }
    folder = resolved.empty() && path[0] == '/' ? "/" : resolved;
}

// DOS packed date and time of a modification time (local time; 0 before 1980).
void dos_date_time(std::time_t when, std::uint16_t& date, std::uint16_t& time) {
    std::tm parts{};
    if (::localtime_r(&when, &parts) == nullptr || parts.tm_year < 80) {
        date = 0;
        time = 0;
        return;
    }
    date = static_cast<std::uint16_t>(((parts.tm_year - 80) << 9) | ((parts.tm_mon + 1) << 5) |
                                      parts.tm_mday);
    time = static_cast<std::uint16_t>((parts.tm_hour << 11) | (parts.tm_min << 5) |
                                      (parts.tm_sec / 2));
}

bool normal_file(const std::string& path, Found_file& found) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    found.size = info.st_size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(info.st_size);
    dos_date_time(info.st_mtime, found.date, found.time);
    found.attributes = ::access(path.c_str(), W_OK) == 0
                           ? attribute_archive
                           : static_cast<std::uint8_t>(attribute_archive | attribute_read_only);
    return true;
}

int fd_of(int handle) {
    return handle - 1;
}

// Repeats a partial transfer until size bytes are moved, the end of the file is met or the
// disk is full (a short transfer), or an error occurs.
template <typename Step> Transfer repeat_transfer(std::size_t size, Step step) {
    std::size_t done = 0;
    while (done < size) {
        const std::int64_t moved = step(done);
        if (moved < 0 && errno == EINTR) {
            continue;
        }
        if (moved == 0 || (moved < 0 && errno == ENOSPC)) {
            break;
        }
        if (moved < 0) {
            return {Transfer_result::io_failed, static_cast<std::int64_t>(done)};
        }
        done += static_cast<std::size_t>(moved);
    }
    return {Transfer_result::done, static_cast<std::int64_t>(done)};
}

} // namespace

std::string resolve_existing_name(std::string_view name) {
    const std::string path = with_slashes(name);
    if (path.empty() || path_exists(path)) {
        return path;
    }
    std::string folder;
    std::string last;
    resolve_folder(path, folder, last);
    const std::string candidate = join_path(folder, last);
    if (last.empty() || path_exists(candidate)) {
        return candidate;
    }
    for (const std::string& entry : folder_entries(folder)) {
        if (equal_case_blind(entry, last)) {
            return join_path(folder, entry);
        }
    }
    return path;
}

std::string resolve_new_name(std::string_view name) {
    const std::string path = with_slashes(name);
    if (path.empty()) {
        return path;
    }
    std::string folder;
    std::string last;
    resolve_folder(path, folder, last);
    return join_path(folder, last);
}

std::int64_t Posix_calls::pread(int fd, std::uint8_t* into, std::size_t count,
                                std::int64_t offset) {
    return ::pread(fd, into, count, static_cast<off_t>(offset));
}

std::int64_t Posix_calls::pwrite(int fd, const std::uint8_t* from, std::size_t count,
                                 std::int64_t offset) {
    return ::pwrite(fd, from, count, static_cast<off_t>(offset));
}

std::int64_t Posix_calls::write(int fd, const std::uint8_t* from, std::size_t count) {
    return ::write(fd, from, count);
}

namespace {

std::vector<std::string> arguments_of(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

} // namespace

// Not a delegating constructor: binding calls_ to default_calls_ there would touch a member
// before the object is one (the sanitizers' vptr check stops on it).
Posix_platform::Posix_platform() : calls_(default_calls_) {}

Posix_platform::Posix_platform(int argc, const char* const* argv)
    : calls_(default_calls_), arguments_(arguments_of(argc, argv)) {}

Posix_platform::Posix_platform(int argc, const char* const* argv, Posix_calls& calls)
    : calls_(calls), arguments_(arguments_of(argc, argv)) {}

Posix_platform::~Posix_platform() {
    console_flush();
}

int Posix_platform::open(std::string_view name, bool writable) {
    const std::string path = resolve_existing_name(name);
    // O_NONBLOCK: a FIFO opens at once, to be refused; it changes nothing for a regular file.
    const int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK);
    if (fd < 0) {
        return 0;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd); // a folder, a FIFO or a device is not a file
        return 0;
    }
    return fd + 1;
}

int Posix_platform::open_output(std::string_view name) {
    const std::string path = resolve_existing_name(name);
    struct stat info {};
    const bool named = !path.empty() && link_status(path, info);
    if (!named || S_ISREG(info.st_mode)) {
        if (named) {
            ::unlink(path.c_str()); // a regular file is replaced by a new one
        }
        return create(name, false);
    }
    // A link (its file made when missing) or a FIFO or device, written as it is. The first
    // open does not wait: a FIFO without a reader is refused. The second, made while the first
    // keeps the FIFO open, writes without O_NONBLOCK, so that a slow reader is waited for.
    const int probe = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (probe < 0) {
        return 0;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ::close(probe);
    if (fd < 0) {
        return 0;
    }
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) ||
        (S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return 0;
    }
    return fd + 1;
}

int Posix_platform::create(std::string_view name, bool read_only) {
    const std::string path = resolve_new_name(name);
    const int fd =
        ::open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CREAT, read_only ? 0444 : 0666);
    return fd < 0 ? 0 : fd + 1;
}

bool Posix_platform::close(int handle) {
    return handle > 0 && ::close(fd_of(handle)) == 0;
}

Transfer Posix_platform::read_at(int handle, std::int64_t offset, std::span<std::uint8_t> into) {
    if (offset < 0 || handle <= 0) {
        return {Transfer_result::seek_failed, 0};
    }
    return repeat_transfer(into.size(), [&](std::size_t done) {
        return calls_.pread(fd_of(handle), into.data() + done, into.size() - done,
                            offset + static_cast<std::int64_t>(done));
    });
}

Transfer Posix_platform::write_at(int handle, std::int64_t offset,
                                  std::span<const std::uint8_t> from) {
    if (offset < 0 || handle <= 0) {
        return {Transfer_result::seek_failed, 0};
    }
    return repeat_transfer(from.size(), [&](std::size_t done) {
        const std::int64_t moved =
            calls_.pwrite(fd_of(handle), from.data() + done, from.size() - done,
                          offset + static_cast<std::int64_t>(done));
        // A FIFO has no offsets: an output written in order takes the bytes as they come.
        if (moved < 0 && errno == ESPIPE) {
            return calls_.write(fd_of(handle), from.data() + done, from.size() - done);
        }
        return moved;
    });
}

bool Posix_platform::truncate(int handle, std::int64_t size) {
    return handle > 0 && size >= 0 && ::ftruncate(fd_of(handle), static_cast<off_t>(size)) == 0;
}

bool Posix_platform::remove(std::string_view name) {
    const std::string path = resolve_existing_name(name);
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

int Posix_platform::create_new(std::string_view name) {
    const std::string path = resolve_new_name(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    return fd < 0 ? 0 : fd + 1;
}

int Posix_platform::open_regular(std::string_view name) {
    const std::string path = resolve_existing_name(name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return 0;
    }
    return fd + 1;
}

// flock: the lock belongs to the open file, so another open of the same file in this process
// (a section reading the support file by another name) neither takes it nor lets it go.
Lock_result Posix_platform::lock(int handle, bool wait) {
    if (handle <= 0) {
        return Lock_result::failed;
    }
    for (;;) {
        if (::flock(fd_of(handle), LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) {
            return Lock_result::locked;
        }
        if (errno == EWOULDBLOCK) {
            return Lock_result::busy;
        }
        if (errno != EINTR) {
            return Lock_result::failed;
        }
    }
}

bool Posix_platform::unlock(int handle) {
    return handle > 0 && ::flock(fd_of(handle), LOCK_UN) == 0;
}

bool Posix_platform::sync(int handle) {
    return handle > 0 && ::fdatasync(fd_of(handle)) == 0;
}

bool Posix_platform::identity(int handle, File_identity& id) {
    struct stat info {};
    if (handle <= 0 || ::fstat(fd_of(handle), &info) != 0) {
        return false;
    }
    id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return true;
}

bool Posix_platform::name_identity(std::string_view name, File_identity& id) {
    const std::string path = resolve_existing_name(name);
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        return false;
    }
    id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return true;
}

bool Posix_platform::exists(std::string_view name) {
    const std::string path = resolve_existing_name(name);
    return !path.empty() && path_exists(path);
}

bool Posix_platform::special_file(std::string_view name) {
    const std::string path = resolve_existing_name(name);
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
           !S_ISDIR(info.st_mode);
}

bool Posix_platform::accessible(std::string_view name, bool writable) {
    const std::string path = resolve_existing_name(name);
    return !path.empty() && ::access(path.c_str(), writable ? (R_OK | W_OK) : R_OK) == 0;
}

bool Posix_platform::same_file(std::string_view a, std::string_view b) {
    struct stat first {};
    struct stat second {};
    const std::string path_a = resolve_existing_name(a);
    const std::string path_b = resolve_existing_name(b);
    return !path_a.empty() && !path_b.empty() && ::stat(path_a.c_str(), &first) == 0 &&
           ::stat(path_b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

int Posix_platform::find_first(std::string_view pattern, Directory_search& search,
                               Found_file& found) {
    search.matches.clear();
    search.next = 0;
    const std::string path = with_slashes(pattern);
    std::string folder;
    std::string last;
    resolve_folder(path, folder, last);
    if (!folder.empty() && !is_directory(folder)) {
        return search_path_not_found;
    }
    if (last.empty()) {
        return search_file_not_found;
    }
    if (!has_wildcard(last)) {
        Found_file file;
        const std::string resolved = resolve_existing_name(path);
        const std::size_t slash = resolved.rfind('/');
        file.name = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
        if (!normal_file(resolved, file)) {
            return search_file_not_found;
        }
        search.matches.push_back(file);
    } else {
        for (const std::string& entry : folder_entries(folder)) {
            Found_file file;
            file.name = entry;
            if (!hidden_name(entry) && matches_pattern(last, entry) &&
                normal_file(join_path(folder, entry), file)) {
                search.matches.push_back(file);
            }
        }
    }
    order_matches(search);
    return find_next(search, found);
}

int Posix_platform::find_next(Directory_search& search, Found_file& found) {
    return take_next_match(search, found);
}

namespace {

// Appends bytes to a buffer with the CR of every CR LF dropped (a CR alone, as the progress
// line uses it, stays); true when a line ended.
bool append_lf_lines(std::vector<std::uint8_t>& buffer, std::span<const std::uint8_t> bytes) {
    bool line_end = false;
    for (const std::uint8_t byte : bytes) {
        if (byte == '\n') {
            line_end = true;
            if (!buffer.empty() && buffer.back() == '\r') {
                buffer.pop_back();
            }
        }
        buffer.push_back(byte);
    }
    return line_end;
}

// Writes every byte to the descriptor, as far as it takes them.
void write_all(Posix_calls& calls, int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::int64_t put = calls.write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            break; // the stream is gone; nothing more can be shown
        }
        done += static_cast<std::size_t>(put);
    }
}

} // namespace

void Posix_platform::console_write(std::span<const std::uint8_t> bytes) {
    const bool line_end = append_lf_lines(console_buffer_, bytes);
    // Every complete line goes out at once, so that a run that is killed leaves its messages.
    // A CR at the end waits for what follows it.
    const bool full =
        console_buffer_.size() >= console_buffer_limit && console_buffer_.back() != '\r';
    if (line_end || full) {
        console_flush();
    }
}

void Posix_platform::console_flush() {
    write_all(calls_, STDOUT_FILENO, console_buffer_);
    console_buffer_.clear();
}

void Posix_platform::error_write(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> line;
    append_lf_lines(line, bytes);
    write_all(calls_, STDERR_FILENO, line);
}

std::vector<std::uint8_t> Posix_platform::command_tail() {
    return join_command_tail(arguments_);
}

} // namespace zebu

#include "platform/win32_platform.hpp"

#include "platform/command_tail.hpp"
#include "platform/file_names.hpp"

#include <algorithm>
#include <climits>

#include <windows.h>

namespace zebu {

// Every name fits a path of the system with its NUL (the calls take no long-path prefix).
static_assert(name_length_limit < MAX_PATH);

namespace {

constexpr std::size_t console_buffer_limit = 8192;
// The most one ReadFile or WriteFile is asked to move.
constexpr std::size_t largest_call = std::size_t{1} << 30;
// Two records may hold the same file open, and a file may be deleted while open, as on POSIX.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE open_existing(const std::wstring& path, DWORD access, DWORD flags) {
    return ::CreateFileW(path.c_str(), access, share_all, nullptr, OPEN_EXISTING, flags, nullptr);
}

// Repeats a partial transfer until size bytes are moved, the end of the file is met or the
// disk is full (a short transfer), or an error occurs.
template <typename Step> Transfer repeat_transfer(std::size_t size, Step step) {
    std::size_t done = 0;
    while (done < size) {
        const auto count = static_cast<std::uint32_t>(std::min(size - done, largest_call));
        const std::int64_t moved = step(done, count);
        if (moved == 0) {
            break;
        }
        if (moved < 0) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
                break;
            }
            return {Transfer_result::io_failed, static_cast<std::int64_t>(done)};
        }
        done += static_cast<std::size_t>(moved);
    }
    return {Transfer_result::done, static_cast<std::int64_t>(done)};
}

OVERLAPPED at_offset(std::int64_t offset) {
    OVERLAPPED at{};
    const auto bits = static_cast<std::uint64_t>(offset);
    at.Offset = static_cast<DWORD>(bits & 0xFFFFFFFFU);
    at.OffsetHigh = static_cast<DWORD>(bits >> 32);
    return at;
}

// A pattern split into its folder (with the separator that ends it, or a drive's colon) and
// its last component.
void split_folder(std::string_view pattern, std::string_view& folder, std::string_view& last) {
    const std::size_t end = pattern.find_last_of("\\/:");
    const std::size_t cut = end == std::string_view::npos ? 0 : end + 1;
    folder = pattern.substr(0, cut);
    last = pattern.substr(cut);
}

bool is_folder(std::string_view folder) {
    // "SUB\" is tested as "SUB"; a root ("\", "C:\") and a drive ("C:") as they are.
    std::string_view name = folder;
    if (name.size() > 1 && (name.back() == '\\' || name.back() == '/') &&
        name[name.size() - 2] != ':') {
        name.remove_suffix(1);
    }
    const auto path = wide_name(name);
    if (!path) {
        return false;
    }
    const DWORD attributes = ::GetFileAttributesW(path->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The found-file record of a listed entry; false for a folder or a name without a UTF-8 form.
bool found_file(const WIN32_FIND_DATAW& data, Found_file& found) {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    auto name = utf8_name(data.cFileName);
    if (!name) {
        return false;
    }
    found.name = std::move(*name);
    found.size = data.nFileSizeHigh != 0 || data.nFileSizeLow > INT32_MAX
                     ? INT32_MAX
                     : static_cast<std::int32_t>(data.nFileSizeLow);
    // The DOS date and time of the last write, in local time (0 where DOS has no form: before
    // 1980).
    FILETIME local{};
    WORD date = 0;
    WORD time = 0;
    if (::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) == 0 ||
        ::FileTimeToDosDateTime(&local, &date, &time) == 0) {
        date = 0;
        time = 0;
    }
    found.date = date;
    found.time = time;
    // The DOS attribute bits: read-only, hidden, system, archive.
    found.attributes = static_cast<std::uint8_t>(data.dwFileAttributes & 0x27U);
    return true;
}

} // namespace

std::optional<std::wstring> wide_name(std::string_view utf8) {
    if (utf8.empty()) {
        return std::wstring();
    }
    if (utf8.size() > INT_MAX) {
        return std::nullopt;
    }
    const int size = static_cast<int>(utf8.size());
    const int length =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
    return wide;
}

std::optional<std::string> utf8_name(std::wstring_view wide) {
    if (wide.empty()) {
        return std::string();
    }
    if (wide.size() > INT_MAX) {
        return std::nullopt;
    }
    const int size = static_cast<int>(wide.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size,
                                             nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return std::nullopt;
    }
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, utf8.data(), length,
                          nullptr, nullptr);
    return utf8;
}

std::int64_t Win32_calls::read_at(void* file, std::uint8_t* into, std::uint32_t count,
                                  std::int64_t offset) {
    OVERLAPPED at = at_offset(offset);
    DWORD moved = 0;
    if (::ReadFile(file, into, count, &moved, &at) == 0) {
        // A read at or past the end of the file, on a handle opened for synchronous use.
        return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return moved;
}

std::int64_t Win32_calls::write_at(void* file, const std::uint8_t* from, std::uint32_t count,
                                   std::int64_t offset) {
    OVERLAPPED at = at_offset(offset);
    DWORD moved = 0;
    if (::WriteFile(file, from, count, &moved, &at) == 0) {
        return -1;
    }
    return moved;
}

std::int64_t Win32_calls::write(void* file, const std::uint8_t* from, std::uint32_t count) {
    DWORD moved = 0;
    if (::WriteFile(file, from, count, &moved, nullptr) == 0) {
        return -1;
    }
    return moved;
}

// Not delegating constructors: binding calls_ to default_calls_ there would touch a member
// before the object is one.
Win32_platform::Win32_platform() : calls_(default_calls_), command_line_(::GetCommandLineW()) {}

Win32_platform::Win32_platform(Win32_calls& calls)
    : calls_(calls), command_line_(::GetCommandLineW()) {}

Win32_platform::Win32_platform(std::wstring command_line, Win32_calls& calls)
    : calls_(calls), command_line_(std::move(command_line)) {}

Win32_platform::~Win32_platform() {
    console_flush();
    for (void* file : files_) {
        if (file != nullptr) {
            ::CloseHandle(file);
        }
    }
}

void* Win32_platform::file_of(int handle) const {
    if (handle <= 0 || static_cast<std::size_t>(handle) > files_.size()) {
        return nullptr;
    }
    return files_[static_cast<std::size_t>(handle - 1)];
}

int Win32_platform::add_file(void* file) {
    const auto free_slot = std::find(files_.begin(), files_.end(), nullptr);
    if (free_slot != files_.end()) {
        *free_slot = file;
        return static_cast<int>(free_slot - files_.begin()) + 1;
    }
    if (files_.size() >= static_cast<std::size_t>(INT_MAX)) {
        ::CloseHandle(file);
        return 0;
    }
    files_.push_back(file);
    return static_cast<int>(files_.size());
}

int Win32_platform::open(std::string_view name, bool writable) {
    const auto path = wide_name(name);
    if (!path || path->empty()) {
        return 0;
    }
    // Without backup semantics a folder does not open: a folder is not a file. Nor is a
    // device or a pipe.
    const HANDLE file =
        open_existing(*path, GENERIC_READ | (writable ? GENERIC_WRITE : 0), FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        return 0;
    }
    return add_file(file);
}

int Win32_platform::open_output(std::string_view name) {
    const auto path = wide_name(name);
    if (!path || path->empty()) {
        return 0;
    }
    const DWORD attributes = ::GetFileAttributesW(path->c_str());
    const bool link =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const HANDLE file = open_existing(*path, GENERIC_WRITE, FILE_ATTRIBUTE_NORMAL);
    if (file != INVALID_HANDLE_VALUE) {
        // A device or a pipe is written as it is, the file a link names cut to empty.
        const bool disk = ::GetFileType(file) == FILE_TYPE_DISK;
        if (!disk || link) {
            LARGE_INTEGER start{};
            if (disk && (::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) == 0 ||
                         ::SetEndOfFile(file) == 0)) {
                ::CloseHandle(file);
                return 0;
            }
            return add_file(file);
        }
        ::CloseHandle(file);
    }
    if (!link) {
        ::DeleteFileW(path->c_str()); // a regular file is replaced by a new one
    }
    return create(name, false);
}

int Win32_platform::create(std::string_view name, bool read_only) {
    const auto path = wide_name(name);
    if (!path || path->empty()) {
        return 0;
    }
    // OPEN_ALWAYS: an existing file is opened as it is, never truncated.
    const HANDLE file = ::CreateFileW(
        path->c_str(), GENERIC_READ | (read_only ? 0 : GENERIC_WRITE), share_all, nullptr,
        OPEN_ALWAYS, read_only ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? 0 : add_file(file);
}

bool Win32_platform::close(int handle) {
    void* const file = file_of(handle);
    if (file == nullptr) {
        return false;
    }
    files_[static_cast<std::size_t>(handle - 1)] = nullptr;
    return ::CloseHandle(file) != 0;
}

Transfer Win32_platform::read_at(int handle, std::int64_t offset, std::span<std::uint8_t> into) {
    void* const file = file_of(handle);
    if (offset < 0 || file == nullptr) {
        return {Transfer_result::seek_failed, 0};
    }
    return repeat_transfer(into.size(), [&](std::size_t done, std::uint32_t count) {
        return calls_.read_at(file, into.data() + done, count,
                              offset + static_cast<std::int64_t>(done));
    });
}

Transfer Win32_platform::write_at(int handle, std::int64_t offset,
                                  std::span<const std::uint8_t> from) {
    void* const file = file_of(handle);
    if (offset < 0 || file == nullptr) {
        return {Transfer_result::seek_failed, 0};
    }
    return repeat_transfer(from.size(), [&](std::size_t done, std::uint32_t count) {
        return calls_.write_at(file, from.data() + done, count,
                               offset + static_cast<std::int64_t>(done));
    });
}

bool Win32_platform::truncate(int handle, std::int64_t size) {
    void* const file = file_of(handle);
    if (file == nullptr || size < 0) {
        return false;
    }
    LARGE_INTEGER end{};
    end.QuadPart = size;
    return ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) != 0 && ::SetEndOfFile(file) != 0;
}

bool Win32_platform::remove(std::string_view name) {
    const auto path = wide_name(name);
    return path && !path->empty() && ::DeleteFileW(path->c_str()) != 0;
}

int Win32_platform::create_new(std::string_view name) {
    const auto path = wide_name(name);
    if (!path || path->empty()) {
        return 0;
    }
    // CREATE_NEW fails on any existing name; a reparse point is opened as itself, never followed.
    const HANDLE file =
        ::CreateFileW(path->c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return file == INVALID_HANDLE_VALUE ? 0 : add_file(file);
}

int Win32_platform::open_regular(std::string_view name) {
    const auto path = wide_name(name);
    if (!path || path->empty()) {
        return 0;
    }
    const HANDLE file = open_existing(*path, GENERIC_READ, FILE_FLAG_OPEN_REPARSE_POINT);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file) != FILE_TYPE_DISK || ::GetFileInformationByHandle(file, &info) == 0 ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        ::CloseHandle(file);
        return 0;
    }
    return add_file(file);
}

namespace {

// The byte locked: far past any support file's end, so that the lock keeps no other handle
// from reading or writing the file's bytes (locks on Windows are mandatory).
OVERLAPPED lock_range() {
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFEU;
    at.OffsetHigh = 0x7FFFFFFFU;
    return at;
}

} // namespace

Lock_result Win32_platform::lock(int handle, bool wait) {
    void* const file = file_of(handle);
    if (file == nullptr) {
        return Lock_result::failed;
    }
    OVERLAPPED at = lock_range();
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (::LockFileEx(file, flags, 0, 1, 0, &at) != 0) {
        return Lock_result::locked;
    }
    return ::GetLastError() == ERROR_LOCK_VIOLATION ? Lock_result::busy : Lock_result::failed;
}

bool Win32_platform::unlock(int handle) {
    void* const file = file_of(handle);
    OVERLAPPED at = lock_range();
    return file != nullptr && ::UnlockFileEx(file, 0, 1, 0, &at) != 0;
}

bool Win32_platform::sync(int handle) {
    void* const file = file_of(handle);
    return file != nullptr && ::FlushFileBuffers(file) != 0;
}

namespace {

File_identity identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

} // namespace

bool Win32_platform::identity(int handle, File_identity& id) {
    void* const file = file_of(handle);
    BY_HANDLE_FILE_INFORMATION info{};
    if (file == nullptr || ::GetFileInformationByHandle(file, &info) == 0) {
        return false;
    }
    id = identity_of(info);
    return true;
}

bool Win32_platform::name_identity(std::string_view name, File_identity& id) {
    const auto path = wide_name(name);
    if (!path || path->empty()) {
        return false;
    }
    const HANDLE file = open_existing(*path, 0, FILE_FLAG_BACKUP_SEMANTICS);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(file, &info) != 0;
    ::CloseHandle(file);
    if (known) {
        id = identity_of(info);
    }
    return known;
}

bool Win32_platform::exists(std::string_view name) {
    const auto path = wide_name(name);
    return path && !path->empty() && ::GetFileAttributesW(path->c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Win32_platform::special_file(std::string_view name) {
    const auto path = wide_name(name);
    if (!path || path->empty()) {
        return false;
    }
    const HANDLE file = open_existing(*path, 0, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool special = ::GetFileType(file) != FILE_TYPE_DISK;
    ::CloseHandle(file);
    return special;
}

bool Win32_platform::accessible(std::string_view name, bool writable) {
    const auto path = wide_name(name);
    if (!path || path->empty()) {
        return false;
    }
    const DWORD attributes = ::GetFileAttributesW(path->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return true; // as on POSIX; opening it as a file fails
    }
    if (writable && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return false;
    }
    // The access control list, or another program holding the file without sharing it, may
    // still refuse: a trial open tells.
    const HANDLE trial =
        open_existing(*path, GENERIC_READ | (writable ? GENERIC_WRITE : 0), FILE_ATTRIBUTE_NORMAL);
    if (trial == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(trial);
    return true;
}

bool Win32_platform::same_file(std::string_view a, std::string_view b) {
    File_identity first;
    File_identity second;
    return name_identity(a, first) && name_identity(b, second) && first == second;
}

int Win32_platform::find_first(std::string_view pattern, Directory_search& search,
                               Found_file& found) {
    search.matches.clear();
    search.next = 0;
    std::string_view folder;
    std::string_view last;
    split_folder(pattern, folder, last);
    if (!folder.empty() && !is_folder(folder)) {
        return search_path_not_found;
    }
    if (last.empty()) {
        return search_file_not_found;
    }
    WIN32_FIND_DATAW data{};
    if (!has_wildcard(last)) {
        const auto path = wide_name(pattern);
        const HANDLE listing = path ? ::FindFirstFileW(path->c_str(), &data) : INVALID_HANDLE_VALUE;
        if (listing == INVALID_HANDLE_VALUE) {
            return search_file_not_found;
        }
        ::FindClose(listing);
        Found_file file;
        if (!found_file(data, file)) {
            return search_file_not_found;
        }
        search.matches.push_back(file);
    } else {
        // Every name of the folder, matched here: the system's own wildcard rules differ from
        // the DOS ones (a pattern also meets the short 8.3 names, "*.*" the names with a point).
        const auto path = wide_name(std::string(folder) + "*");
        const HANDLE listing = path ? ::FindFirstFileW(path->c_str(), &data) : INVALID_HANDLE_VALUE;
        if (listing != INVALID_HANDLE_VALUE) {
            do {
                Found_file file;
                // A search for normal files: hidden and system files are left out.
                if ((data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) ==
                        0 &&
                    found_file(data, file) && !hidden_name(file.name) &&
                    matches_pattern(last, file.name)) {
                    search.matches.push_back(std::move(file));
                }
            } while (::FindNextFileW(listing, &data) != 0);
            ::FindClose(listing);
        }
    }
    order_matches(search);
    return find_next(search, found);
}

int Win32_platform::find_next(Directory_search& search, Found_file& found) {
    return take_next_match(search, found);
}

void Win32_platform::console_write(std::span<const std::uint8_t> bytes) {
    console_buffer_.insert(console_buffer_.end(), bytes.begin(), bytes.end());
    // Every complete line goes out at once, so that a run that is killed leaves its messages.
    // A CR at the end waits for what follows it.
    const bool line_end = std::find(bytes.begin(), bytes.end(), '\n') != bytes.end();
    const bool full = console_buffer_.size() >= console_buffer_limit && !console_buffer_.empty() &&
                      console_buffer_.back() != '\r';
    if (line_end || full) {
        console_flush();
    }
}

namespace {

// WriteFile on a standard handle, so that output redirected to a file or a pipe gets the same
// bytes as a console.
void write_standard(Win32_calls& calls, DWORD which, std::span<const std::uint8_t> bytes) {
    const HANDLE out = ::GetStdHandle(which);
    std::size_t done = 0;
    while (out != nullptr && out != INVALID_HANDLE_VALUE && done < bytes.size()) {
        const auto count = static_cast<std::uint32_t>(std::min(bytes.size() - done, largest_call));
        const std::int64_t put = calls.write(out, bytes.data() + done, count);
        if (put <= 0) {
            break; // the stream is gone; nothing more can be shown
        }
        done += static_cast<std::size_t>(put);
    }
}

} // namespace

void Win32_platform::console_flush() {
    write_standard(calls_, STD_OUTPUT_HANDLE, console_buffer_);
    console_buffer_.clear();
}

void Win32_platform::error_write(std::span<const std::uint8_t> bytes) {
    write_standard(calls_, STD_ERROR_HANDLE, bytes);
}

std::vector<std::uint8_t> Win32_platform::command_tail() {
    const std::wstring_view tail = command_line_tail(command_line_);
    if (tail.empty() || tail.size() > INT_MAX) {
        return {};
    }
    // Lone surrogates become U+FFFD: the tail is text, not a name.
    const int size = static_cast<int>(tail.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, tail.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return {};
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    ::WideCharToMultiByte(CP_UTF8, 0, tail.data(), size, reinterpret_cast<char*>(bytes.data()),
                          length, nullptr, nullptr);
    return bytes;
}

} // namespace zebu

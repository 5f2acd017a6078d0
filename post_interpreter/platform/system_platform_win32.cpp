// The platform of Windows: files over CreateFileW/ReadFile/WriteFile, names in UTF-8 converted
// to UTF-16 at this boundary, the console in CR LF, and error reports from the system's texts.
#include "platform/system_platform.hpp"

#include <windows.h>

#include <aclapi.h> // GetNamedSecurityInfoW, SetNamedSecurityInfoW, in ADVAPI32

#include <ntsecapi.h> // RtlGenRandom, in ADVAPI32

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <string>
#include <utility>

namespace kelv {
namespace {

// The system's errors that have an errno value, both ways: the callers decide on errno values
// (a missing file, a folder), the report shows the system's text of the code.
struct error_pair {
    DWORD code;
    int number;
};
constexpr std::array<error_pair, 7> error_pairs{{
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOTDIR},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_INVALID_NAME, EINVAL},
}};

int error_number(DWORD code) {
    for (const error_pair& pair : error_pairs) {
        if (pair.code == code) {
            return pair.number;
        }
    }
    return win32_error_base + static_cast<int>(code);
}

// The system's error code of `number`; 0 for an errno value without one (EISDIR).
DWORD error_code(int number) {
    if (number >= win32_error_base) {
        return static_cast<DWORD>(number - win32_error_base);
    }
    for (const error_pair& pair : error_pairs) {
        if (pair.number == number) {
            return pair.code;
        }
    }
    return 0;
}

int last_error() {
    return error_number(GetLastError());
}

std::wstring to_utf16(std::string_view text, bool& ok) {
    ok = true;
    if (text.empty()) {
        return {};
    }
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) {
        ok = false;
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), size);
    return wide;
}

std::string to_utf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                        nullptr, nullptr);
    return narrow;
}

// A name as the system takes it; false, with `error` set, when it is no UTF-8 text.
bool wide_name(const std::string& name, std::wstring& wide, int& error) {
    bool ok = false;
    wide = to_utf16(name, ok);
    if (!ok || name.find('\0') != std::string::npos) {
        error = error_number(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

void* create_file_call(const wchar_t* path, unsigned long access, unsigned long share,
                       unsigned long disposition) {
    return CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool read_file_call(void* file, void* data, unsigned long size, unsigned long* done) {
    return ReadFile(file, data, size, done, nullptr) != 0;
}

bool write_file_call(void* file, const void* data, unsigned long size, unsigned long* done) {
    return WriteFile(file, data, size, done, nullptr) != 0;
}

bool close_call(void* file) {
    return CloseHandle(file) != 0;
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The most one ReadFile or WriteFile is asked for (their sizes are 32-bit).
constexpr std::size_t most_per_call = 1u << 30;

bool is_folder(const std::wstring& name) {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The error of a failed open: a folder is EISDIR, as on POSIX (the system refuses it with
// ERROR_ACCESS_DENIED).
int open_error(const std::wstring& name) {
    const DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED && is_folder(name)) {
        return EISDIR;
    }
    return error_number(code);
}

// Volume serial number and file index: the same for every spelling of the name.
file_identity identity_of(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(file, &information) == 0) {
        return {};
    }
    return {true, information.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                information.nFileIndexLow};
}

class file_source final : public byte_source {
  public:
    file_source(const system_calls& calls, HANDLE file, const file_identity& id)
        : calls(calls), file(file), id(id) {}
    ~file_source() override { calls.close(file); }
    std::size_t read(std::uint8_t* data, std::size_t size) override {
        if (failure != 0) {
            return 0;
        }
        unsigned long count = 0;
        const auto asked = static_cast<unsigned long>(std::min(size, most_per_call));
        if (!calls.read_file(file, data, asked, &count)) {
            failure = last_error(); // ends the input; the reader's owner reports it
            return 0;
        }
        return count;
    }
    int error() const override { return failure; }
    file_identity identity() const override { return id; }

  private:
    system_calls calls;
    HANDLE file;
    file_identity id;
    int failure = 0;
};

class file_sink final : public byte_sink {
  public:
    file_sink(const system_calls& calls, HANDLE file) : calls(calls), file(file) {}
    ~file_sink() override {
        if (file != INVALID_HANDLE_VALUE) {
            calls.close(file);
        }
    }
    // Writes everything, in as many calls as the system takes; false on an error such as a full
    // disk (what went before it stays written).
    bool write(const std::uint8_t* data, std::size_t size) override {
        if (file == INVALID_HANDLE_VALUE) {
            return false;
        }
        while (size > 0) {
            unsigned long count = 0;
            const auto asked = static_cast<unsigned long>(std::min(size, most_per_call));
            if (!calls.write_file(file, data, asked, &count) || count == 0) {
                return false;
            }
            data += count;
            size -= count;
        }
        return true;
    }
    bool close() override {
        if (file == INVALID_HANDLE_VALUE) {
            return false;
        }
        const bool closed = calls.close(file);
        file = INVALID_HANDLE_VALUE;
        return closed;
    }

  private:
    system_calls calls;
    HANDLE file;
};

// The system's text for `code` in UTF-8, without its closing period and line end.
std::string system_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD size = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer != nullptr ? buffer : L"", size);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.')) {
        text.pop_back();
    }
    if (text.empty()) {
        return "error " + std::to_string(code);
    }
    return to_utf8(text);
}

// Text that is UTF-8 already (the names kelv makes of digits and its marker) as UTF-16.
std::wstring to_wide(const std::string& text) {
    bool ok = false;
    return to_utf16(text, ok);
}

// The path of the file that `file` (opened by the name `name`, a symbolic link) is: the end of
// the link's chain; `name` when the system cannot tell it.
std::wstring final_path(HANDLE file, const std::wstring& name) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size =
            GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
        if (size == 0) {
            return name;
        }
        if (size < path.size()) {
            path.resize(size);
            return path;
        }
        path.resize(size);
    }
}

// True when no process of the id `process` runs (it ended, or never was).
bool process_gone(std::uint64_t process) {
    HANDLE handle =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process));
    if (handle == nullptr) {
        return GetLastError() == ERROR_INVALID_PARAMETER;
    }
    DWORD code = 0;
    const bool ended = GetExitCodeProcess(handle, &code) != 0 && code != STILL_ACTIVE;
    CloseHandle(handle);
    return ended;
}

// Removes the temporary files of `target` in `folder` (empty: the working folder) that runs
// which no longer run have left (a killed run): files, not links or folders, named exactly as
// a temporary file of `target` whose process is gone.
void remove_left_temporaries(const std::wstring& folder, const std::wstring& target) {
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = folder + target + to_wide(std::string(temporary_marker)) + L"*";
    HANDLE listing = FindFirstFileW(pattern.c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) {
        return;
    }
    const std::string target_name = to_utf8(target);
    do {
        const std::uint64_t process = temporary_owner(target_name, to_utf8(found.cFileName));
        if (process != 0 && process <= 0xFFFFFFFFu &&
            (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
                0 &&
            process_gone(process)) {
            DeleteFileW((folder + found.cFileName).c_str());
        }
    } while (FindNextFileW(listing, &found) != 0);
    FindClose(listing);
}

// Gives the file at `to` the DACL of the file at `from`, and its owner and group where the
// system allows it (another user as owner needs a privilege): the replacement of an output keeps
// who may use it, as the POSIX side keeps owner, group and mode. The DACL stays inherited or
// protected from the folder as it was. Where the system refuses, the new file keeps what it was
// created with, as a new file would.
void copy_security(const std::wstring& from, const std::wstring& to) {
    PSID owner = nullptr;
    PSID group = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(from.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                  DACL_SECURITY_INFORMATION,
                              &owner, &group, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    const bool is_protected = GetSecurityDescriptorControl(descriptor, &control, &revision) != 0 &&
                              (control & SE_DACL_PROTECTED) != 0;
    const SECURITY_INFORMATION dacl_kind =
        DACL_SECURITY_INFORMATION | (is_protected ? PROTECTED_DACL_SECURITY_INFORMATION
                                                  : UNPROTECTED_DACL_SECURITY_INFORMATION);
    std::wstring path = to; // SetNamedSecurityInfoW takes the name as a non-const pointer
    if (SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                              dacl_kind | OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION,
                              owner, group, dacl, nullptr) != ERROR_SUCCESS) {
        SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT, dacl_kind, nullptr, nullptr, dacl,
                              nullptr);
    }
    LocalFree(descriptor);
}

} // namespace

bool move_replacing(const native_path& from, const native_path& to) {
    return MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void remove_file(const native_path& path) {
    DeleteFileW(path.c_str());
}

system_calls win32_calls() {
    return {create_file_call, read_file_call, write_file_call, close_call};
}

system_platform::system_platform(const system_calls& calls)
    : calls(calls), stdin_source(console_line_source()) {
    // The standard streams as bytes: the console input as it comes, the console output with
    // the CR LF line ends that write_console_text makes.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

system_platform::~system_platform() {
    std::fflush(stdout);
}

// Names differing only in letter case are the same file here: the system finds them.
std::unique_ptr<byte_source> system_platform::open_input(const std::string& name, int& error) {
    std::wstring wide;
    if (!wide_name(name, wide, error)) {
        return nullptr;
    }
    HANDLE file = calls.create_file(wide.c_str(), GENERIC_READ, share_all, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        error = open_error(wide);
        return nullptr;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        // A pipe or a device (CON, NUL) would block or never end.
        calls.close(file);
        error = not_regular_file;
        return nullptr;
    }
    const file_identity id = identity_of(file);
    error = 0;
    return std::make_unique<file_source>(calls, file, id);
}

std::unique_ptr<replacement_sink> system_platform::create_replacement(const std::string& name,
                                                                      int& error) {
    std::wstring target;
    if (!wide_name(name, target, error)) {
        return nullptr;
    }
    // Refused as creating the file itself would be: a folder, or a file that may not be written.
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = EISDIR;
        return nullptr;
    }
    file_identity replaced;
    bool exists = false;
    HANDLE existing = CreateFileW(target.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
            error = open_error(target);
            return nullptr;
        }
    } else if (GetFileType(existing) != FILE_TYPE_DISK) {
        // A pipe or a device is the output itself: written into, never replaced.
        const file_identity id = identity_of(existing);
        error = 0;
        return std::make_unique<replacement_file>(std::make_unique<file_sink>(calls, existing),
                                                  std::wstring(), std::move(target), id, id);
    } else {
        exists = true;
        replaced = identity_of(existing);
        // A symbolic link stands for the file it names: that file is replaced, the link stays.
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            target = final_path(existing, target);
        }
        CloseHandle(existing);
    }
    const std::size_t folder_end = target.find_last_of(L"/\\:") + 1; // 0 without a folder
    const std::wstring file_name = target.substr(folder_end);
    if (is_temporary_name(to_utf8(file_name))) {
        error = temporary_output; // replacing it would take the file of another run
        return nullptr;
    }
    remove_left_temporaries(target.substr(0, folder_end), file_name);
    // A fresh name beside it, in the same folder, so that the move stays on one volume; made
    // anew while the name is taken (CREATE_NEW opens no file that exists, nor a link).
    const std::uint64_t process = GetCurrentProcessId();
    for (int attempt = 0;; ++attempt) {
        random_key key{};
        if (RtlGenRandom(key.data(), static_cast<ULONG>(key.size())) == FALSE) {
            error = EIO;
            return nullptr;
        }
        std::wstring temporary =
            target + to_wide(std::string(temporary_marker) + temporary_tail(process, key));
        HANDLE file =
            calls.create_file(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if ((code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) && attempt < 100) {
                continue;
            }
            error = error_number(code);
            return nullptr;
        }
        if (exists) {
            // Before any byte is written: the output never has looser rights than the old one.
            copy_security(target, temporary);
        }
        error = 0;
        const file_identity id = identity_of(file);
        return std::make_unique<replacement_file>(std::make_unique<file_sink>(calls, file),
                                                  std::move(temporary), std::move(target), id,
                                                  replaced);
    }
}

std::unique_ptr<byte_sink> system_platform::create_output(const std::string& name, int& error) {
    std::wstring wide;
    if (!wide_name(name, wide, error)) {
        return nullptr;
    }
    HANDLE file = calls.create_file(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) {
        error = open_error(wide);
        return nullptr;
    }
    error = 0;
    return std::make_unique<file_sink>(calls, file);
}

void write_console_text(std::FILE* stream, std::string_view text) {
    // Every LF as CR LF, written in runs between the line ends.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::fwrite(text.data() + at, 1, end - at, stream);
        if (end < text.size()) {
            std::fwrite("\r\n", 1, 2, stream);
        }
        at = end + 1;
    }
}

std::string system_error_text(int error) {
    if (const char* own = own_error_reason(error)) {
        return own;
    }
    const DWORD code = error_code(error);
    return code != 0 ? system_text(code) : std::strerror(error);
}

void system_platform::report_error(std::string_view word, int error) {
    std::fflush(stdout);
    write_console_text(stderr, std::string(word) + ": " + system_error_text(error) + "\n");
}

std::vector<std::string> argument_texts(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return {argv, argv + argc}; // the C runtime's split, in the console's code page
    }
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        texts.push_back(to_utf8(wide[i]));
    }
    LocalFree(wide);
    return texts;
}

} // namespace kelv

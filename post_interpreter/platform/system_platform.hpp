// The platform of the real operating system: POSIX (system_platform_posix.cpp) or Win32
// (system_platform_win32.cpp), chosen when the program is built; what both share is in
// system_platform.cpp.
#pragma once

#include "platform/platform.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#ifndef _WIN32
#include <sys/types.h>
#endif

namespace kelv {

#ifdef _WIN32
// The system calls the platform makes for files (HANDLE is void*, DWORD unsigned long; the
// calls set the thread's last error as the system's do). A test puts its own in place to reach
// the path of a full disk (ERROR_DISK_FULL: the write fails).
struct system_calls {
    void* (*create_file)(const wchar_t* path, unsigned long access, unsigned long share,
                         unsigned long disposition);
    bool (*read_file)(void* file, void* data, unsigned long size, unsigned long* done);
    bool (*write_file)(void* file, const void* data, unsigned long size, unsigned long* done);
    bool (*close)(void* file);
};

// The operating system's own calls.
system_calls win32_calls();
inline system_calls native_calls() {
    return win32_calls();
}
#else
// The system calls the platform makes for files. A test puts its own in place to reach the
// paths of an interrupted call (EINTR: the call is made again) and of a full disk (ENOSPC: the
// write fails).
struct system_calls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int file, void* data, std::size_t size);
    ssize_t (*write)(int file, const void* data, std::size_t size);
    int (*close)(int file);
};

// The operating system's own calls.
system_calls posix_calls();
inline system_calls native_calls() {
    return posix_calls();
}
#endif

// A path as the system's file calls take it: UTF-8 bytes on POSIX, UTF-16 on Windows.
#ifdef _WIN32
using native_path = std::wstring;
#else
using native_path = std::string;
#endif

// The system's primitives under a replacement: moving a file onto another (which it replaces)
// and removing a file. False when the move fails.
bool move_replacing(const native_path& from, const native_path& to);
void remove_file(const native_path& path);

// A replacement's temporary file is named TARGET.kelv-PID-RANDOM beside its target: the id of
// the process that writes it in decimal, so that a later run can remove the file that a killed
// run left, and 16 lowercase hex digits of random bytes from the system, so that no other
// process can know the name beforehand.
inline constexpr std::string_view temporary_marker = ".kelv-";
using random_key = std::array<std::uint8_t, 8>;
// "PID-RANDOM", the part after the marker.
std::string temporary_tail(std::uint64_t process, const random_key& key);
// The process id in `file` when `file` is the name of a temporary file of `target` (both file
// names without a folder), 0 otherwise.
std::uint64_t temporary_owner(std::string_view target, std::string_view file);
// True when the file name `file` is the name of a temporary file of any target.
bool is_temporary_name(std::string_view file);

// The output of a replacement, written through the system's file sink. With a temporary path:
// the temporary file beside the output it is to replace, moved into place by `commit` and
// removed when destroyed uncommitted. With an empty temporary path: the output itself (a FIFO,
// a device), written into directly, which `commit` closes.
class replacement_file final : public replacement_sink {
  public:
    replacement_file(std::unique_ptr<byte_sink> sink, native_path temporary, native_path target,
                     const file_identity& id, const file_identity& replaced);
    ~replacement_file() override;
    replacement_file(const replacement_file&) = delete;
    replacement_file& operator=(const replacement_file&) = delete;
    bool write(const std::uint8_t* data, std::size_t size) override;
    bool close() override;
    bool commit() override;
    file_identity identity() const override { return id; }
    file_identity replaced_identity() const override { return replaced; }

  private:
    std::unique_ptr<byte_sink> sink;
    native_path temporary;
    native_path target;
    file_identity id;
    file_identity replaced;
    bool closed = false;
    bool closed_well = false;
    bool committed = false;
};

// Error numbers are errno values (ENOENT, EISDIR, EACCES, ...), which the callers inspect. On
// Windows the system's errors that have one are given as it; any other is kept as its own code
// for the report, as win32_error_base + the code, a number no errno value reaches.
inline constexpr int win32_error_base = 0x20000000;

// The reason that report_error shows for `error`: the C library's text on POSIX, the system's
// text of the error (without its closing period) on Windows.
std::string system_error_text(int error);

// Writes console text to `stream` (standard output or standard error) with the console's line
// end: LF on POSIX, CR LF on Windows, where the streams are in binary mode.
void write_console_text(std::FILE* stream, std::string_view text);

class system_platform : public platform {
  public:
    explicit system_platform(const system_calls& calls = native_calls());
    ~system_platform() override;
    std::unique_ptr<byte_source> open_input(const std::string& name, int& error) override;
    std::unique_ptr<byte_sink> create_output(const std::string& name, int& error) override;
    std::unique_ptr<replacement_sink> create_replacement(const std::string& name,
                                                         int& error) override;
    // Console lines end with LF on POSIX and with CR LF on Windows.
    void console_write(std::string_view text) override;
    void report_error(std::string_view word, int error) override;
    void diagnostic_write(std::string_view line) override;
    byte_source& console_input() override;

  private:
    system_calls calls;
    std::unique_ptr<byte_source> stdin_source;
};

// Standard input, read a line at a time so that an interactive `get` does not wait for more
// (in binary mode on Windows, so it gives the bytes it is given).
std::unique_ptr<byte_source> console_line_source();

// The program's arguments as texts, as program_arguments gives them.
std::vector<std::string> argument_texts(int argc, char** argv);

// The program's arguments in UTF-8: argv on POSIX; on Windows the command line of the process
// (GetCommandLineW) split as the C runtime splits it, so that names in any script reach the
// program whatever the console's code page.
class program_arguments {
  public:
    program_arguments(int argc, char** argv);
    program_arguments(const program_arguments&) = delete;
    program_arguments& operator=(const program_arguments&) = delete;
    int count() const { return static_cast<int>(pointers.size()) - 1; }
    // argv-like: count() texts and a null pointer.
    char** values() { return pointers.data(); }

  private:
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

} // namespace kelv

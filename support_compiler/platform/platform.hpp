// The one interface through which ZEBU reaches the operating system.
//
// Names arrive in the program's DOS spelling, as bytes: a backslash separates folders, letter
// case does not matter. Each implementation maps them onto its system: the POSIX one maps each
// backslash to "/" and finds names case-blind (posix_platform.hpp); the Win32 one reads the bytes
// as UTF-8 and hands them to the system's case-blind calls (win32_platform.hpp).
// system_platform.hpp picks the one of the build. Tests replace the platform with one that
// records output or injects faults.
#pragma once

#include "platform/directory_search.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zebu {

// Outcome of a transfer at an offset.
enum class Transfer_result { done, seek_failed, io_failed };

struct Transfer {
    Transfer_result result = Transfer_result::done;
    std::int64_t count = 0; // bytes moved when done
};

class Platform {
  public:
    virtual ~Platform() = default;

    // Open an existing file; returns a handle > 0, or 0 on failure.
    virtual int open(std::string_view name, bool writable) = 0;
    // Create a file (no truncation of an existing one); returns a handle > 0, or 0 on failure.
    virtual int create(std::string_view name, bool read_only) = 0;
    virtual bool close(int handle) = 0;
    // Move bytes at an offset until all are moved, the end of the file is met or the disk is
    // full (done with a short count), or an error occurs.
    virtual Transfer read_at(int handle, std::int64_t offset, std::span<std::uint8_t> into) = 0;
    virtual Transfer write_at(int handle, std::int64_t offset,
                              std::span<const std::uint8_t> from) = 0;
    // Cut (or extend with zeros) an open file to size bytes; false on failure.
    virtual bool truncate(int handle, std::int64_t size) = 0;
    virtual bool remove(std::string_view name) = 0;
    // Puts the file from in the place of the file to in one step (from's name is gone, to names
    // the new contents), whether to exists or not; when to exists, the new file gets its
    // permissions, and when to is a symbolic link, the file it points to is replaced and the
    // link kept. False on failure, with both files as they were.
    virtual bool rename_replacing(std::string_view from, std::string_view to) = 0;
    virtual bool exists(std::string_view name) = 0;
    virtual bool accessible(std::string_view name, bool writable) = 0;
    // True when both names are existing files and the same one (whatever the spelling, or
    // through a link).
    virtual bool same_file(std::string_view a, std::string_view b) = 0;

    // Directory search for normal files: "*" and "?" match case-blind in the last component,
    // "*.*" also matches names without a point (matches_pattern). Returns 0 and fills found, or
    // a DOS error code: 3 when the folder does not exist, 2 when a name without wildcards names
    // no file, 18 when nothing (more) matches.
    virtual int find_first(std::string_view pattern, Directory_search& search,
                           Found_file& found) = 0;
    virtual int find_next(Directory_search& search, Found_file& found) = 0;

    // Console output, buffered: every complete line goes out at once.
    virtual void console_write(std::span<const std::uint8_t> bytes) = 0;
    virtual void console_flush() = 0;
    // Standard error, unbuffered: one call writes one complete line (its CR LF ending as the
    // console's line ends do).
    virtual void error_write(std::span<const std::uint8_t> bytes) = 0;

    // The command tail, as DOS gave it (command_tail.hpp).
    virtual std::vector<std::uint8_t> command_tail() = 0;
};

} // namespace zebu

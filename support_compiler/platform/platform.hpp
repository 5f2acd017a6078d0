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

// What names one file on its system, whatever the name it was opened by: device and inode on
// POSIX, volume serial number and file index on Windows.
struct File_identity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    bool operator==(const File_identity&) const = default;
};

enum class Lock_result { locked, busy, failed };

class Platform {
  public:
    virtual ~Platform() = default;

    // Open an existing regular file (also through a link); returns a handle > 0, or 0 on
    // failure. A folder, a FIFO or a device is refused (special_file tells which), never waited
    // for.
    virtual int open(std::string_view name, bool writable) = 0;
    // Opens a file to write an output (a dump, a listing, an exported image) from its start:
    // an existing regular file is removed and made anew (its other links keep their bytes), the
    // file a symbolic link names is cut to empty (the link stays), a FIFO or a device is written
    // as it is (a FIFO without a reader is refused, never waited for); a missing one is
    // created. 0 on failure.
    virtual int open_output(std::string_view name) = 0;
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
    // Creates a file for reading and writing that nothing has the name of yet (not even a
    // symbolic link, which is never followed); 0 on failure.
    virtual int create_new(std::string_view name) = 0;
    // Opens for reading a regular file that is not reached through a symbolic link; 0 otherwise
    // (a FIFO is not waited for).
    virtual int open_regular(std::string_view name) = 0;
    // Takes an exclusive lock of an open file for this handle, waiting for it when wait is set;
    // busy when it is held by another handle and wait is not set. Closing the handle (or the
    // end of the process) lets it go.
    virtual Lock_result lock(int handle, bool wait) = 0;
    virtual bool unlock(int handle) = 0;
    // Puts what was written to the file on the disk; false on failure.
    virtual bool sync(int handle) = 0;
    // The identity of an open file, or of the file a name reaches (through links); false when
    // there is none.
    virtual bool identity(int handle, File_identity& id) = 0;
    virtual bool name_identity(std::string_view name, File_identity& id) = 0;
    virtual bool exists(std::string_view name) = 0;
    // True when the name reaches (through links) something that is neither a regular file nor
    // a folder: a FIFO, a device, a socket.
    virtual bool special_file(std::string_view name) = 0;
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

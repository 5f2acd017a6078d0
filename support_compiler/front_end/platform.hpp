// The one interface through which ZEBU reaches the operating system.
//
// Names arrive in the program's DOS spelling: a backslash separates folders, letter case does
// not matter. The POSIX implementation maps each backslash to "/" and, when no file of the exact
// name exists, uses an existing one whose name differs only in letter case (folder by folder).
// Tests replace the platform with one that records output or injects faults.
#pragma once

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

// DOS error codes of the directory search.
constexpr int search_file_not_found = 2;
constexpr int search_path_not_found = 3;
constexpr int search_no_more_files = 18;

// One file found by the directory search.
struct Found_file {
    std::string name;       // last path component only
    std::uint16_t time = 0; // DOS packed time
    std::uint16_t date = 0; // DOS packed date
    std::int32_t size = 0;
    std::uint8_t attributes = 0;
};

// A search in progress: the matches in ascending order, taken when the search starts.
struct Directory_search {
    std::vector<Found_file> matches;
    std::size_t next = 0;
};

class Platform {
  public:
    virtual ~Platform() = default;

    // Open an existing file; returns a handle > 0, or 0 on failure.
    virtual int open(std::string_view name, bool writable) = 0;
    // Create a file (no truncation of an existing one); returns a handle > 0, or 0 on failure.
    virtual int create(std::string_view name, bool read_only) = 0;
    virtual bool close(int handle) = 0;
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
    // "*.*" also matches names without a point. Returns 0 and fills found, or a DOS error code:
    // 3 when the folder does not exist, 2 when a name without wildcards names no file,
    // 18 when nothing (more) matches.
    virtual int find_first(std::string_view pattern, Directory_search& search,
                           Found_file& found) = 0;
    virtual int find_next(Directory_search& search, Found_file& found) = 0;

    virtual void console_write(std::span<const std::uint8_t> bytes) = 0;
    virtual void console_flush() = 0;

    // The program's arguments joined with single blanks; an argument holding a blank, comma or
    // tab is put in quotes so that the tokenizer gives it back whole.
    virtual std::vector<std::uint8_t> command_tail() = 0;
};

// The system calls under the POSIX platform's transfers and console, as pread, pwrite and
// write: the bytes moved, or -1 with errno set. Tests derive from it to reach the interrupted
// call and the full disk.
class System_calls {
  public:
    virtual ~System_calls() = default;
    virtual std::int64_t pread(int fd, std::uint8_t* into, std::size_t count, std::int64_t offset);
    virtual std::int64_t pwrite(int fd, const std::uint8_t* from, std::size_t count,
                                std::int64_t offset);
    virtual std::int64_t write(int fd, const std::uint8_t* from, std::size_t count);
};

// The default platform.
class Posix_platform final : public Platform {
  public:
    Posix_platform(int argc, const char* const* argv);
    // The same over other system calls (which must outlive it).
    Posix_platform(int argc, const char* const* argv, System_calls& calls);
    ~Posix_platform() override;
    Posix_platform(const Posix_platform&) = delete;
    Posix_platform& operator=(const Posix_platform&) = delete;

    int open(std::string_view name, bool writable) override;
    int create(std::string_view name, bool read_only) override;
    bool close(int handle) override;
    Transfer read_at(int handle, std::int64_t offset, std::span<std::uint8_t> into) override;
    Transfer write_at(int handle, std::int64_t offset, std::span<const std::uint8_t> from) override;
    bool truncate(int handle, std::int64_t size) override;
    bool remove(std::string_view name) override;
    bool rename_replacing(std::string_view from, std::string_view to) override;
    bool exists(std::string_view name) override;
    bool accessible(std::string_view name, bool writable) override;
    bool same_file(std::string_view a, std::string_view b) override;
    int find_first(std::string_view pattern, Directory_search& search, Found_file& found) override;
    int find_next(Directory_search& search, Found_file& found) override;
    void console_write(std::span<const std::uint8_t> bytes) override;
    void console_flush() override;
    std::vector<std::uint8_t> command_tail() override;

  private:
    System_calls default_calls_;
    System_calls& calls_;
    std::vector<std::string> arguments_;
    std::vector<std::uint8_t> console_buffer_;
};

// Name mapping of the POSIX platform, exposed for tests.
// The path of an existing file for a DOS name (backslashes mapped, case-blind fallback);
// the mapped name itself when nothing matches.
std::string resolve_existing_name(std::string_view name);
// The path under which a new file of the DOS name is created: folders resolved case-blind,
// the last component as spelled.
std::string resolve_new_name(std::string_view name);
// Case-blind match of a name against a pattern with "*" and "?".
bool matches_pattern(std::string_view pattern, std::string_view name);
// The command tail built from arguments.
std::vector<std::uint8_t> join_command_tail(const std::vector<std::string>& arguments);

} // namespace zebu

// The platform over POSIX system calls.
#pragma once

#include "platform/platform.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zebu {

// The system calls under the POSIX platform's transfers and console, as pread, pwrite and
// write: the bytes moved, or -1 with errno set. Tests derive from it to reach the interrupted
// call and the full disk.
class Posix_calls {
  public:
    virtual ~Posix_calls() = default;
    virtual std::int64_t pread(int fd, std::uint8_t* into, std::size_t count, std::int64_t offset);
    virtual std::int64_t pwrite(int fd, const std::uint8_t* from, std::size_t count,
                                std::int64_t offset);
    virtual std::int64_t write(int fd, const std::uint8_t* from, std::size_t count);
};

class Posix_platform final : public Platform {
  public:
    // No arguments: an empty command tail.
    Posix_platform();
    // The command tail is built from the arguments after the program name (argv[0]).
    Posix_platform(int argc, const char* const* argv);
    // The same over other system calls (which must outlive it).
    Posix_platform(int argc, const char* const* argv, Posix_calls& calls);
    ~Posix_platform() override;
    Posix_platform(const Posix_platform&) = delete;
    Posix_platform& operator=(const Posix_platform&) = delete;

    int open(std::string_view name, bool writable) override;
    int create(std::string_view name, bool read_only) override;
    int open_output(std::string_view name) override;
    bool close(int handle) override;
    Transfer read_at(int handle, std::int64_t offset, std::span<std::uint8_t> into) override;
    Transfer write_at(int handle, std::int64_t offset, std::span<const std::uint8_t> from) override;
    bool truncate(int handle, std::int64_t size) override;
    bool remove(std::string_view name) override;
    int create_new(std::string_view name) override;
    int open_regular(std::string_view name) override;
    Lock_result lock(int handle, bool wait) override;
    bool unlock(int handle) override;
    bool sync(int handle) override;
    bool identity(int handle, File_identity& id) override;
    bool name_identity(std::string_view name, File_identity& id) override;
    bool exists(std::string_view name) override;
    bool special_file(std::string_view name) override;
    bool accessible(std::string_view name, bool writable) override;
    bool same_file(std::string_view a, std::string_view b) override;
    int find_first(std::string_view pattern, Directory_search& search, Found_file& found) override;
    int find_next(Directory_search& search, Found_file& found) override;
    // Lines end with LF on a POSIX console: the CR of every CR LF is dropped.
    void console_write(std::span<const std::uint8_t> bytes) override;
    void console_flush() override;
    // Standard error: written at once, lines ending with LF as on the console.
    void error_write(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t> command_tail() override;

  private:
    Posix_calls default_calls_;
    Posix_calls& calls_;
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

} // namespace zebu

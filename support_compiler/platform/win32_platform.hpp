// The platform over the Win32 API.
//
// Names are read as UTF-8 and handed to the wide-character calls; the system finds them
// case-blind and takes a backslash or a slash as a folder separator. The command tail is the
// real command line after the program name, the console keeps CR LF.
#pragma once

#include "platform/platform.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zebu {

// The calls under the Win32 platform's transfers and console, on a file handle (a Win32
// HANDLE): ReadFile and WriteFile at an offset, WriteFile on the console. Each gives the bytes
// moved, or -1 with the reason left for GetLastError. Tests derive from it to reach the full
// disk.
class Win32_calls {
  public:
    virtual ~Win32_calls() = default;
    virtual std::int64_t read_at(void* file, std::uint8_t* into, std::uint32_t count,
                                 std::int64_t offset);
    virtual std::int64_t write_at(void* file, const std::uint8_t* from, std::uint32_t count,
                                  std::int64_t offset);
    virtual std::int64_t write(void* file, const std::uint8_t* from, std::uint32_t count);
};

class Win32_platform final : public Platform {
  public:
    // The command tail comes from the process's command line.
    Win32_platform();
    // The same over other calls (which must outlive it).
    explicit Win32_platform(Win32_calls& calls);
    // A given command line in place of the process's, for tests.
    Win32_platform(std::wstring command_line, Win32_calls& calls);
    ~Win32_platform() override;
    Win32_platform(const Win32_platform&) = delete;
    Win32_platform& operator=(const Win32_platform&) = delete;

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
    // Bytes go out as the program gives them: lines end with CR LF.
    void console_write(std::span<const std::uint8_t> bytes) override;
    void console_flush() override;
    // The standard error handle: written at once, lines ending with CR LF.
    void error_write(std::span<const std::uint8_t> bytes) override;
    std::vector<std::uint8_t> command_tail() override;

  private:
    // The Win32 handle of a platform handle, or null.
    void* file_of(int handle) const;
    int add_file(void* file);

    Win32_calls default_calls_;
    Win32_calls& calls_;
    std::wstring command_line_;
    // Open files: platform handle n is files_[n - 1]; a closed slot is null and reused.
    std::vector<void*> files_;
    std::vector<std::uint8_t> console_buffer_;
};

// Conversions at the boundary to the wide-character calls. A name that is not valid UTF-8
// has no wide form (nullopt) and names no file; a wide name that does not convert back (a lone
// surrogate) has no UTF-8 form.
std::optional<std::wstring> wide_name(std::string_view utf8);
std::optional<std::string> utf8_name(std::wstring_view wide);

} // namespace zebu

// All access to the operating system: files, console and error reports. The run driver and the
// interpreter see only this interface, so tests can replace it with one that injects faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kelv {

// A readable byte stream (a file opened in binary mode, or the console input).
class byte_source {
  public:
    virtual ~byte_source() = default;
    // Reads up to `size` bytes; returns how many were read, 0 at the end or on an error.
    virtual std::size_t read(std::uint8_t* data, std::size_t size) = 0;
};

// A writable byte stream; `write` and `close` return false when the system reports a failure.
class byte_sink {
  public:
    virtual ~byte_sink() = default;
    virtual bool write(const std::uint8_t* data, std::size_t size) = 0;
    virtual bool close() = 0;
};

class platform {
  public:
    virtual ~platform() = default;
    // Opens an existing file for reading. When no file of the exact name exists, a file whose
    // name differs only in letter case is used. On failure returns null and sets `error` to
    // the system's error number.
    virtual std::unique_ptr<byte_source> open_input(const std::string& name, int& error) = 0;
    // Creates (or empties) a file for writing.
    virtual std::unique_ptr<byte_sink> create_output(const std::string& name, int& error) = 0;
    // Console output (standard output, LF line ends).
    virtual void console_write(std::string_view text) = 0;
    // The system's error report: "word: reason" on standard error.
    virtual void report_error(std::string_view word, int error) = 0;
    // Console input (standard input); owned by the platform.
    virtual byte_source& console_input() = 0;
};

// True when `a` and `b` differ at most in letter case.
bool same_ignoring_case(std::string_view a, std::string_view b);

// Opens `name` for reading; when it cannot be opened, shows "Cannot open NAME" on the console
// and the system's error report for `word` (the file's role), and returns null.
std::unique_ptr<byte_source> open_or_report(platform& os, const std::string& name,
                                            std::string_view word);

} // namespace kelv

// All access to the operating system: files, console and error reports. The run driver and the
// interpreter see only this interface, so tests can replace it with one that injects faults.
#pragma once

#include <array>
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

// The platform of the real operating system.
class system_platform final : public platform {
  public:
    system_platform();
    ~system_platform() override;
    std::unique_ptr<byte_source> open_input(const std::string& name, int& error) override;
    std::unique_ptr<byte_sink> create_output(const std::string& name, int& error) override;
    void console_write(std::string_view text) override;
    void report_error(std::string_view word, int error) override;
    byte_source& console_input() override;

  private:
    std::unique_ptr<byte_source> stdin_source;
};

// Buffered byte-at-a-time reading over a byte source, without any translation (the binary
// tool-path files).
class byte_reader {
  public:
    explicit byte_reader(byte_source& source) : source(&source) {}
    // The next byte without taking it, or -1 at the end of the input.
    int peek() {
        if (position == filled && !refill()) {
            return -1;
        }
        return buffer[position];
    }
    // The next byte, or -1 at the end of the input.
    int get() {
        const int c = peek();
        position += c >= 0 ? 1 : 0;
        return c;
    }
    // True once a read has met the end of the input.
    bool at_end() const { return ended; }

  private:
    bool refill();

    byte_source* source;
    std::array<std::uint8_t, 4096> buffer{};
    std::size_t position = 0;
    std::size_t filled = 0;
    bool ended = false;
};

// Buffered text reading over a byte source, as DOS text mode read: a carriage return right
// before a line feed is dropped. Conversions follow the C library's scanf rules: the longest
// prefix that can start a matching input is taken (one character of look-ahead; decimal forms),
// then the C library converts it.
class text_reader {
  public:
    explicit text_reader(byte_source& source) : bytes(source) {}

    // "%c": the next character, any character; false at the end of the input.
    bool read_char(char& c);
    // One line without its line end; false when the input had ended before the line started.
    // Characters beyond `max_length` are read and dropped.
    bool read_line(std::string& line, std::size_t max_length);
    // Up to `max_length` characters of the current line, its line end included when it fits;
    // the rest of a longer line is read and dropped. False at the end of the input.
    bool read_line_start(std::string& text, std::size_t max_length);
    // "%d", "%lf", "%f" and "%s" (leading white space skipped); false on a matching failure
    // or at the end of the input, in which case `value` is unchanged.
    bool scan_int(int& value);
    bool scan_double(double& value);
    bool scan_float(float& value);
    bool scan_word(std::string& word);
    // True once a read has met the end of the input.
    bool at_end() const { return bytes.at_end(); }

  private:
    int peek();
    int get();
    void skip_space();
    bool collect_number(std::string& text, bool real);

    byte_reader bytes;
    int lookahead = -2; // -2: none; -1: the end; otherwise the next character
};

} // namespace kelv

// The in-memory platform of kelv's tests and fuzz targets: files live in a map, the console and
// the error reports in strings, the console input comes from a string, and nothing reaches the
// file system. Names are looked up as the system platform does (the exact name, else the first
// that differs only in letter case). A file open for reading sees what is written to it
// meanwhile, as on disk; a read delivers at most `read_piece` bytes, so readers must cope with
// data arriving in pieces. Output beyond `output_limit` bytes per file and for the console is
// counted, not kept, so that a program that writes without end does not exhaust memory.
//
// Folders are names in `folders` (opening one fails with EISDIR); `links` gives a file a
// second name, as a link does. Every file has an identity of its own, shared by its links. The
// replacement of a file is written to "NAME.kelv-tmp" and renamed into place by its commit.
//
// Faults are injected as SQLite's test file layer does it: a countdown over the file calls of
// chosen kinds (opens, creates, reads, writes, renames) fails the N-th call once, or that call and
// every later one (a full disk), and counts the faults hit. A sweep moves N on from 1 until a run
// hits no fault: then every call of those kinds has failed once.
#pragma once

#include "platform/platform.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace kelv_test {

enum class file_call : std::uint8_t { open, create, read, write, rename };
inline constexpr std::size_t file_call_kinds = 5;

enum class fault_mode : std::uint8_t {
    once,      // the N-th call fails, the calls after it succeed
    persistent // the N-th call and every later one fail
};

class fault_injector {
  public:
    // Arms the countdown: the `countdown`-th call from now on of the kinds in `calls` fails
    // (and with fault_mode::persistent every later one). The count of faults hit starts at 0.
    void arm(std::initializer_list<file_call> calls, int countdown, fault_mode mode);
    // Counts one call of `call`; true when it is to fail.
    bool fails(file_call call);
    // Faults injected since the countdown was armed.
    int hits() const { return hit_count; }
    // Calls of `kind` made so far, failed ones included.
    int calls(file_call kind) const { return call_count[static_cast<std::size_t>(kind)]; }

  private:
    std::array<bool, file_call_kinds> armed{};
    std::array<int, file_call_kinds> call_count{};
    int countdown = 0;
    bool persistent = false;
    int hit_count = 0;
};

// A byte source over bytes that outlive it, delivered in pieces of at most `piece` bytes.
class memory_source final : public kelv::byte_source {
  public:
    explicit memory_source(std::string_view bytes, std::size_t piece = 7)
        : bytes(bytes), piece(piece) {}
    std::size_t read(std::uint8_t* data, std::size_t size) override;

  private:
    std::string_view bytes;
    std::size_t piece;
    std::size_t position = 0;
};

class memory_platform final : public kelv::platform {
  public:
    static constexpr std::size_t output_limit = std::size_t{1} << 20;
    // The system error of an injected fault.
    static constexpr int fault_error = EIO;

    std::map<std::string, std::string> files;
    std::set<std::string> folders;
    std::map<std::string, std::string> links; // a second name -> the file's own name
    std::size_t console_limit = output_limit; // console bytes kept; a fuzz target keeps none
    std::string console;           // the first `console_limit` bytes written to the console
    std::size_t console_bytes = 0; // all bytes written to the console
    std::string console_tail;      // the last 64 bytes written to the console, or more
    std::string errors;            // the error reports ("word: reason" lines)
    std::string diagnostics;       // the "FILE:LINE: error: TEXT" lines
    std::string input;             // the console input
    std::size_t read_piece = 7;    // the most bytes one read of a file delivers
    // Set when a file was opened for reading while an output was open on it: kelv would read
    // what it writes itself.
    bool read_of_open_output = false;
    fault_injector faults;

    std::unique_ptr<kelv::byte_source> open_input(const std::string& name, int& error) override;
    std::unique_ptr<kelv::byte_sink> create_output(const std::string& name, int& error) override;
    std::unique_ptr<kelv::replacement_sink> create_replacement(const std::string& name,
                                                               int& error) override;
    // The identity of the file `name` (its links included), unknown when there is none.
    kelv::file_identity identity_of(const std::string& name) const;
    void console_write(std::string_view text) override;
    void report_error(std::string_view word, int error) override;
    void diagnostic_write(std::string_view line) override;
    kelv::byte_source& console_input() override;

    // Outputs open per file name.
    std::map<std::string, int> open_outputs;

  private:
    std::unique_ptr<memory_source> input_source;
};

} // namespace kelv_test

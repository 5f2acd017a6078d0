// An in-memory platform for the kelv fuzz targets: files live in a map, the console keeps only
// a count and its last bytes, console input is empty, and nothing reaches the file system.
// A file open for reading sees what is written to it meanwhile, as on disk. Names are looked up
// as the system platform does (exact, else the first that differs only in letter case).
#pragma once

#include "platform/platform.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace kelv_fuzz {

// A byte source over bytes that outlive it.
class memory_source final : public kelv::byte_source {
  public:
    explicit memory_source(std::string_view bytes) : bytes(bytes) {}
    std::size_t read(std::uint8_t* data, std::size_t size) override;

  private:
    std::string_view bytes;
    std::size_t position = 0;
};

class memory_platform final : public kelv::platform {
  public:
    // Output kept per file; what goes beyond is counted, not stored, so that a program that
    // writes without end does not exhaust memory.
    static constexpr std::size_t output_limit = 1 << 20;

    std::map<std::string, std::string> files;
    std::size_t console_bytes = 0;
    std::string console_tail; // the last bytes written to the console
    // Set when a file was opened for reading while an output was open on it: kelv would read
    // what it writes itself.
    bool read_of_open_output = false;

    std::unique_ptr<kelv::byte_source> open_input(const std::string& name, int& error) override;
    std::unique_ptr<kelv::byte_sink> create_output(const std::string& name, int& error) override;
    void console_write(std::string_view text) override;
    void report_error(std::string_view word, int error) override;
    kelv::byte_source& console_input() override { return no_input; }

  private:
    friend class output_sink;
    std::map<std::string, int> open_outputs; // outputs open per file name
    memory_source no_input{{}};
};

} // namespace kelv_fuzz

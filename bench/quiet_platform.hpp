// A platform for the micro benchmarks: no files, console text counted and dropped, an empty
// console input.
#pragma once

#include "platform/platform.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace bench {

// Lets a benchmark run code that needs a platform without timing any input or output. Opening or
// creating a file fails with a null pointer, and reads end at once. The running total in console
// lets the benchmark check afterwards that the measured code printed nothing.
class empty_source final : public kelv::byte_source {
  public:
    std::size_t read(std::uint8_t*, std::size_t) override { return 0; }
};

class quiet_platform final : public kelv::platform {
  public:
    std::unique_ptr<kelv::byte_source> open_input(const std::string&, int& error) override {
        error = 2;
        return nullptr;
    }
    std::unique_ptr<kelv::byte_sink> create_output(const std::string&, int& error) override {
        error = 2;
        return nullptr;
    }
    std::unique_ptr<kelv::replacement_sink> create_replacement(const std::string&,
                                                               int& error) override {
        error = 2;
        return nullptr;
    }
    // Writes of 5 and 7 bytes leave 12; nothing here resets the total.
    void console_write(std::string_view text) override { console += text.size(); }
    // Errors and diagnostics are not counted, so a zero console does not rule them out.
    void report_error(std::string_view, int) override {}
    void diagnostic_write(std::string_view) override {}
    kelv::byte_source& console_input() override { return input; }
    std::size_t console = 0;

  private:
    empty_source input;
};

} // namespace bench

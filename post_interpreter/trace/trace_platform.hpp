// The platform kelv-trace runs kelv on: the system's, with the console and the output files
// watched by the trace (the files are written as they are).
#pragma once

#include "platform/platform.hpp"
#include "trace/trace_log.hpp"

namespace kelv {

class trace_platform final : public platform {
  public:
    trace_platform(platform& system, trace_log& log) : system(system), log(log) {}

    std::unique_ptr<byte_source> open_input(const std::string& name, int& error) override;
    std::unique_ptr<byte_sink> create_output(const std::string& name, int& error) override;
    std::unique_ptr<replacement_sink> create_replacement(const std::string& name,
                                                         int& error) override;
    void console_write(std::string_view text) override;
    void report_error(std::string_view word, int error) override;
    void diagnostic_write(std::string_view line) override;
    byte_source& console_input() override;

  private:
    platform& system;
    trace_log& log;
};

} // namespace kelv

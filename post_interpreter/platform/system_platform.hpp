// The platform of the real operating system.
#pragma once

#include "platform/platform.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace kelv {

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

} // namespace kelv

// The platform of the real operating system (POSIX).
#pragma once

#include "platform/platform.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace kelv {

// The system calls the platform makes for files. A test puts its own in place to reach the
// paths of an interrupted call (EINTR: the call is made again) and of a full disk (ENOSPC: the
// write fails).
struct system_calls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int file, void* data, std::size_t size);
    ssize_t (*write)(int file, const void* data, std::size_t size);
    int (*close)(int file);
};

// The operating system's own calls.
system_calls posix_calls();

class system_platform : public platform {
  public:
    explicit system_platform(const system_calls& calls = posix_calls());
    ~system_platform() override;
    std::unique_ptr<byte_source> open_input(const std::string& name, int& error) override;
    std::unique_ptr<byte_sink> create_output(const std::string& name, int& error) override;
    std::unique_ptr<replacement_sink> create_replacement(const std::string& name,
                                                         int& error) override;
    void console_write(std::string_view text) override;
    void report_error(std::string_view word, int error) override;
    byte_source& console_input() override;

  private:
    system_calls calls;
    std::unique_ptr<byte_source> stdin_source;
};

} // namespace kelv
